// Frame times of every screen and of the game at 1920x1080 with SDL's software renderer, each
// beside a bare SDL2 + Dear ImGui window measured in the same run.
//
// BM_BareWindowFrame: the baseline. The smallest Dear ImGui program on SDL_Renderer: a
//   1920x1080 window, ImGui's own SDL backends, its demo window over a cleared background,
//   drawn and presented each frame.
//
// BM_ScreenFrames: the app in this process against a running orvel-cloud (started here, seeded,
//   with a clinician): the scripted demo session goes through the real screens (sign-in, hub,
//   registration, creation, devices, positions, a round of the game, the game menu, the view
//   with today's progress). At each moment the demo would take a picture, the script waits
//   while 60 frames of that state are timed with the desktop front end drawing every frame;
//   then the screens the session does not pass are each loaded alone and timed. A frame is the window's
//   events, the engine's frame (with the physics steps) and the drawing and presenting. Counters per state:
//   `<state>_ms` (median) and `<state>_p95_ms`; `worst_ms` and `worst_p95_ms` over all states.
//
// BM_GameStates: the game scene alone (scripted movement, the moving figure shown) at 1920x1080,
//   drawn every frame on the engine's manual clock, beside the bare window opened in the same
//   benchmark just before it. Each state is timed for 200 frames or more: the count-down (every
//   frame of two count-downs, the scene loaded again for the second), playing, paused and game
//   over. Counters `<state>_ms`, `<state>_p95_ms` and `<state>_x` (the median over the bare
//   window's), `bare_ms` and `bare_p95_ms`.
//
// BM_StillScreenCpu: the process's CPU time per second of wall time while the login screen
//   stands still in a window run by the front end's own loop (real time, 60 frames a second
//   when the picture changes), beside the bare window's loop paced to 60 frames a second.
//   Counters `cpu_percent` and `bare_cpu_percent`.
//
// BM_FrameLoopPace: frames per second and CPU of the front end's loop on the game scene, which
//   always moves, for two seconds of wall time; `fps` should be the engine's 60 whatever the
//   display does. BM_FrameLoopPace144: the same loop asked for 144 frames a second on the game
//   menu drawn every frame, with the median and 95th percentile of the gaps between frames.
//
// Targets: every screen and the game <= 8 ms a frame (p95 <= 12 ms) and <= 2.5x the bare
// window; a still screen <= 5 % of a core.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BareWindow.h"
#include "BenchApp.h"
#include "app/Demo.h"
#include "app/Startup.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/GameMenuScene.h"
#include "game/GameScene.h"
#include "game/UserInputManager.h"
#include "render/DesktopFrontEnd.h"
#include "screens/setup/RobotMirror.h"

namespace {

using orvelbench::Backend;
using orvelbench::BareWindow;
using orvelbench::FRAME_SECONDS;
using orvelbench::HEIGHT;
using orvelbench::Ms;
using orvelbench::Percentile;
using orvelbench::ProcessCpuSeconds;
using orvelbench::SharedBackend;
using orvelbench::WIDTH;

constexpr int TIMED_FRAMES = 60;

bool OpenBare(BareWindow& bare) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  return bare.Open(WIDTH, HEIGHT);
}

