// Frame time of the game scene while a round is played by a scripted movement: the engine's frame
// with the physics steps, headless (logic only), and drawn by the software renderer at 1280x720.
// Each reports the median and 95th percentile of its frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/Audio.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/GameScene.h"
#if ORVEL_GAME_DRAWN
#include "render/DesktopFrontEnd.h"
#endif

namespace {

// A repetition every 2.4 s between start and end, read by the game as player 1's movement.
double scriptedTime = 0.0;

void UseScriptedMovement() {
  GameLinks& links = GameLinks::Get();
  links.pairsReady = [] { return true; };
  links.linearPosition = [] { return static_cast<float>(-std::cos(scriptedTime * 2.0 * 3.14159265 / 2.4)); };
  links.startPlaying = [](const std::string&, int) {};
  links.stopPlaying = [](int, bool) {};
  links.getSyncedInt = [](const std::string&, int d) { return d; };
  links.setSyncedInt = [](const std::string&, int) {};
}

void Report(benchmark::State& state, std::vector<double>& frameMs) {
  std::sort(frameMs.begin(), frameMs.end());
  state.counters["median_ms"] = frameMs[frameMs.size() / 2];
  state.counters["p95_ms"] = frameMs[frameMs.size() * 95 / 100];
}

void BM_GameFrameLogic(benchmark::State& state) {
  engine::Audio::UseHeadless();
  UseScriptedMovement();
  engine::TestEngine engine;
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(240);  // past the count-down
  std::vector<double> frameMs;
  frameMs.reserve(3000);
  for (auto _ : state) {
    scriptedTime += 1.0 / 60;
    // Endless play: the round never runs out of balls here.
    GameController::playerCurrentBalls = std::max(GameController::playerCurrentBalls, 5);
    auto start = std::chrono::steady_clock::now();
    engine.RunFrames(1);
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, frameMs);
  state.counters["goals"] = GameController::playerGoals;
  GameLinks::UseApp();
}
BENCHMARK(BM_GameFrameLogic)->Iterations(3000)->Unit(benchmark::kMillisecond);

#if ORVEL_GAME_DRAWN
void BM_GameFrameDrawn(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  UseScriptedMovement();
  engine::TestEngine engine;
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  render::DesktopFrontEnd frontEnd(engine.engine());
  render::FrontEndOptions options = render::FrontEndOptions::Offscreen(1280, 720);
  if (!frontEnd.Open(options)) {
    state.SkipWithError("no window");
    return;
  }
  for (int i = 0; i < 240; ++i) {
    scriptedTime += 1.0 / 60;
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  std::vector<double> frameMs;
  frameMs.reserve(600);
  for (auto _ : state) {
    scriptedTime += 1.0 / 60;
    GameController::playerCurrentBalls = std::max(GameController::playerCurrentBalls, 5);
    engine.clock().Advance(1.0 / 60);
    auto start = std::chrono::steady_clock::now();
    frontEnd.Step();
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, frameMs);
  GameLinks::UseApp();
}
BENCHMARK(BM_GameFrameDrawn)->Iterations(600)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
