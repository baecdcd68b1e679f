// What a played round costs on the device's disk, each beside a plain SQLite insert of the same
// size in the same run (WAL, synchronous FULL, as the write queue uses):
//   round_bench                 in a temporary folder below $TMPDIR (or /tmp)
//   ORVEL_BENCH_FOLDER=DIR round_bench   below DIR: the disk of the app's data folder, when that
//                               is another disk (the folder and its file system are in the context)
//   JournalOpen           a round starts: its journal made with the header and its zeroed room,
//                         synced with the folder's entry (once per round)
//   BareCreateAndSync     its baseline: a file of a header's size made and synced the same way
//   JournalAppendSample   one data line appended to the round's journal (target: under 2 us)
//   JournalFlush          one second of play (ten lines and the result) written over the room and
//                         fdatasync'ed, the room's growth included as often as it comes (target:
//                         under 1 ms)
//   StoreRoundBatch       a round's writes (totals and a two-minute data file with its record)
//                         stored in the write queue as one batch (target: under 5 ms)
//   PlainSqliteInsert/N   one row of N bytes in its own transaction: the baseline
//   BareFdatasyncAppend/N   N bytes appended to a file and fdatasync'ed: the disk's price of one
//                         durable append (the file grows, so its size is synced too)
//   BareFdatasyncOverwrite/N  N bytes written over blocks written before and fdatasync'ed: the
//                         size stays, only data is synced; the least any durable write costs here

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "data/RoundJournal.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/WriteQueue.h"

namespace {

using OrvelConnect::RoundJournal;

// A temporary folder for the run, removed at the end (the benchmarks never touch the home).
struct Folder {
  std::string path;
  Folder() {
    const char* chosen = std::getenv("ORVEL_BENCH_FOLDER");
    const std::filesystem::path below = chosen != nullptr && *chosen != '\0'
                                            ? std::filesystem::path(chosen)
                                            : std::filesystem::temp_directory_path();
    std::string pattern = (below / "orvel-round-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    struct stat info {};
    struct statfs system {};
    if (::stat(path.c_str(), &info) == 0 && ::statfs(path.c_str(), &system) == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "device %u:%u, file system type 0x%lx", major(info.st_dev),
                    minor(info.st_dev), static_cast<unsigned long>(system.f_type));
      benchmark::AddCustomContext("folder", path);
      benchmark::AddCustomContext("folder_disk", text);
    }
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

const std::string LINE = "12.34, 0.9659258, 0, 0.258819, 0, 1, 0, 0, 0, 3, 3";

RoundJournal::Header Header(const std::string& key) {
  RoundJournal::Header header;
  header.roundKey = key;
  header.uid = "bench-uid";
  header.prescriptionId = "bench-prescription";
  header.prescriptionJson = R"({"totalPlayedTime":0,"totalReps":0})";
  header.sessionJson = R"({"timeStamp":0,"difficulty":"easy"})";
  header.gameName = "game";
  return header;
}

void JournalOpen(benchmark::State& state) {
  const std::string folder = RoundJournal::Folder(TheFolder().path + "/open");
  int64_t round = 0;
  for (auto _ : state) {
    RoundJournal journal;
    if (!journal.Open(folder, Header("open-" + std::to_string(++round)))) state.SkipWithError("open failed");
    state.PauseTiming();
    journal.Discard();
    state.ResumeTiming();
  }
}
BENCHMARK(JournalOpen)->UseRealTime();

// JournalOpen's baseline: a new file with a header's bytes alone, synced with the folder's entry
// (how a journal started before it had its room).
void BareCreateAndSync(benchmark::State& state) {
  const std::string folder = RoundJournal::Folder(TheFolder().path + "/create");
  const std::string header(500, 'h');
  int64_t round = 0;
  for (auto _ : state) {
    const std::string file = folder + "/create-" + std::to_string(++round);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || dir < 0 ||
        ::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
        ::fdatasync(fd) != 0 || ::fsync(dir) != 0)
      state.SkipWithError("the file could not be made");
    ::close(fd);
    ::close(dir);
    state.PauseTiming();
    ::unlink(file.c_str());
    state.ResumeTiming();
  }
}
BENCHMARK(BareCreateAndSync)->UseRealTime();

void JournalAppendSample(benchmark::State& state) {
  RoundJournal journal;
  journal.Open(RoundJournal::Folder(TheFolder().path), Header("append"));
  int64_t appended = 0;
  for (auto _ : state) {
    journal.AppendSample(LINE);
    if (++appended % 4096 == 0) {
      state.PauseTiming();
      journal.Flush();
      state.ResumeTiming();
    }
  }
  journal.Discard();
}
BENCHMARK(JournalAppendSample);

void JournalFlush(benchmark::State& state) {
  RoundJournal journal;
  journal.Open(RoundJournal::Folder(TheFolder().path), Header("flush"));
  int32_t second = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) journal.AppendSample(LINE);
    ++second;
    journal.SetResult(second, second / 3, 0);
    if (!journal.Flush()) state.SkipWithError("the flush failed");
  }
  journal.Discard();
}
BENCHMARK(JournalFlush)->UseRealTime();

