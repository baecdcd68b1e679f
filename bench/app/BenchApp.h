#pragma once
// What the app's benchmarks share: one orvel-cloud for the program (started, seeded, with a
// clinician) and the app's configuration pointing at it; the app started in the benchmark's own
// process as its main() starts it, with the desktop front end drawing offscreen; frames on the
// engine's manual clock, timed; and the figures' arithmetic.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Demo.h"
#include "engine/TestEngine.h"
#include "render/DesktopFrontEnd.h"
#include "support/OrvelCloudServer.h"

namespace orvelbench {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr double FRAME_SECONDS = 1.0 / 60;

struct Backend {
  orveltest::OrvelCloudServer server;
  std::string error;
  // The app's configuration file, pointing at the server.
  std::string configPath;
  // HOME and XDG folders of spawned programs.
  std::string home;
  app::DemoLogin login{"bench.clinician@orvel.local", "bench-pass-1"};

  Backend();
  bool ok() const { return error.empty() && !configPath.empty(); }
};

// The program's one backend, started on first use.
Backend& SharedBackend();

// The app's own start-up after the engine: its configuration, the simulated sensors, the scene
// set and the persistent managers; `beforeSensors` runs between the first two. ReleaseApp undoes
// what lasts beyond the engine.
void StartApp(const Backend& backend, const std::function<void()>& beforeSensors = {});
void ReleaseApp();

// The app on the engine's manual clock with the desktop front end offscreen at WIDTH x HEIGHT.
class BenchApp {
 public:
  // `logName`: the log folder's name under the backend's data folder.
  BenchApp(const Backend& backend, const std::string& logName);
  ~BenchApp();
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  // Starts the app and opens the front end; `drawEveryFrame` for benchmarks that time drawing,
  // `demo` with the demo's settings (its sensors' movement and saved choices) for the run.
  bool Open(bool drawEveryFrame, bool demo);
  // One frame: the clock a 60th of a second on, the window's events, the engine's frame and the
  // drawing. Returns its wall time in milliseconds.
  double Frame();

  engine::TestEngine& engine() { return engine_; }
  render::DesktopFrontEnd& frontEnd() { return *frontEnd_; }

 private:
  const Backend& backend_;
  engine::TestEngine engine_;
  std::unique_ptr<app::DemoSettings> settings_;
  std::unique_ptr<render::DesktopFrontEnd> frontEnd_;
  bool started_ = false;
};

// One scene in the front end's own loop on the real clock, offscreen at WIDTH x HEIGHT, for the
// loop's pace: the engine, the scene loaded (registered by `registerScene`) and settled for 30
// frames, then the loop asked for a rate.
class PacedScene {
 public:
  // `settingsName`: the engine's settings file in the backend's data folder.
  PacedScene(const Backend& backend, const std::string& settingsName);
  ~PacedScene();
  PacedScene(const PacedScene&) = delete;
  PacedScene& operator=(const PacedScene&) = delete;

  // `drawEveryFrame` for a scene whose picture would otherwise stand still.
  bool Open(const std::function<void()>& registerScene, const std::string& scene, bool drawEveryFrame);
  struct Pace {
    double fps = 0;
    double cpuPercent = 0;
  };
  // The loop asked for `rate` frames a second, for `seconds` of wall time.
  Pace Run(double rate, double seconds);
  render::DesktopFrontEnd& frontEnd() { return *frontEnd_; }

 private:
  engine::Engine engine_;
  std::unique_ptr<render::DesktopFrontEnd> frontEnd_;
};

// The value below which a fraction `p` of the values lie (0 when there are none).
double Percentile(std::vector<double> values, double p);
double Ms(std::chrono::steady_clock::duration d);
double ProcessCpuSeconds();
// A line "Name:  123 kB" of /proc/self/status, in MiB.
double StatusMiB(const char* name);

}  // namespace orvelbench
