/*
 * Builds the settings card and turns its button presses into scene changes. Build makes the card,
 * puts the script on it and wires each button to a method of that script; each of those methods
 * passes its scene name to Replace, which hands it to the transition manager.
 */
#include "screens/setup/SettingsScript.h"

#include <string>
#include <string_view>

#include "screens/setup/SetupWidgets.h"
#include "shell/TransitionManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

namespace {

// Without a transition manager a press does nothing.
void Replace(std::string_view scene) {
  if (TransitionManager::Instance) TransitionManager::Instance->NavigateReplace(std::string(scene));
}

}  // namespace

SettingsScript* SettingsScript::Build(engine::GameObject* parent) {
  // The rectangles of the title and buttons below are relative to this card.
  engine::GameObject* menu = W::Element("SettingsMenu", {660, 140, 600, 800}, parent);
  W::Card(menu);
  auto* script = menu->AddComponent<SettingsScript>();
  W::Label(W::Element("Title", {40, 32, 520, 96}, menu), "settings-title", ShellLook::TITLE_TEXT);
  W::Button("DevicesButton", {60, 160, 480, 112}, menu, "devices-btn")->onClick.AddListener([script] {
    script->ShowDevices();
  });
  W::Button("PositionsButton", {60, 304, 480, 112}, menu, "positions-btn")->onClick.AddListener([script] {
    script->ShowPositions();
  });
  W::Button("PlayersButton", {60, 448, 480, 112}, menu, "players-title")->onClick.AddListener([script] {
    script->ShowMultiplayer();
  });
  // The "back-btn" key also makes SetupWidgets::Button mark this button as the one Escape presses.
  W::Button("BackButton", {60, 640, 480, 112}, menu, "back-btn")->onClick.AddListener([script] {
    script->Back();
  });
  return script;
}

void SettingsScript::ShowDevices() { Replace(TransitionManager::DEVICES_SCENE); }
void SettingsScript::ShowPositions() { Replace(TransitionManager::POSITIONS_SCENE); }
void SettingsScript::ShowMultiplayer() { Replace(TransitionManager::MULTIPLAYER_SCENE); }
void SettingsScript::Back() { Replace(TransitionManager::PRESCRIPTION_SCENE); }

}  // namespace OrvelConnect
