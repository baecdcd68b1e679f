// orvel: starts the engine on the start scene and runs its loop until the app quits, or for a
// given number of frames with --frames.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"
#include "platform/ble/SimulatedBlePlugin.h"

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
  CLI11_PARSE(cli, argc, argv);

  engine::EngineOptions options;
  options.settingsPath = settingsPath;
  options.logFolder = logFolder;
  options.targetFrameRate = fps;
  engine::Engine engine(std::move(options));

  // The command line picks the backend for this run only; the setting stays as it is.
  if (ble == platform::BluezBlePlugin::BACKEND_NAME) {
    platform::BlePluginFactory::Install(std::make_shared<platform::BluezBlePlugin>());
  } else if (ble == platform::BlePluginFactory::SIMULATED) {
    platform::BlePluginFactory::Install(platform::SimulatedBlePlugin::MakeDemo());
  }

  // The start scene is empty until the game's scenes are registered.
  engine::SceneManager::Register("Start", [] {});
  engine::SceneManager::LoadSceneAsync("Start");

  engine::Log::Info(std::string("Orvel started") + (headless ? " (headless)" : ""));
  engine.Run(frames);
  engine::Log::Info("Orvel stopped");
  return 0;
}
