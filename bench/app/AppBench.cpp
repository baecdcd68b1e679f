// The assembled app against a running orvel-cloud (started once for the program, seeded):
//
// BM_StartupToLoginFrame: wall time from process start to the first drawn frame of the login
//   screen. Each iteration spawns the built `orvel --headless --frames 1 --screenshot FILE`
//   (offscreen SDL window, software renderer, as on a machine without a display) and measures
//   from just before the spawn until FILE exists; the picture is written through a rename, so
//   it exists only once the first frame has been drawn and read back. This includes the dynamic
//   loader, reading the configuration, the persistent managers, the scene set, the fonts and the
//   first layout. `exit_ms` adds the orderly shutdown. Target: under 500 ms.
//
// BM_RoundResidentMemory: the resident set size of the whole app during one round of the game,
//   measured in this process: the app's start-up (persistent managers, simulated sensors, the
//   cloud client pointed at the backend), the desktop front end drawing offscreen at 1920x1080,
//   the login screen, then the game scene played to its end by a scripted movement on
//   the engine's manual clock. VmRSS is read from /proc/self/status every 30 frames; the
//   counters are the peak during the round, the figure after start-up and the process's high
//   water mark. Target: under 100 MB.
//
// BM_BareStartupToFirstFrame: the baseline of the start-up, spawned and timed the same way: the
//   bare SDL2 + Dear ImGui program bare_first_frame to its first frame. Both report the spawned
//   process's peak resident set too. Target for the app: at most 1.5x the bare program.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchApp.h"
#include "app/Startup.h"
#include "data/GameManager.h"
#include "engine/SceneManager.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/GameScene.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using orvelbench::Backend;
using orvelbench::SharedBackend;
using orvelbench::StatusMiB;

// Spawns `args` with `env` and waits until `picture` exists (the first frame drawn and read
// back) and the process has exited. Fills the seconds to the picture, to the exit, and the
// child's peak resident set; false when it did not draw.
bool RunUntilPicture(std::vector<std::string> args, std::vector<std::string> env, const std::string& picture,
                     double* drawnSeconds, double* exitSeconds, double* peakMiB) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::error_code ignored;
  fs::remove(picture, ignored);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage usage{};
  bool exited = false;
  while (!fs::exists(picture, ignored)) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto drawn = std::chrono::steady_clock::now();
  if (!exited) wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  *drawnSeconds = std::chrono::duration<double>(drawn - start).count();
  *exitSeconds = std::chrono::duration<double>(end - start).count();
  *peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return fs::exists(picture, ignored) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The environment of a spawned program: its own HOME and XDG folders, never the user's.
std::vector<std::string> SpawnEnvironment(const Backend& backend) {
  return {"SDL_VIDEODRIVER=offscreen",
          "HOME=" + backend.home,
          "XDG_CONFIG_HOME=" + backend.home + "/config",
          "XDG_DATA_HOME=" + backend.home + "/data",
          "XDG_STATE_HOME=" + backend.home + "/state",
          "PATH=/usr/bin:/bin"};
}