std::string DataFile() {
  std::string file = "\n{\"session\":true}\n{\"prescription\":true}";
  for (int i = 0; i < 1200; ++i) file += "\n" + LINE;  // two minutes at ten lines a second
  return file;
}

void StoreRoundBatch(benchmark::State& state) {
  platform::CloudConfig config;
  config.dataFolder = TheFolder().path + "/queue";
  std::filesystem::create_directories(config.dataFolder);
  // Nobody signs in: the queue stores and never sends.
  auto app = platform::CloudApp::GetInstance("bench", config);
  const std::string file = DataFile();
  int64_t round = 0;
  for (auto _ : state) {
    const std::string key = "round-" + std::to_string(++round);
    platform::RoundTotals totals;
    totals.roundKey = key;
    totals.add = {{"totalPlayedTime", 120},        {"totalReps", 10},          {"totalSessions", 1},
                  {"dailyActivity/1_1_2027", 120}, {"dailyReps/1_1_2027", 10}, {"dailySessions/1_1_2027", 1}};
    totals.bestPath = "highScores/game/easy";
    totals.bestJson = R"({"score":7,"timeStamp":1})";
    std::vector<platform::QueuedWrite> writes(2);
    writes[0].kind = platform::WriteKind::ROUND;
    writes[0].path = "prescriptions/c/p";
    writes[0].body = totals.ToJson();
    writes[0].roundKey = key;
    writes[1].kind = platform::WriteKind::UPLOAD;
    writes[1].path = "sessions/u/" + key + ".data";
    writes[1].body = file;
    writes[1].contentType = "text/plain";
    writes[1].followPath = "sessions/u/p/" + key;
    writes[1].followBody = R"({"playedTime":120,"rawDataURL":""})";
    writes[1].followField = "rawDataURL";
    writes[1].roundKey = key;
    if (app->Writes().EnqueueBatch("bench-uid", std::move(writes)) != platform::Stored::ON_DISK) {
      state.SkipWithError("the batch was not stored");
    }
  }
  state.counters["data_file_bytes"] = static_cast<double>(file.size());
  platform::CloudApp::Dispose("bench");
}
BENCHMARK(StoreRoundBatch)->UseRealTime();

void PlainSqliteInsert(benchmark::State& state) {
  const std::string file = TheFolder().path + "/plain-" + std::to_string(state.range(0)) + ".sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB NOT NULL)",
               nullptr, nullptr, nullptr);
  const std::string body(static_cast<size_t>(state.range(0)), 'x');
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (body) VALUES (?)", -1, &insert, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_blob(insert, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("commit failed");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
// A small row (the size of a flush) and a row the size of a round's batch.
BENCHMARK(PlainSqliteInsert)->Arg(600)->Arg(66000)->UseRealTime();

// The size of one second of play in the journal (ten lines and the result), and a page.
constexpr int64_t FLUSH_BYTES = 640;

void BareFdatasyncAppend(benchmark::State& state) {
  const std::string file = TheFolder().path + "/append.bin";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  const std::string block(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) || ::fdatasync(fd) != 0)
      state.SkipWithError("the append failed");
  }
  ::close(fd);
}
BENCHMARK(BareFdatasyncAppend)->Arg(FLUSH_BYTES)->Arg(4096)->UseRealTime();

void BareFdatasyncOverwrite(benchmark::State& state) {
  const std::string file = TheFolder().path + "/overwrite.bin";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  constexpr off_t SIZE = 4 << 20;
  const std::string block(static_cast<size_t>(state.range(0)), 'x');
  const std::string zeros(1 << 20, '\0');
  for (off_t at = 0; at < SIZE; at += static_cast<off_t>(zeros.size()))
    if (::pwrite(fd, zeros.data(), zeros.size(), at) != static_cast<ssize_t>(zeros.size()))
      state.SkipWithError("the file could not be written");
  ::fdatasync(fd);
  off_t at = 0;
  for (auto _ : state) {
    if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size()) ||
        ::fdatasync(fd) != 0)
      state.SkipWithError("the write failed");
    at = (at + static_cast<off_t>(block.size())) % SIZE;
  }
  ::close(fd);
}
BENCHMARK(BareFdatasyncOverwrite)->Arg(FLUSH_BYTES)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The folder first, so that the report's context names it and its disk.
  if (TheFolder().path.empty()) {
    std::fprintf(stderr, "round_bench: no folder to measure in\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
