#include "game/GameLinks.h"

#include "data/PlayerPrefs.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "motion/DeviceManager.h"
#include "shell/TransitionManager.h"

namespace {

GameLinks MakeAppLinks() {
  using OrvelConnect::DeviceManager;
  using OrvelConnect::PlayerPrefs;
  using OrvelConnect::TransitionManager;
  GameLinks links;
  links.startPlaying = [](const std::string& difficulty, int) {
    engine::Log::Info("Game round started at difficulty " + difficulty);
  };
  links.pause = [] {};
  links.resume = [] {};
  links.stopPlaying = [](int score, bool completed) {
    engine::Log::Info("Game round ended with " + std::to_string(score) + " goals" +
                      (completed ? "" : " (not completed)"));
  };
  links.difficulty = [] { return engine::Settings::GetString("difficulty", "easy"); };
  links.highScore = [](const std::string&) { return 0; };
  links.mirrorHasExercise = [] { return false; };
  links.mirrorIsEnabled = [] { return engine::Settings::GetInt("RobotMirrorEnabled", 0) != 0; };
  links.mirrorSetEnabled = [](bool on) { engine::Settings::SetInt("RobotMirrorEnabled", on ? 1 : 0); };
  links.getSyncedInt = [](const std::string& key, int d) { return PlayerPrefs::GetInt(key, d); };
  links.setSyncedInt = [](const std::string& key, int v) { PlayerPrefs::SetInt(key, v); };
  links.navigateAdditive = [](const std::string& scene) {
    if (TransitionManager::Instance)
      TransitionManager::Instance->NavigateAdditive(scene);
    else
      engine::Log::Warning("No scene navigation to open " + scene);
  };
  links.navigateReplace = [](const std::string& scene) {
    if (TransitionManager::Instance)
      TransitionManager::Instance->NavigateReplace(scene);
    else
      engine::Log::Warning("No scene navigation to open " + scene);
  };
  links.pairsReady = [] { return DeviceManager::instance && DeviceManager::instance->ArePairsReady(); };
  links.linearPosition = [] {
    return DeviceManager::instance ? DeviceManager::instance->GetLinearPosition(0) : 0.0f;
  };
  return links;
}

}  // namespace

GameLinks& GameLinks::Get() {
  static GameLinks links = MakeAppLinks();
  return links;
}

void GameLinks::UseApp() { Get() = MakeAppLinks(); }
