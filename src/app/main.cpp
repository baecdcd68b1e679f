// orvel: reads the configuration file, starts the engine with the managers that live for the whole
// run and the scene set, and opens the login screen (or the scene given with --scene); runs until
// the app quits, or for a given number of frames with --frames; in a window when a display exists.
// --screenshot writes the last frame, --screenshots one picture of every scene. --demo plays one
// scripted session through the real screens (see app/Demo.h).

#include <CLI/CLI.hpp>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/AppConfig.h"
#include "app/Demo.h"
#include "app/Startup.h"
#include "engine/Engine.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "platform/ble/SimulatedBlePlugin.h"
#ifdef ORVEL_HAS_RENDER
#include "render/DesktopFrontEnd.h"
#include "render/DesktopRun.h"
#endif

namespace {

// Exit codes besides 0 (success) and 1 (a run that failed, such as a screenshot not written).
constexpr int EXIT_USAGE = 2;
// Frames each scene runs before its picture is taken, so that its first layout and loads settle.
constexpr int SCREENSHOT_FRAMES = 30;

// $XDG_STATE_HOME/orvel/logs, or ~/.local/state/orvel/logs.
std::string DefaultLogFolder() {
  namespace fs = std::filesystem;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return (fs::path(state) / "orvel" / "logs").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "state" / "orvel" / "logs").string();
  return "";
}

