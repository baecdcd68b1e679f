// orvel: starts the engine on the start scene (or the one given with --scene) and runs its loop
// until the app quits, or for a given number of frames with --frames; in a window when a display
// exists, and a screenshot of the last frame with --screenshot.

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"
#include "platform/ble/SimulatedBlePlugin.h"
#ifdef ORVEL_HAS_RENDER
#include "render/DesktopRun.h"
#include "render/GalleryScene.h"
#endif

namespace {

// $XDG_STATE_HOME/orvel/logs, or ~/.local/state/orvel/logs.
std::string DefaultLogFolder() {
  namespace fs = std::filesystem;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return (fs::path(state) / "orvel" / "logs").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "state" / "orvel" / "logs").string();
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Orvel, a motion-controlled rehabilitation game"};
  bool headless = false;
  int frames = -1;
  double fps = 60.0;
  std::string settingsPath;
  std::string logFolder = DefaultLogFolder();
  cli.add_flag("--headless", headless, "Run without a window");
  cli.add_option("--frames", frames, "Run this many frames, then exit")->check(CLI::NonNegativeNumber);
  cli.add_option("--fps", fps, "Target frame rate")->check(CLI::Range(1.0, 1000.0));
  cli.add_option("--settings", settingsPath, "Settings file (default: $XDG_CONFIG_HOME/orvel/settings.json)");
  cli.add_option("--log-folder", logFolder, "Folder for the rotating log file (empty: console only)");
  std::string ble;
  cli.add_option("--ble", ble,
                 "BLE backend for this run: simulated, or bluez for real sensors through BlueZ "
                 "(default: the setting \"bleBackend\")")
      ->check(CLI::IsMember({platform::BlePluginFactory::SIMULATED, platform::BluezBlePlugin::BACKEND_NAME}));
  std::string scene;
  std::string screenshot;
  cli.add_option("--scene", scene, "Scene to start in (for example: gallery)");
  cli.add_option("--screenshot", screenshot, "Write the last frame to this PNG file (offscreen without a display)");
  CLI11_PARSE(cli, argc, argv);

  engine::EngineOptions options;
  options.settingsPath = settingsPath;
  options.logFolder = logFolder;
  options.targetFrameRate = fps;
  engine::Engine engine(std::move(options));
  std::signal(SIGINT, [](int) { engine::Engine::RequestQuitFromSignal(); });
  std::signal(SIGTERM, [](int) { engine::Engine::RequestQuitFromSignal(); });

  // The command line picks the backend for this run only; the setting stays as it is.
  if (ble == platform::BluezBlePlugin::BACKEND_NAME) {
    platform::BlePluginFactory::Install(std::make_shared<platform::BluezBlePlugin>());
  } else if (ble == platform::BlePluginFactory::SIMULATED) {
    platform::BlePluginFactory::Install(platform::SimulatedBlePlugin::MakeDemo());
  }

  // The start scene is empty until the game's scenes are registered.
  engine::SceneManager::Register("Start", [] {});
#ifdef ORVEL_HAS_RENDER
  render::RegisterGalleryScene();
#endif
  if (scene.empty()) scene = "Start";
  if (!engine::SceneManager::IsRegistered(scene)) {
    engine::Log::Error("Unknown scene: " + scene);
    return 2;
  }
  engine::SceneManager::LoadSceneAsync(scene);

  engine::Log::Info(std::string("Orvel started") + (headless ? " (headless)" : ""));
  int exitCode = 0;
#ifdef ORVEL_HAS_RENDER
  exitCode = render::RunApp(engine, {headless, frames, screenshot});
#else
  if (!screenshot.empty()) {
    engine::Log::Error("This build has no window for screenshots");
    exitCode = 1;
  }
  engine.Run(frames);
#endif
  engine::Log::Info("Orvel stopped");
  return exitCode;
}