void BM_StartupToLoginFrame(benchmark::State& state) {
  Backend& backend = SharedBackend();
  if (!backend.ok()) {
    state.SkipWithError(("no backend: " + backend.error).c_str());
    return;
  }
  const std::string orvel = std::string(ORVEL_BINARY_DIR) + "/src/app/orvel";
  const std::string folder = backend.server.appDataDir();
  const std::string picture = folder + "/first-frame.png";
  std::vector<std::string> args = {
      orvel,          "--config",       backend.configPath, "--settings", folder + "/settings.json",
      "--log-folder", folder + "/logs", "--headless",       "--frames",   "1",
      "--screenshot", picture};
  double exitMs = 0, peak = 0;
  for (auto _ : state) {
    double drawn = 0, exited = 0, rss = 0;
    if (!RunUntilPicture(args, SpawnEnvironment(backend), picture, &drawn, &exited, &rss)) {
      state.SkipWithError("orvel did not draw its first frame (run it by hand with the same arguments)");
      return;
    }
    state.SetIterationTime(drawn);
    exitMs += exited * 1000.0;
    peak = std::max(peak, rss);
  }
  state.counters["exit_ms"] = benchmark::Counter(exitMs / static_cast<double>(state.iterations()));
  state.counters["rss_peak_MiB"] = peak;
}
BENCHMARK(BM_StartupToLoginFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The baseline, spawned the same way: a bare SDL2 + Dear ImGui program to its first frame.
void BM_BareStartupToFirstFrame(benchmark::State& state) {
  Backend& backend = SharedBackend();
  if (!backend.ok()) {
    state.SkipWithError(("no backend: " + backend.error).c_str());
    return;
  }
  const std::string picture = backend.server.appDataDir() + "/bare-first-frame.png";
  std::vector<std::string> args = {std::string(ORVEL_BINARY_DIR) + "/bench/app/bare_first_frame", picture};
  double peak = 0;
  for (auto _ : state) {
    double drawn = 0, exited = 0, rss = 0;
    if (!RunUntilPicture(args, SpawnEnvironment(backend), picture, &drawn, &exited, &rss)) {
      state.SkipWithError("the bare program did not draw its first frame");
      return;
    }
    state.SetIterationTime(drawn);
    peak = std::max(peak, rss);
  }
  state.counters["rss_peak_MiB"] = peak;
}
BENCHMARK(BM_BareStartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A repetition every 2.4 s between the start (-1) and the end (+1).
double scriptedSeconds = 0.0;

void BM_RoundResidentMemory(benchmark::State& state) {
  Backend& backend = SharedBackend();
  if (!backend.ok()) {
    state.SkipWithError(("no backend: " + backend.error).c_str());
    return;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const double beforeStartup = StatusMiB("VmRSS");
  for (auto _ : state) {
    orvelbench::BenchApp app(backend, "logs-round");
    if (!app.Open(false, false)) {
      state.SkipWithError("no offscreen window");
      return;
    }
    auto frame = [&app] {
      scriptedSeconds += orvelbench::FRAME_SECONDS;
      app.Frame();
    };
    engine::SceneManager::LoadSceneAsync(app::FirstScene());
    for (int i = 0; i < 60; ++i) frame();
    const double afterStartup = StatusMiB("VmRSS");

    // The round: player 1's movement comes from the script; everything else is the app's.
    GameLinks& links = GameLinks::Get();
    links.pairsReady = [] { return true; };
    links.linearPosition = [] {
      return static_cast<float>(-std::cos(scriptedSeconds * 2.0 * 3.14159265 / 2.4));
    };
    OrvelConnect::GameManager::difficulty = "easy";
    engine::SceneManager::LoadSceneAsync(GameScene::NAME);
    for (int i = 0; i < 10; ++i) frame();
    double peak = StatusMiB("VmRSS");
    int frames = 0;
    // A round of ten balls ends within a minute of game time; the measurement stops after 90 s
    // even when it has not (round_finished 0 then).
    while (frames < 60 * 90 && !GameController::gameIsFinished) {
      frame();
      if (++frames % 30 == 0) peak = std::max(peak, StatusMiB("VmRSS"));
    }
    peak = std::max(peak, StatusMiB("VmRSS"));
    state.counters["rss_peak_MiB"] = peak;
    state.counters["rss_after_startup_MiB"] = afterStartup;
    state.counters["rss_before_startup_MiB"] = beforeStartup;
    state.counters["rss_hwm_MiB"] = StatusMiB("VmHWM");
    state.counters["round_s"] = frames / 60.0;
    state.counters["round_finished"] = GameController::gameIsFinished ? 1 : 0;
    state.counters["goals"] = GameController::playerGoals;
    GameLinks::UseApp();
  }
}
BENCHMARK(BM_RoundResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
