/*
 * Prepares one seeded server with a configuration file pointing at it, then runs the app or a
 * single scene in this process against an offscreen front end. BenchApp steps a manual clock frame
 * by frame and times each step, while PacedScene lets the front end's own loop run in real time
 * and reports its rate and CPU use. The helpers at the end turn samples and /proc figures into the
 * reported numbers.
 */
#include "BenchApp.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/AppConfig.h"
#include "app/Startup.h"
#include "engine/SceneManager.h"

namespace orvelbench {

Backend::Backend() {
  if (!server.Start(&error)) return;
  if (!server.Seed()) {
    error = "seeding failed";
    return;
  }
  if (!server.CreateClinician(login.email, login.password)) {
    error = "no clinician";
    return;
  }
  home = server.appDataDir() + "/home";
  std::filesystem::create_directories(home);
  app::AppConfig config;
  config.cloud = server.Config(server.appDataDir() + "/appdata");
  configPath = server.appDataDir() + "/orvel.json";
  // An empty path makes ok() false, as an early return above does, since the path is then never
  // set.
  if (!app::WriteConfig(configPath, config, &error)) configPath.clear();
}

Backend& SharedBackend() {
  // Built on the first call and kept until the program exits. A failed start is kept too, so later
  // benchmarks see the same error instead of trying again.
  static Backend backend;
  return backend;
}

void StartApp(const Backend& backend, const std::function<void()>& beforeSensors) {
  app::ApplyConfig(app::LoadConfig(backend.configPath).config);
  if (beforeSensors) beforeSensors();
  app::UseBleBackend(app::AppConfig::BLE_SIMULATED);
  app::RegisterScenes();
  app::CreatePersistentManagers();
}

void ReleaseApp() { app::ReleaseBle(); }

namespace {

engine::EngineOptions Options(const Backend& backend, const std::string& logName) {
  engine::EngineOptions options;
  options.logFolder = backend.server.appDataDir() + "/" + logName;
  return options;
}

}  // namespace

BenchApp::BenchApp(const Backend& backend, const std::string& logName)
    : backend_(backend), engine_(Options(backend, logName)) {}

BenchApp::~BenchApp() {
  // The order matters: the front end was built on the engine and goes first, and ReleaseApp has to
  // fall between the two resets, which default member destruction could not do. engine_ is
  // destroyed after this body.
  frontEnd_.reset();
  if (started_) ReleaseApp();
  settings_.reset();
}

bool BenchApp::Open(bool drawEveryFrame, bool demo) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The demo's settings are made before the sensors' plugin and let go after it.
  StartApp(backend_, [this, demo] {
    if (demo) settings_ = std::make_unique<app::DemoSettings>();
  });
  // Set before the window is opened, so the destructor releases the app even when Open returns
  // false.
  started_ = true;
  frontEnd_ = std::make_unique<render::DesktopFrontEnd>(engine_.engine());
  render::FrontEndOptions look = render::FrontEndOptions::Offscreen(WIDTH, HEIGHT);
  look.drawEveryFrame = drawEveryFrame;
  return frontEnd_->Open(look);
}

double BenchApp::Frame() {
  // Advanced outside the timed span and by a fixed step, so game time moves 1/60 s however long
  // the drawing takes.
  engine_.clock().Advance(FRAME_SECONDS);
  auto start = std::chrono::steady_clock::now();
  frontEnd_->Step();
  return Ms(std::chrono::steady_clock::now() - start);
}

namespace {

engine::EngineOptions PaceOptions(const Backend& backend, const std::string& settingsName) {
  engine::EngineOptions options;
  options.settingsPath = backend.server.appDataDir() + "/" + settingsName;
  return options;
}

}  // namespace

PacedScene::PacedScene(const Backend& backend, const std::string& settingsName)
    : engine_(PaceOptions(backend, settingsName)) {}

PacedScene::~PacedScene() { frontEnd_.reset(); }

bool PacedScene::Open(const std::function<void()>& registerScene, const std::string& scene,
                      bool drawEveryFrame) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  registerScene();
  engine::SceneManager::LoadSceneAsync(scene);
  frontEnd_ = std::make_unique<render::DesktopFrontEnd>(engine_);
  render::FrontEndOptions look = render::FrontEndOptions::Offscreen(WIDTH, HEIGHT);
  look.drawEveryFrame = drawEveryFrame;
  if (!frontEnd_->Open(look)) return false;
  // Thirty frames here keep loading and first drawing out of what Run measures.
  frontEnd_->Run(30);
  return true;
}

PacedScene::Pace PacedScene::Run(double rate, double seconds) {
  engine_.targetFrameRate(rate);
  double cpu0 = ProcessCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  int frames = frontEnd_->Run(-1, seconds);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With 288 frames and 0.5 s of CPU time in 2 s of wall time this gives 144 fps and 25 percent.
  // Dividing by the measured wall time allows for a loop that overruns.
  return {frames / wall, 100.0 * (ProcessCpuSeconds() - cpu0) / wall};
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For 60 values, p = 0.5 gives index 30, the 31st smallest, with no interpolation; p = 1 would
  // give 60 and is held to 59.
  std::size_t i =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[i];
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuSeconds() {
  timespec t{};
  // Counts the CPU time of all the process's threads, so a share of wall time can exceed 100
  // percent.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double StatusMiB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    // The colon in the prefix demands the whole field name at the start of the line. A value of
    // 102400 kB comes back as 100; a name that is not found gives 0.
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream fields(line.substr(prefix.size()));
    double kib = 0;
    fields >> kib;
    return kib / 1024.0;
  }
  return 0.0;
}

}  // namespace orvelbench