void BM_BareWindowFrame(benchmark::State& state) {
  BareWindow bare;
  if (!OpenBare(bare)) {
    state.SkipWithError("no bare window");
    return;
  }
  for (int i = 0; i < 10; ++i) bare.Frame();
  std::vector<double> frames;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bare.Frame();
    frames.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  state.counters["median_ms"] = Percentile(frames, 0.5);
  state.counters["p95_ms"] = Percentile(frames, 0.95);
}
BENCHMARK(BM_BareWindowFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ScreenFrames(benchmark::State& state) {
  Backend& backend = SharedBackend();
  if (!backend.ok()) {
    state.SkipWithError(("no backend: " + backend.error).c_str());
    return;
  }
  for (auto _ : state) {
    orvelbench::BenchApp app(backend, "logs-screens");
    if (!app.Open(true, true)) {
      state.SkipWithError("no offscreen window");
      return;
    }
    std::string pending;
    app::DemoScript::Options script;
    script.login = backend.login;
    script.print = [](const std::string&) {};
    script.capture = [&pending](const std::string& name) { pending = name; };
    engine::SceneManager::LoadSceneAsync(app::FirstScene());
    app::DemoScript* demo = app::DemoScript::Create(std::move(script));
    std::map<std::string, std::vector<double>> timed;
    auto frame = [&app] { return app.Frame(); };
    // The script waits while its state is timed, so that the frames are of that state only.
    auto timeState = [&](const std::string& name) {
      demo->enabled(false);
      std::vector<double>& frames = timed[name];
      for (int i = 0; i < TIMED_FRAMES; ++i) frames.push_back(frame());
      demo->enabled(true);
    };
    auto next = std::chrono::steady_clock::now();
    const auto limit = next + std::chrono::minutes(4);
    while (!demo->outcome().finished && std::chrono::steady_clock::now() < limit) {
      if (demo->waitsOnCloud()) {
        // Waiting for the server: the engine's clock keeps to real time.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(FRAME_SECONDS));
        std::this_thread::sleep_until(std::max(next, std::chrono::steady_clock::now()));
      } else {
        next = std::chrono::steady_clock::now();
      }
      frame();
      if (!pending.empty()) {
        std::string name = pending;
        pending.clear();
        timeState(name);
      }
    }
    if (!demo->outcome().succeeded) {
      state.SkipWithError(("the demo session did not go through: " + demo->outcome().failure).c_str());
      return;
    }
    for (const char* scene : {"1OfflineDifficultyScene", "4MultiPlayerScene", "GameMenuScene"}) {
      if (!engine::SceneManager::IsRegistered(scene)) continue;
      engine::SceneManager::LoadSceneAsync(scene);
      for (int i = 0; i < 30; ++i) frame();
      timeState(std::string(scene) + "-alone");
    }
    double worst = 0, worstP95 = 0;
    for (const auto& [name, frames] : timed) {
      // Counter names without the picture number: "<scene>-<state>".
      std::string key = name.size() > 3 && name[2] == '-' ? name.substr(3) : name;
      double median = Percentile(frames, 0.5), p95 = Percentile(frames, 0.95);
      state.counters[key + "_ms"] = median;
      state.counters[key + "_p95_ms"] = p95;
      worst = std::max(worst, median);
      worstP95 = std::max(worstP95, p95);
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_p95_ms"] = worstP95;
    state.counters["states"] = static_cast<double>(timed.size());
  }
}
BENCHMARK(BM_ScreenFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GameStates(benchmark::State& state) {
  constexpr int STATE_FRAMES = 240;
  for (auto _ : state) {
    std::vector<double> bareFrames;
    {
      BareWindow bare;
      if (!OpenBare(bare)) {
        state.SkipWithError("no bare window");
        return;
      }
      for (int i = 0; i < 10; ++i) bare.Frame();
      for (int i = 0; i < STATE_FRAMES; ++i) {
        auto start = std::chrono::steady_clock::now();
        bare.Frame();
        bareFrames.push_back(Ms(std::chrono::steady_clock::now() - start));
      }
    }
    engine::Audio::UseHeadless();
    engine::TestEngine engine;
    // A repetition every 2.4 s between start and end, with the elbow's moving figure shown.
    double t = 0.0;
    GameLinks& links = GameLinks::Get();
    links.pairsReady = [] { return true; };
    links.pairsConnected = [] { return true; };
    links.linearPosition = [&t] { return static_cast<float>(-std::cos(t * 2.0 * 3.14159265 / 2.4)); };
    links.startPlaying = [](const std::string&, int) {};
    links.stopPlaying = [](int, bool) {};
    links.dropRound = [] {};
    links.roundScore = [](int) {};
    links.pause = [] {};
    links.resume = [] {};
    links.mirrorHasExercise = [] { return true; };
    links.mirrorIsEnabled = [] { return true; };
    links.getSyncedInt = [](const std::string&, int d) { return d; };
    links.setSyncedInt = [](const std::string&, int) {};
    OrvelConnect::RobotMirror::instance()->SetExercise("1");
    GameScene::Register();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    render::DesktopFrontEnd frontEnd(engine.engine());
    render::FrontEndOptions look = render::FrontEndOptions::Offscreen(WIDTH, HEIGHT);
    look.drawEveryFrame = true;
    if (!frontEnd.Open(look)) {
      state.SkipWithError("no offscreen window");
      GameLinks::UseApp();
      return;
    }
    auto frame = [&] {
      t += FRAME_SECONDS;
      engine.clock().Advance(FRAME_SECONDS);
      auto start = std::chrono::steady_clock::now();
      frontEnd.Step();
      return Ms(std::chrono::steady_clock::now() - start);
    };
    auto input = [] {
      engine::GameObject* o = engine::GameObject::Find("UserInputManager");
      return o ? o->GetComponent<UserInputManager>() : nullptr;
    };
    std::map<std::string, std::vector<double>> timed;
    // The count-down: from the scene's first frames (loading and first drawing left out) until
    // the controls show.
    for (int round = 0; round < 2; ++round) {
      engine::SceneManager::LoadSceneAsync(GameScene::NAME);
      for (int i = 0; i < 3; ++i) frame();
      UserInputManager* in = input();
      for (int i = 0; in && i < 600 && !(in->GameMenu && in->GameMenu->activeSelf()); ++i)
        timed["countdown"].push_back(frame());
    }
    for (int i = 0; i < STATE_FRAMES; ++i) {
      GameController::playerCurrentBalls = std::max(GameController::playerCurrentBalls, 5);
      timed["playing"].push_back(frame());
    }
    if (UserInputManager* in = input()) {
      in->OnClickPause();
      for (int i = 0; i < 3; ++i) frame();
      for (int i = 0; i < STATE_FRAMES; ++i) timed["paused"].push_back(frame());
      in->OnClickResume();
    }
    GameController::playerCurrentBalls = 0;
    for (int i = 0; i < 120; ++i) frame();  // the whistle, then the panel
    for (int i = 0; i < STATE_FRAMES; ++i) timed["gameover"].push_back(frame());
    const double bare = Percentile(bareFrames, 0.5);
    state.counters["bare_ms"] = bare;
    state.counters["bare_p95_ms"] = Percentile(bareFrames, 0.95);
    for (const auto& [name, frames] : timed) {
      state.counters[name + "_ms"] = Percentile(frames, 0.5);
      state.counters[name + "_p95_ms"] = Percentile(frames, 0.95);
      state.counters[name + "_x"] = Percentile(frames, 0.5) / bare;
      state.counters[name + "_frames"] = static_cast<double>(frames.size());
    }
    GameLinks::UseApp();
  }
}
BENCHMARK(BM_GameStates)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StillScreenCpu(benchmark::State& state) {
  Backend& backend = SharedBackend();
  if (!backend.ok()) {
    state.SkipWithError(("no backend: " + backend.error).c_str());
    return;
  }
  constexpr double SECONDS = 3.0;
  for (auto _ : state) {
    double bareCpu = 0;
    {
      BareWindow bare;
      if (!OpenBare(bare)) {
        state.SkipWithError("no bare window");
        return;
      }
      for (int i = 0; i < 10; ++i) bare.Frame();
      // The usual loop of such a program: a frame, then sleep out the rest of 1/60 s.
      double cpu0 = ProcessCpuSeconds();
      auto start = std::chrono::steady_clock::now();
      auto next = start;
      while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(SECONDS)) {
        bare.Frame();
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(FRAME_SECONDS));
        std::this_thread::sleep_until(next);
      }
      bareCpu = (ProcessCpuSeconds() - cpu0) / SECONDS;
    }
    // The login screen on the real clock, in the front end's own loop.
    engine::EngineOptions options;
    options.logFolder = backend.server.appDataDir() + "/logs-still";
    options.settingsPath = backend.server.appDataDir() + "/still-settings.json";
    engine::Engine engine(options);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    orvelbench::StartApp(backend);
    double cpu = 0;
    long presented = 0;
    {
      render::DesktopFrontEnd frontEnd(engine);
      if (!frontEnd.Open(render::FrontEndOptions::Offscreen(WIDTH, HEIGHT))) {
        state.SkipWithError("no offscreen window");
        orvelbench::ReleaseApp();
        return;
      }
      engine::SceneManager::LoadSceneAsync(app::FirstScene());
      frontEnd.Run(-1, 2.0);  // the screen loads and settles
      long before = frontEnd.presentedFrames();
      double cpu0 = ProcessCpuSeconds();
      auto start = std::chrono::steady_clock::now();
      int frames = frontEnd.Run(-1, SECONDS);
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu = (ProcessCpuSeconds() - cpu0) / wall;
      presented = frontEnd.presentedFrames() - before;
      state.counters["loop_frames_per_s"] = frames / wall;
    }
    orvelbench::ReleaseApp();
    state.counters["cpu_percent"] = 100.0 * cpu;
    state.counters["bare_cpu_percent"] = 100.0 * bareCpu;
    state.counters["presented_frames"] = static_cast<double>(presented);
  }
}
BENCHMARK(BM_StillScreenCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameLoopPace(benchmark::State& state) {
  for (auto _ : state) {
    GameLinks& links = GameLinks::Get();
    links.pairsReady = [] { return true; };
    auto wallStart = std::chrono::steady_clock::now();
    links.linearPosition = [wallStart] {
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      return static_cast<float>(-std::cos(t * 2.0 * 3.14159265 / 2.4));
    };
    {
      orvelbench::PacedScene paced(SharedBackend(), "pace-settings.json");
      if (!paced.Open(GameScene::Register, GameScene::NAME, false)) {
        state.SkipWithError("no offscreen window");
        GameLinks::UseApp();
        return;
      }
      orvelbench::PacedScene::Pace pace = paced.Run(static_cast<double>(state.range(0)), 2.0);
      state.counters["fps"] = pace.fps;
      state.counters["cpu_percent"] = pace.cpuPercent;
    }
    GameLinks::UseApp();
  }
}
BENCHMARK(BM_FrameLoopPace)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

// The loop's own pace at 144 frames a second, on the game menu drawn every frame (a frame there
// takes about a millisecond, so the pace is the loop's and not the drawing's).
void BM_FrameLoopPace144(benchmark::State& state) {
  for (auto _ : state) {
    orvelbench::PacedScene paced(SharedBackend(), "pace144-settings.json");
    if (!paced.Open(GameMenuScene::Register, GameMenuScene::NAME, true)) {
      state.SkipWithError("no offscreen window");
      return;
    }
    orvelbench::PacedScene::Pace pace = paced.Run(144.0, 2.0);
    state.counters["fps"] = pace.fps;
    state.counters["cpu_percent"] = pace.cpuPercent;
    // The gaps between frames, one frame at a time.
    std::vector<double> gaps;
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 144; ++i) {
      paced.frontEnd().Run(1);
      auto now = std::chrono::steady_clock::now();
      gaps.push_back(Ms(now - last));
      last = now;
    }
    state.counters["gap_median_ms"] = Percentile(gaps, 0.5);
    state.counters["gap_p95_ms"] = Percentile(gaps, 0.95);
  }
}
BENCHMARK(BM_FrameLoopPace144)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
