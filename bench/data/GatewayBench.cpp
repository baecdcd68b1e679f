// Session upload and prescription loading against a real orvel-cloud on loopback.
//   data_bench --benchmark_filter=SessionUpload   (target: under 300 ms)
//   data_bench --benchmark_filter=LoadPrescriptions   (target: under 50 ms)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "cloudcommon/TreeJson.h"
#include "data/FirebaseConnect.h"
#include "data/RecordJson.h"
#include "platform/cloud/AnswerParser.h"
#include "platform/cloud/DeviceIdentity.h"
#include "platform/http/HttpClient.h"
#include "support/OrvelCloudServer.h"

namespace {

using namespace OrvelConnect;

// One server and one signed-in gateway for the whole run.
struct Bench {
  orveltest::OrvelCloudServer server;
  std::unique_ptr<FirebaseConnect> gateway;
  std::string uid;

  Bench() {
    std::string error;
    if (!server.Start(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    gateway = std::make_unique<FirebaseConnect>(server.Config());
    gateway->debugMode = false;
    std::promise<void> signedIn;
    gateway->signInCallback = [&signedIn] { signedIn.set_value(); };
    std::promise<void> created;
    gateway->auth->CreateUserWithEmailAndPasswordAsync(
        "bench@example.org", "bench-pass", [&](const platform::CloudError& e, auto) {
          if (!e.ok()) std::fprintf(stderr, "sign-up failed: %s\n", e.message.c_str());
          created.set_value();
        });
    created.get_future().wait();
    signedIn.get_future().wait();
    uid = gateway->userId();
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

template <class F>
platform::CloudError Await(F start) {
  std::promise<platform::CloudError> done;
  start([&done](const platform::CloudError& error) { done.set_value(error); });
  return done.get_future().get();
}

// A 30-minute session sampled ten times a second: 18,000 quaternion lines, then the data file
// is built, uploaded, its address fetched and the session record written, as the gateway does.
void BM_SessionUpload(benchmark::State& state) {
  Bench& bench = TheBench();
  Prescription prsc = Prescription::CreateDefaultPrescription(bench.uid, bench.uid);
  for (auto _ : state) {
    PlaySession session;
    session.client = bench.uid;
    session.prescriptionID = "bench";
    session.timeStamp = UnixTimeNow();
    for (int i = 0; i < 18000; ++i) {
      const float t = 0.1f * static_cast<float>(i);
      session.AddDataValues(t, 0.1f, 0.2f, 0.3f, 0.9273618f, 0.01f * static_cast<float>(i % 100), 0.5f, 0.25f,
                            0.8f, 3, 3);
    }
    const std::string file = session.GetDataString(prsc);
    const std::string path = "sessions/" + bench.uid + "/" + platform::NewGuid() + ".data";
    platform::CloudError error = Await([&](auto done) {
      bench.gateway->storage->PutBytesAsync(path, file, "text/plain; charset=utf-8",
                                            [done](const platform::CloudError& e, auto) { done(e); });
    });
    std::promise<std::string> url;
    bench.gateway->storage->GetDownloadUrlAsync(
        path, [&url](const platform::CloudError&, std::string u) { url.set_value(u); });
    session.rawDataURL = url.get_future().get();
    error = Await([&](auto done) {
      bench.gateway->reference.Child("sessions/" + bench.uid + "/bench/" + platform::NewGuid())
          .SetRawJsonValueAsync(RecordToJsonText(session), done);
    });
    if (!error.ok() || session.rawDataURL.empty()) {
      state.SkipWithError(("upload failed: " + error.message).c_str());
      break;
    }
    state.counters["fileBytes"] = static_cast<double>(file.size());
  }
}
BENCHMARK(BM_SessionUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// 100 prescriptions, each with a year of daily time, repetition and session entries, read and
// turned into records.
void BM_LoadPrescriptions(benchmark::State& state) {
  Bench& bench = TheBench();
  Json all = Json::object();
  DateTime day = DateTime::Now();
  for (int p = 0; p < 100; ++p) {
    Prescription prsc = Prescription::CreateDefaultPrescription(bench.uid, bench.uid);
    Json node = RecordToJson(prsc);
    for (int d = 0; d < 365; ++d) {
      const std::string key = day.AddDays(-d).DayKey();
      node["dailyActivity"][key] = 300 + d;
      node["dailyReps"][key] = 20 + d % 7;
      node["dailySessions"][key] = 1 + d % 3;
    }
    node["highScores"]["bench-game"]["easy"] = {{"score", p}, {"timeStamp", 1700000000}};
    char key[16];
    std::snprintf(key, sizeof key, "p%03d", p);
    all[key] = std::move(node);
  }
  const platform::CloudError written = Await([&](auto done) {
    bench.gateway->reference.Child("prescriptions/" + bench.uid).SetRawJsonValueAsync(all.dump(), done);
  });
  if (!written.ok()) {
    state.SkipWithError(("setup failed: " + written.message).c_str());
    return;
  }
  if (state.range(0) == 1) {
    // The server's share alone: the same read as raw bytes, nothing parsed.
    // Counters: the mean time until the answer's first bytes arrive (the server's work) and
    // from there to its last byte (the transfer and the client's receiving).
    platform::HttpClient http;
    double firstBytesMs = 0;
    double restMs = 0;
    for (auto _ : state) {
      std::string token;
      bench.gateway->auth->FreshIdToken(bench.uid, token);
      const std::string url =
          bench.server.baseUrl() + "/db/prescriptions/" + bench.uid + ".json?auth=" + token;
      std::string body;
      const auto start = std::chrono::steady_clock::now();
      auto first = start;
      const platform::HttpResponse answer = http.Download(url, {}, [&](std::string_view piece) {
        if (body.empty()) first = std::chrono::steady_clock::now();
        body.append(piece);
        return true;
      });
      const auto end = std::chrono::steady_clock::now();
      if (!answer.ok()) {
        state.SkipWithError("read failed");
        break;
      }
      firstBytesMs += std::chrono::duration<double, std::milli>(first - start).count();
      restMs += std::chrono::duration<double, std::milli>(end - first).count();
      state.counters["answerBytes"] = static_cast<double>(body.size());
    }
    if (state.iterations() > 0) {
      state.counters["firstBytesMs"] = firstBytesMs / static_cast<double>(state.iterations());
      state.counters["restMs"] = restMs / static_cast<double>(state.iterations());
    }
    return;
  }
  for (auto _ : state) {
    std::promise<size_t> loaded;
    bench.gateway->LoadPrescriptions(bench.uid, "bench-game",
                                     [&loaded](auto list) { loaded.set_value(list.size()); });
    const size_t count = loaded.get_future().get();
    if (count != 100) {
      state.SkipWithError("not every prescription was loaded");
      break;
    }
  }
}
// Arg 0: the whole load through the gateway; arg 1: the server's answer alone.
BENCHMARK(BM_LoadPrescriptions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The answer of the load above as the server sends it, built without a server.
std::string PrescriptionsAnswer() {
  Json all = Json::object();
  DateTime day = DateTime::Now();
  for (int p = 0; p < 100; ++p) {
    Json node = RecordToJson(Prescription::CreateDefaultPrescription("u", "c"));
    Json activity = Json::object();
    Json reps = Json::object();
    Json sessions = Json::object();
    for (int d = 0; d < 365; ++d) {
      const std::string key = day.AddDays(-d).DayKey();
      activity[key] = 300 + d;
      reps[key] = 20 + d % 7;
      sessions[key] = 1 + d % 3;
    }
    node["dailyActivity"] = std::move(activity);
    node["dailyReps"] = std::move(reps);
    node["dailySessions"] = std::move(sessions);
    node["highScores"]["bench-game"]["easy"] = {{"score", p}, {"timeStamp", 1700000000}};
    all["p" + std::to_string(1000 + p)] = std::move(node);
  }
  // The server's child order and compact form.
  return cloudcommon::AnswerText(all);
}

// The client's own share of the load above: the same answer parsed into a snapshot and turned
// into records by the prescription loader, with no server in front.
void BM_PrescriptionRecordsFromAnswer(benchmark::State& state) {
  const std::string answer = PrescriptionsAnswer();
  const int64_t now = UnixTimeNow();
  for (auto _ : state) {
    nlohmann::ordered_json tree;
    if (!platform::ParseAnswer(answer, tree)) {
      state.SkipWithError("the answer does not parse");
      break;
    }
    platform::DataSnapshot snapshot("u", std::move(tree));
    const auto list =
        FirebaseConnect::ReadPrescriptions(snapshot, "bench-game", now, [](const std::string&) {});
    if (list.size() != 100) {
      state.SkipWithError("not every prescription was read");
      break;
    }
  }
  state.counters["answerBytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_PrescriptionRecordsFromAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its first stage alone: the answer text read into nested values.
void BM_ParseAnswerFromAnswer(benchmark::State& state) {
  const std::string answer = PrescriptionsAnswer();
  for (auto _ : state) {
    nlohmann::ordered_json tree;
    if (!platform::ParseAnswer(answer, tree)) {
      state.SkipWithError("the answer does not parse");
      break;
    }
    benchmark::DoNotOptimize(tree.size());
    // The tree is freed after the records are read from it, not as part of the read.
    state.PauseTiming();
    tree = nullptr;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ParseAnswerFromAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its second stage alone: records from an already parsed snapshot.
void BM_RecordsFromSnapshotFromAnswer(benchmark::State& state) {
  nlohmann::ordered_json tree;
  platform::ParseAnswer(PrescriptionsAnswer(), tree);
  const platform::DataSnapshot snapshot("u", std::move(tree));
  const int64_t now = UnixTimeNow();
  for (auto _ : state) {
    auto list = FirebaseConnect::ReadPrescriptions(snapshot, "bench-game", now, [](const std::string&) {});
    benchmark::DoNotOptimize(list.size());
    // The records live on with whoever asked for them; freeing them is not part of the load.
    state.PauseTiming();
    list.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RecordsFromSnapshotFromAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