#ifdef ORVEL_HAS_RENDER
// One picture per scene, each loaded alone, drawn offscreen. Returns the exit code.
int WriteSceneScreenshots(engine::Engine& engine, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    engine::Log::Error("Cannot make the screenshot folder " + folder + ": " + ec.message());
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  render::FrontEndOptions window;
  window.hidden = true;
  window.softwareRenderer = true;
  window.vsync = false;
  window.audio = false;
  render::DesktopFrontEnd frontEnd(engine);
  if (!frontEnd.Open(window)) {
    engine::Log::Error("No window for the screenshots");
    return 1;
  }
  int failed = 0;
  for (const std::string& scene : app::SceneNames()) {
    engine::SceneManager::LoadSceneAsync(scene);
    const std::string file = (std::filesystem::path(folder) / (scene + ".png")).string();
    for (int i = 0; i < SCREENSHOT_FRAMES && !engine.quitRequested(); ++i) {
      if (i == SCREENSHOT_FRAMES - 1) frontEnd.CaptureNextFrame(file);
      frontEnd.Step();
    }
    if (engine.quitRequested()) return 1;
    if (frontEnd.lastCaptureSucceeded()) {
      engine::Log::Info("Screenshot of " + scene + ": " + file);
    } else {
      engine::Log::Error("No screenshot of " + scene);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
#endif

// What the command line asked for.
struct CommandLine {
  bool headless = false;
  int frames = -1;
  double fps = 60.0;
  std::string configPath = app::AppConfig::DefaultPath();
  std::string settingsPath;
  std::string logFolder = DefaultLogFolder();
  std::string ble;
  std::string cloud;
  std::string scene;
  std::string screenshot;
  std::string screenshots;
  bool demo = false;
  std::string demoLogin = app::DefaultDemoLoginPath();
  bool latencyTrace = false;
};

// A whole number of at least `least`, with a short message naming what was given otherwise.
CLI::Validator WholeNumber(int least) {
  return CLI::Validator(
      [least](const std::string& value) -> std::string {
        std::size_t used = 0;
        long number = 0;
        try {
          number = std::stol(value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != value.size() || number < least || number > INT_MAX)
          return "must be a whole number from " + std::to_string(least) + " to " + std::to_string(INT_MAX) +
                 ", not '" + value + "'";
        return {};
      },
      "INT");
}

CLI::Validator FrameRate() {
  return CLI::Validator(
      [](const std::string& value) -> std::string {
        std::size_t used = 0;
        double number = 0.0;
        try {
          number = std::stod(value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != value.size() || !(number >= 1.0 && number <= 1000.0))
          return "must be a number from 1 to 1000, not '" + value + "'";
        return {};
      },
      "FPS");
}

void DescribeCommandLine(CLI::App& cli, CommandLine& line) {
  cli.footer(
      "Configuration: the file orvel.json in $XDG_CONFIG_HOME/orvel (or ~/.config/orvel), made "
      "with the defaults on the first start; it names the cloud addresses, the client-account "
      "settings, the package id and the BLE backend.\n"
      "Demo: --demo signs in as the demo clinician, registers its demo client once (and finds it "
      "again on later runs), makes a prescription by joint and plays one round on the simulated "
      "sensors (their scripted movement), telling each step on stdout; in a window, or with "
      "--headless as fast as the machine runs. The sign-in comes from the environment variables "
      "ORVEL_DEMO_EMAIL and ORVEL_DEMO_PASSWORD when both are set, else from the file given with "
      "--demo-login (lines \"e-mail: ...\" and \"password: ...\", as ./run.sh writes it). With "
      "--screenshots DIR it also writes a picture of every scene and state it passes.\n"
      "Exit codes: 0 done, 1 the run failed (for example a screenshot, or a demo step), 2 bad command "
      "line or a feature not available.");
  cli.add_flag("--headless", line.headless, "Run without a window");
  cli.add_flag("--latency-trace", line.latencyTrace,
               "Log every 10 s how long sensor values take to reach a presented frame");
  cli.add_option("--frames", line.frames, "Run this many frames, then exit")->check(WholeNumber(0));
  cli.add_option("--fps", line.fps, "Target frame rate (1 to 1000)")->check(FrameRate());
  cli.add_option("--config", line.configPath, "Configuration file (made with the defaults when missing)")
      ->capture_default_str();
  cli.add_option("--settings", line.settingsPath,
                 "Device-local settings file (default: $XDG_CONFIG_HOME/orvel/settings.json)");
  cli.add_option("--log-folder", line.logFolder, "Folder for the rotating log file (empty: console only)")
      ->capture_default_str();
  cli.add_option("--ble", line.ble,
                 "Sensors for this run: sim (simulated sensors), bluez (real sensors through BlueZ) "
                 "or none (no BLE at all; the arrow keys move the joint). Default: the "
                 "configuration's bleBackend")
      ->transform(
          CLI::Transformer(std::map<std::string, std::string>{{"sim", app::AppConfig::BLE_SIMULATED}}))
      ->check(CLI::IsMember(
          {app::AppConfig::BLE_SIMULATED, app::AppConfig::BLE_BLUEZ, app::AppConfig::BLE_NONE}));
  cli.add_option("--cloud", line.cloud,
                 "orvel-cloud base address for this run, e.g. http://127.0.0.1:8642 (default: the "
                 "configuration's addresses; the file stays as it is)")
      ->check(CLI::Validator(
          [](const std::string& value) {
            return app::AppConfig::IsServerAddress(value)
                       ? std::string()
                       : "must be an http:// or https:// address, not '" + value + "'";
          },
          "URL"));
  cli.add_option("--scene", line.scene, "Scene to start in (for example: gallery, 2DevicesScene)");
  auto* single = cli.add_option("--screenshot", line.screenshot,
                                "Write the last frame to this PNG file (offscreen without a display)");
  cli.add_option("--screenshots", line.screenshots,
                 "Write one PNG picture of every scene into this folder, then exit (with --demo: of "
                 "every scene and state the demo passes, named NN-scene-state.png, then of the others)")
      ->excludes(single);
  auto* demoFlag = cli.add_flag("--demo", line.demo, "Play one scripted session through the real screens");
  cli.add_option("--demo-login", line.demoLogin, "The demo clinician's sign-in file (see below)")
      ->capture_default_str()
      ->needs(demoFlag);
  demoFlag->excludes(single);
}

// The exit code when the run ends here (help, or a usage error), nothing when it goes on.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App cli{
      "Orvel, a motion-controlled rehabilitation game.\n"
      "Without options it opens the login screen in a window (without a window when "
      "there is no display)."};
  DescribeCommandLine(cli, line);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help ends here too, with 0; every other fault of the command line is a usage error.
    return cli.exit(e) == 0 ? 0 : EXIT_USAGE;
  }
  if (line.demo && (!line.scene.empty() || line.frames >= 0)) {
    std::fprintf(stderr,
                 "orvel: --demo chooses its own scenes and runs to its end; drop --scene and --frames\n");
    return EXIT_USAGE;
  }
  if (line.demo && !line.ble.empty() && line.ble != app::AppConfig::BLE_SIMULATED) {
    std::fprintf(stderr, "orvel: --demo plays with the simulated sensors; drop --ble %s\n", line.ble.c_str());
    return EXIT_USAGE;
  }
  return std::nullopt;
}

bool DisplayAvailable() {
#ifdef ORVEL_HAS_RENDER
  return render::DesktopFrontEnd::DisplayAvailable();
#else
  return false;
#endif
}

// The engine's options; the demo without a window gets a manual clock (in `demoClock`) that moves
// one frame at a time.
engine::EngineOptions EngineOptionsFor(const CommandLine& line,
                                       std::shared_ptr<engine::ManualClock>& demoClock) {
  engine::EngineOptions options;
  options.settingsPath = line.settingsPath;
  options.logFolder = line.logFolder;
  options.targetFrameRate = line.fps;
  if (line.demo && (line.headless || !DisplayAvailable())) {
    demoClock = std::make_shared<engine::ManualClock>();
    options.clock = demoClock;
    options.synchronousTimers = true;
  }
  return options;
}

// Reads the configuration file (made with the defaults on the first start) and hands it to the
// cloud client and the account manager; --cloud points this run at another backend.
app::AppConfig LoadConfiguration(const CommandLine& line) {
  app::ConfigLoad load = app::LoadConfig(line.configPath);
  for (const std::string& note : load.notes) engine::Log::Warning("Configuration: " + note);
  if (!load.error.empty())
    engine::Log::Error("Configuration: " + load.error + "; the defaults are used");
  else if (load.created)
    engine::Log::Info("Configuration: made " + line.configPath + " with the defaults");
  if (!line.cloud.empty()) {
    load.config.UseServer(line.cloud);
    engine::Log::Info("Cloud: orvel-cloud at " + line.cloud + " for this run");
  }
  app::ApplyConfig(load.config);
  return load.config;
}

// The demo's sign-in, or the exit code when there is none.
std::optional<app::DemoLogin> DemoSignIn(const CommandLine& line) {
  std::string why;
  std::optional<app::DemoLogin> login = app::FindDemoLogin(line.demoLogin, &why);
  if (!login) {
    std::printf("demo FAILED at \"reading the demo clinician's sign-in\": %s\n", why.c_str());
    std::printf("  ./run.sh makes the demo clinician and that file; or set %s and %s.\n",
                app::DEMO_EMAIL_VARIABLE, app::DEMO_PASSWORD_VARIABLE);
  }
  return login;
}

int RunDemoSession(engine::Engine& engine, const CommandLine& line, const app::DemoLogin& login,
                   std::shared_ptr<engine::ManualClock> demoClock) {
  engine::SceneManager::LoadSceneAsync(app::FirstScene());
  app::DemoRunOptions run;
  run.login = login;
  run.headless = demoClock != nullptr;
  run.clock = std::move(demoClock);
  run.screenshotFolder = line.screenshots;
  const int exitCode = app::RunDemo(engine, run);
  if (exitCode != 0 && !line.logFolder.empty())
    std::printf("The app's log is in %s/orvel.log\n", line.logFolder.c_str());
  return exitCode;
}

int RunScreenshots(engine::Engine& engine, const CommandLine& line) {
#ifdef ORVEL_HAS_RENDER
  return WriteSceneScreenshots(engine, line.screenshots);
#else
  (void)engine;
  (void)line;
  engine::Log::Error("This build has no window for screenshots");
  return 1;
#endif
}

// The app as a person uses it: the first scene (or --scene) until it quits or --frames ends.
int RunApp(engine::Engine& engine, const CommandLine& line) {
  const std::string scene = line.scene.empty() ? app::FirstScene() : line.scene;
  if (!engine::SceneManager::IsRegistered(scene)) {
    engine::Log::Error("Unknown scene: " + scene);
    return EXIT_USAGE;
  }
  engine::SceneManager::LoadSceneAsync(scene);
  const bool windowless = line.headless || !DisplayAvailable();
  engine::Log::Info(std::string("Orvel started") + (windowless ? " (headless)" : ""));
  if (!line.headless && windowless && line.frames < 0 && line.screenshot.empty())
    std::fprintf(stderr,
                 "orvel: no display (DISPLAY and WAYLAND_DISPLAY are unset): running without a window "
                 "until stopped with Ctrl+C. --frames N stops after N frames; --screenshot FILE "
                 "writes the last frame as a picture.\n");
#ifdef ORVEL_HAS_RENDER
  return render::RunApp(engine, {line.headless, line.frames, line.screenshot});
#else
  if (!line.screenshot.empty()) {
    engine::Log::Error("This build has no window for screenshots");
    return 1;
  }
  engine.Run(line.frames);
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (std::optional<int> exitCode = ParseCommandLine(argc, argv, line)) return *exitCode;

  std::shared_ptr<engine::ManualClock> demoClock;
  engine::Engine engine(EngineOptionsFor(line, demoClock));
  engine::LatencyTrace::Enable(line.latencyTrace);
  std::signal(SIGINT, [](int) { engine::Engine::RequestQuitFromSignal(); });
  std::signal(SIGTERM, [](int) { engine::Engine::RequestQuitFromSignal(); });
  const app::AppConfig config = LoadConfiguration(line);

  std::optional<app::DemoLogin> login;
  std::optional<app::DemoSettings> demoSettings;
  std::string ble = line.ble.empty() ? config.bleBackend : line.ble;
  if (line.demo) {
    login = DemoSignIn(line);
    if (!login) return 1;
    ble = app::AppConfig::BLE_SIMULATED;
    // The demo's sensors follow the scripted movement for this run; that and the choices the
    // demo's screens save are put back at the end.
    demoSettings.emplace();
    // The demo tells its steps on stdout; the log goes to its file only.
    if (!line.logFolder.empty()) engine::Log::SetConsole(false);
  }
  // The command line picks the backend for this run only; the file stays as it is.
  app::UseBleBackend(ble);
#ifdef ORVEL_HAS_RENDER
  // A window brings a keyboard: the simulated sensors' joint then follows the arrow keys.
  platform::SimulatedBlePlugin::SetKeyboardPresent(!line.headless && line.screenshots.empty() &&
                                                   DisplayAvailable());
#endif
  app::RegisterScenes();
  app::CreatePersistentManagers();

  int exitCode = 0;
  if (line.demo)
    exitCode = RunDemoSession(engine, line, *login, demoClock);
  else if (!line.screenshots.empty())
    exitCode = RunScreenshots(engine, line);
  else
    exitCode = RunApp(engine, line);
  // The plugin lives in statics; let it go while the engine's log and dispatch queue still exist.
  app::ReleaseBle();
  demoSettings.reset();
  engine::Log::Info("Orvel stopped");
  return exitCode;
}
