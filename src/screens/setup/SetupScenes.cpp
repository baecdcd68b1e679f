/*
 * Gives the scene manager a build function for each setup scene. Two of them hand over to their
 * script's Build; the positions scene is put together here from a screen, a script, a popup and
 * the robot figure.
 */
#include "screens/setup/SetupScenes.h"

#include <string>

#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "screens/setup/CalibrationPopup.h"
#include "screens/setup/DeviceScript.h"
#include "screens/setup/MultiplayerScript.h"
#include "screens/setup/PositionScript.h"
#include "screens/setup/RobotMirrorController.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

void SetupScenes::Register() {
  engine::SceneManager::Register(std::string(TransitionManager::DEVICES_SCENE), BuildDevicesScene);
  engine::SceneManager::Register(std::string(TransitionManager::POSITIONS_SCENE), BuildPositionsScene);
  engine::SceneManager::Register(std::string(TransitionManager::MULTIPLAYER_SCENE), BuildMultiplayerScene);
}

void SetupScenes::BuildDevicesScene() { DeviceScript::Build(); }

void SetupScenes::BuildMultiplayerScene() { MultiplayerScript::Build(); }

// The order matters: the screen is the parent of what follows, the popup is given the menu looked
// up by name after PositionScript::Build, and the figure needs the view and slider that the script
// holds.
void SetupScenes::BuildPositionsScene() {
  engine::GameObject* screen = SetupWidgets::Screen("PositionsScreen", 5);
  PositionScript* positions = PositionScript::Build(screen);
  CalibrationPopup::Build(screen, screen->FindChild(PositionScript::MENU_NAME));

  // The screen may lie over another one, so the figure is drawn into the view itself.
  RobotMirrorController::AddToView(positions->robotImage, positions->slider);
}

}  // namespace OrvelConnect
