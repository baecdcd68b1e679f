// Frame time of the UI gallery at 1280x720 with the software renderer: events, the engine's
// frame, drawing the world and the UI, and presenting. Reports the median of 300 frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "render/DesktopFrontEnd.h"
#include "render/GalleryScene.h"

namespace {

void BM_GalleryFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  engine::TestEngine engine;
  render::RegisterGalleryScene();
  engine::SceneManager::LoadSceneAsync(render::GALLERY_SCENE);
  render::DesktopFrontEnd frontEnd(engine.engine());
  render::FrontEndOptions options = render::FrontEndOptions::Offscreen(1280, 720);
  if (!frontEnd.Open(options)) {
    state.SkipWithError("no window");
    return;
  }
  for (int i = 0; i < 10; ++i) {  // the scene loads and the caches fill
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  }
  std::vector<double> frameMs;
  frameMs.reserve(300);
  for (auto _ : state) {
    engine.clock().Advance(1.0 / 60);
    auto start = std::chrono::steady_clock::now();
    frontEnd.Step();
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(frameMs.begin(), frameMs.end());
  state.counters["median_ms"] = frameMs[frameMs.size() / 2];
  state.counters["p95_ms"] = frameMs[frameMs.size() * 95 / 100];
}
BENCHMARK(BM_GalleryFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
