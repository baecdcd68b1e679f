// The time from a sensor value reaching the app to the presented frame that first shows what it
// did to the position, at 60 frames a second on the real clock, beside the same figure for a bare
// SDL loop in the same run. Both draw with SDL's software renderer into a hidden window of SDL's
// offscreen video driver (no display, so no vertical blank to wait for) and sleep out each
// period of 1/60 s by their own clock.
//
// BM_BareSdlLoop: the baseline. A thread hands over a value 50 times a second (a sensor's rate);
//   each frame takes the values handed over since the last one, moves a rectangle to the newest,
//   clears, draws and presents. Latency: present - hand-over.
//
// BM_SensorToPresentedFrame: the app's own path with the latency trace on: two simulated sensors
//   (the scripted movement, 50 values a second each) through the plugin's messages, the device
//   layer, the device manager's 30-ms tick and the pair's smoothing to the game scene's position
//   slider (read in the physics step) and the desktop front end's present. Latency: present -
//   the plugin's hand-over, for every value, as the trace measures it.
//
// Counters: p50_ms, p95_ms, max_ms, values. Target for the app: p50 <= 25 ms, p95 <= 40 ms.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "device/BlueToothInitialiserScript.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "game/GameLinks.h"
#include "game/GameScene.h"
#include "motion/DeviceManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"
#include "platform/ble/SimulatedMovement.h"
#include "render/DesktopFrontEnd.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FPS = 60.0;
constexpr double SECONDS = 8.0;
constexpr double SAMPLE_RATE = 50.0;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Report(benchmark::State& state, std::vector<double> ms) {
  const auto summary = engine::LatencyTrace::Summarise(std::move(ms));
  state.counters["p50_ms"] = summary.p50Milliseconds;
  state.counters["p95_ms"] = summary.p95Milliseconds;
  state.counters["max_ms"] = summary.maxMilliseconds;
  state.counters["values"] = static_cast<double>(summary.samples);
}

void BM_BareSdlLoop(benchmark::State& state) {
  for (auto _ : state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      state.SkipWithError("no offscreen video");
      return;
    }
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!renderer) {
      state.SkipWithError("no offscreen window");
      SDL_Quit();
      return;
    }
    struct Value {
      double handedOver;
      float position;
    };
    std::mutex mutex;
    std::vector<Value> inbox;
    std::atomic<bool> stop{false};
    std::thread sensor([&] {
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; !stop.load(); ++i) {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / SAMPLE_RATE));
        std::this_thread::sleep_until(next);
        std::lock_guard lock(mutex);
        inbox.push_back({Seconds(), static_cast<float>(std::sin(i * 0.1))});
      }
    });
    std::vector<double> latencies;
    const double begin = Seconds();
    double next = begin;
    float position = 0.0f;
    while (Seconds() - begin < SECONDS) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {}
      std::vector<Value> taken;
      {
        std::lock_guard lock(mutex);
        taken.swap(inbox);
      }
      if (!taken.empty()) position = taken.back().position;
      SDL_SetRenderDrawColor(renderer, 30, 30, 40, 255);
      SDL_RenderClear(renderer);
      SDL_SetRenderDrawColor(renderer, 240, 200, 60, 255);
      SDL_Rect knob{static_cast<int>((position + 1.0f) * 0.5f * (WIDTH - 40)), HEIGHT / 2 - 20, 40, 40};
      SDL_RenderFillRect(renderer, &knob);
      SDL_RenderPresent(renderer);
      const double presented = Seconds();
      for (const Value& v : taken) latencies.push_back((presented - v.handedOver) * 1000.0);
      next += 1.0 / FPS;
      const double left = next - Seconds();
      if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
      else
        next = Seconds();
    }
    stop = true;
    sensor.join();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    Report(state, std::move(latencies));
  }
}
BENCHMARK(BM_BareSdlLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SensorToPresentedFrame(benchmark::State& state) {
  for (auto _ : state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("orvel-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    engine::Log::SetConsole(false);
    std::vector<double> latencies;
    {
      engine::EngineOptions options;
      options.settingsPath = (folder / "settings.json").string();
      options.targetFrameRate = FPS;
      engine::Engine engine(options);
      setenv("SDL_VIDEODRIVER", "offscreen", 1);

      auto sim = platform::SimulatedBlePlugin::Install();
      platform::ScriptedJointMovement::Options movement;
      movement.fromDegrees = 10.0f;
      movement.toDegrees = 100.0f;
      movement.periodSeconds = 4.0;
      sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>(movement));
      platform::SimulatedPeripheral first;
      first.name = "orvel-3F2A";
      sim->AddPeripheral(first);
      platform::SimulatedPeripheral second;
      second.name = "orvel-81C4";
      second.segment = 1;
      sim->AddPeripheral(second);
      engine::GameObject::Create("BluetoothStartup")
          ->AddComponent<OrvelConnect::BlueToothInitialiserScript>();
      auto* manager = OrvelConnect::DeviceManager::Create();
      GameLinks::UseApp();
      GameScene::Register();
      {
        render::DesktopFrontEnd frontEnd(engine);
        if (!frontEnd.Open(render::FrontEndOptions::Offscreen(WIDTH, HEIGHT))) {
          state.SkipWithError("no offscreen window");
        } else {
          manager->RestartScan();
          const double limit = Seconds() + 20.0;
          while (!manager->IsConnected() && Seconds() < limit) frontEnd.Run(6);
          if (!manager->IsConnected()) {
            state.SkipWithError("the simulated sensors did not connect");
          } else {
            manager->SetStartPosition(engine::Quaternion::AngleAxis(10.0f, engine::Vector3::right()), 0);
            manager->SetEndPosition(engine::Quaternion::AngleAxis(100.0f, engine::Vector3::right()), 0);
            engine::SceneManager::LoadSceneAsync(GameScene::NAME);
            frontEnd.Run(60);  // the scene loads and settles
            engine::LatencyTrace::Enable(true);
            frontEnd.Run(-1, SECONDS);
            latencies = engine::LatencyTrace::TakeMilliseconds();
            engine::LatencyTrace::Enable(false);
          }
        }
      }
      OrvelConnect::BlueToothInitialiserScript::ReleaseCreated();
      platform::BlePluginFactory::Reset();
    }
    std::filesystem::remove_all(folder);
    Report(state, std::move(latencies));
  }
}
BENCHMARK(BM_SensorToPresentedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
