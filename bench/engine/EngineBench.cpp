// The engine's per-frame cost with a busy scene, and the dispatch queue's cost per item.
//   engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Dispatcher.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"

using namespace engine;

namespace {

struct Spinner : Behaviour {
  float angle = 0;
  void Update() override { angle += 90.0f * Time::deltaTime(); }
  void FixedUpdate() override { transform().position.y += 0.001f; }
  void LateUpdate() override { transform().rotation.y = angle; }
};

struct Looper : Behaviour {
  int ticks = 0;
  void Start() override { StartCoroutine(Loop(this)); }
  static Routine Loop(Looper* self) {
    for (;;) {
      ++self->ticks;
      co_await NextFrame();
    }
  }
};

// The app's engine (timers on their own thread, as in the app) on a manual clock, so frames are
// stepped back to back rather than paced; settings in a throw-away folder.
struct BenchEngine {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvel-bench-" + std::to_string(::getpid()));
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<Engine> engine;

  BenchEngine() {
    EngineOptions options;
    options.clock = clock;
    options.settingsPath = (folder / "settings.json").string();
    engine = std::make_unique<Engine>(options);
  }
  ~BenchEngine() {
    engine.reset();
    std::filesystem::remove_all(folder);
  }
  void Frame(double dt) {
    clock->Advance(dt);
    engine->RunFrame();
  }
};

// 1,000 behaviours: 100 parents each running a routine that resumes every frame, 900 children
// with Update, FixedUpdate and LateUpdate. Frames of 1/60 s, so most frames have a fixed step.
void BM_FrameWithThousandBehaviours(benchmark::State& state) {
  BenchEngine b;
  for (int p = 0; p < 100; ++p) {
    GameObject* parent = GameObject::Create("group");
    parent->AddComponent<Looper>();
    for (int c = 0; c < 9; ++c) GameObject::Create("item", parent)->AddComponent<Spinner>();
  }
  b.Frame(1.0 / 60);
  b.Frame(1.0 / 60);
  for (auto _ : state) b.Frame(1.0 / 60);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameWithThousandBehaviours)->Unit(benchmark::kMicrosecond);

// Post a batch of items, then drain them, as a frame does.
void BM_DispatchPostAndDrain(benchmark::State& state) {
  BenchEngine b;
  const auto batch = static_cast<int>(state.range(0));
  int sink = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) MainThreadDispatcher::Post([&sink, i] { sink += i; });
    MainThreadDispatcher::Drain();
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DispatchPostAndDrain)->Arg(1)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
