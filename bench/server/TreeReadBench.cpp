// The server's read of one large subtree, without HTTP: 100 prescriptions with a year of daily
// entries each (about 110,000 leaves) read from SQLite and turned into the answer text.
//   tree_read_bench   (the whole answer under 50 ms with the HTTP round trip on top)

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "SqliteStore.h"
#include "cloudcommon/TreeJson.h"

namespace {

using orvelcloud::Json;

// A distinct date-like day key, "YYYY-MM-DD", for each of the `back` days before a fixed day.
std::string DayKey(int back) {
  char text[16];
  std::snprintf(text, sizeof text, "2026-%02d-%02d", 1 + back / 28, 1 + back % 28);
  return text;
}

Json Prescriptions() {
  Json all = Json::object();
  for (int p = 0; p < 100; ++p) {
    Json node = Json::object();
    node["client"] = "client-uid";
    node["clinician"] = "clinician-uid";
    node["exercise"] = {{"joint", "knee"}, {"movement", "flexion"}, {"sets", 3},
                        {"reps", 12},      {"start", 12.5},         {"end", 95.25}};
    node["games"] = Json::array({"ball", "hoop"});
    for (int d = 0; d < 365; ++d) {
      const std::string key = DayKey(d);
      node["dailyActivity"][key] = 300 + d;
      node["dailyReps"][key] = 20 + d % 7;
      node["dailySessions"][key] = 1 + d % 3;
    }
    node["highScores"]["bench-game"]["easy"] = {{"score", p}, {"timeStamp", 1700000000}};
    char key[16];
    std::snprintf(key, sizeof key, "p%03d", p);
    all[key] = std::move(node);
  }
  return all;
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<orvelcloud::SqliteStore> store;
  orvelcloud::TreePath path{"prescriptions", "bench-uid"};

  Fixture() {
    char pattern[] = "/tmp/orvel-tree-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    dir = pattern;
    std::string error;
    store = orvelcloud::SqliteStore::Open((dir / "orvel.sqlite3").string(), error);
    if (!store) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    auto stored = cloudcommon::NormalizeForStore(Prescriptions(), static_cast<int>(path.size()));
    if (!stored.ok || !store->WriteTree({{path, stored.value}}).ok) {
      std::fprintf(stderr, "setup write failed\n");
      std::exit(1);
    }
  }
  ~Fixture() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The stored form alone: rows read and the tree built.
void BM_ReadTree(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    auto value = f.store->ReadTree(f.path);
    if (!value.ok()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(value.value->size());
  }
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The answer through the tree: the read, the child order and the array rule, and the text.
void BM_ReadAnswer(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    auto value = f.store->ReadTree(f.path);
    if (!value.ok()) {
      state.SkipWithError("read failed");
      break;
    }
    const std::string text = cloudcommon::AnswerText(*value.value);
    state.counters["answerBytes"] = static_cast<double>(text.size());
  }
}
BENCHMARK(BM_ReadAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same answer written straight from the rows, as the server's read route does, in at most
// as many parts as the argument says (1: in one piece).
void BM_ReadAnswerFromRows(benchmark::State& state) {
  Fixture& f = TheFixture();
  f.store->SetReadSplit({static_cast<size_t>(state.range(0)), 8192});
  for (auto _ : state) {
    auto text = f.store->ReadAnswer(f.path);
    if (!text.ok()) {
      state.SkipWithError("read failed");
      break;
    }
    state.counters["answerBytes"] = static_cast<double>(text.value->size());
  }
}
BENCHMARK(BM_ReadAnswerFromRows)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same on a new thread each time, as a server's request threads take turns: memory the
// read allocates is not warm from the previous read.
void BM_ReadAnswerOnAFreshThread(benchmark::State& state) {
  Fixture& f = TheFixture();
  f.store->SetReadSplit({1, 8192});  // in one piece, as /1 above
  for (auto _ : state) {
    bool ok = false;
    std::thread reader([&] { ok = f.store->ReadAnswer(f.path).ok(); });
    reader.join();
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
  }
}
BENCHMARK(BM_ReadAnswerOnAFreshThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
