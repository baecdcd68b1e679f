/*
 * Builds a device tile and keeps it in step with the device it shows. Build creates the widgets
 * and wires the button to ToggleConnection, SetOrvelDevice then supplies the device, and Update
 * calls Refresh at intervals to copy the device's state into the texts, picture and colours. A
 * press changes the connection through DeviceManager and sets ConnectedElements at once; the next
 * Refresh settles it from IsConnected. Without a device the row keeps its last look and a press
 * only clicks.
 */
#include "screens/setup/DeviceUIScript.h"

#include <string>

#include "engine/Log.h"
#include "motion/DeviceManager.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/OrvelAudioManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

DeviceUIScript* DeviceUIScript::Build(engine::GameObject* parent) {
  engine::GameObject* row = W::Element("DeviceRow", {0, 0, WIDTH, HEIGHT}, parent);
  // The tile leaves a gap of 2 x TILE_INSET to the next one in its slot.
  W::Card(W::Element("Tile", {TILE_INSET, 0, WIDTH - 2 * TILE_INSET, HEIGHT}, row));
  auto* script = row->AddComponent<DeviceUIScript>();
  const float inner = WIDTH - 2 * TILE_INSET;
  // Names are long: two lines of the smallest body text.
  script->nameText =
      W::Label(W::Element("Name", {TILE_INSET + 8, 8, inner - 16, 80}, row), "device-name-x", 28);
  script->ConnectedElements = W::Element("ConnectedElements", {TILE_INSET + 8, 92, inner - 16, 40}, row);
  script->batteryLevelText =
      W::Label(W::Element("Battery", {0, 0, inner - 16, 40}, script->ConnectedElements), "device-battery-x",
               28, ShellLook::QUIET);
  script->ConnectButton =
      W::Button("ConnectButton", {TILE_INSET + 8, 140, inner - 16, 108}, row, "connect-btn", true);
  script->connectButtonText = script->ConnectButton->gameObject()->GetComponentInChildren<TextTranslator>();
  // The label sits right of the picture.
  script->connectButtonText->gameObject()->GetComponent<engine::RectTransform>()->fillParent = false;
  // With an inner width of 251 the button is 235 wide. The picture covers 16 to 64, so the label
  // starts at 64 and, 163 wide, ends at 227, leaving 8 at the right edge.
  script->connectButtonText->gameObject()->GetComponent<engine::RectTransform>()->rect = {
      64, 0, inner - 16 - 72, 108};
  engine::GameObject* icon = W::Element("ButtonImage", {16, 30, 48, 48}, script->ConnectButton->gameObject());
  script->ButtonImage = icon->AddComponent<engine::Image>();
  script->ButtonImage->color = ShellLook::ON_ACCENT;
  script->ButtonImage->raycastTarget = false;
  script->ConnectButtonSprite = W::ConnectSprite();
  script->DisconnectButtonSprite = W::DisconnectSprite();
  script->ButtonImage->sprite = script->ConnectButtonSprite;
  script->ConnectButton->onClick.AddListener([script] { script->ToggleConnection(); });
  return script;
}

void DeviceUIScript::SetOrvelDevice(std::shared_ptr<Device> device) {
  device_ = std::move(device);
  // A null device detaches the row: the old texts stay, MatchDevice returns false and Update no
  // longer refreshes.
  if (!device_) return;
  if (nameText) nameText->SetKey("device-name-x", device_->Name());
  if (ConnectedElements) ConnectedElements->SetActive(device_->IsConnected());
}

bool DeviceUIScript::MatchDevice(const Device& other) const {
  return device_ && device_->Address() == other.Address();
}

void DeviceUIScript::ToggleConnection() {
  engine::Log::Info("Toggling device connection");
  DeviceManager* manager = DeviceManager::instance;
  if (device_ && manager) {
    if (device_->IsConnected()) {
      engine::Log::Info("Disconnecting device");
      manager->DisconnectDevice(*device_);
      if (ConnectedElements) ConnectedElements->SetActive(false);
    } else {
      engine::Log::Info("Connecting to device");
      manager->ConnectToDevice(device_);
      if (ConnectedElements) ConnectedElements->SetActive(true);
    }
  }
  OrvelAudioManager::Click();
}

void DeviceUIScript::Refresh() {
  if (!device_) return;
  const bool connected = device_->IsConnected();
  if (ConnectedElements) ConnectedElements->SetActive(connected);
  if (connectButtonText) connectButtonText->SetKey(connected ? "disconnect-btn" : "connect-btn");
  if (ButtonImage) ButtonImage->sprite = connected ? DisconnectButtonSprite : ConnectButtonSprite;
  if (ConnectButton) {
    DeviceManager* manager = DeviceManager::instance;
    // A connected row can be disconnected even at the connection limit. An unconnected row needs a
    // manager with room left, otherwise its button is disabled.
    ConnectButton->interactable = connected || (manager && !manager->IsDeviceConnectionLimitReached());
    // The main action while it connects; a quiet grey button once connected, still a button.
    if (auto* image = ConnectButton->gameObject()->GetComponent<engine::Image>())
      image->color = connected ? SECONDARY_BUTTON : ShellLook::ACCENT;
    if (connectButtonText && connectButtonText->text)
      connectButtonText->text->color = connected ? ShellLook::INK : ShellLook::ON_ACCENT;
    if (ButtonImage) ButtonImage->color = connected ? ShellLook::INK : ShellLook::ON_ACCENT;
  }
  // Set while disconnected too; the text is then hidden, because it sits under ConnectedElements.
  if (batteryLevelText)
    batteryLevelText->SetKey("device-battery-x", std::to_string(device_->BatteryPercentage()) + "%");
}

void DeviceUIScript::Update() {
  ++updateDelay;
  // With a maximum of 3 the counter runs 1, 2, 3, then refreshes and returns to 0. The test for a
  // positive maximum must come first, since a modulo by zero is undefined.
  if (device_ && maxUpdateDelay > 0 && updateDelay % maxUpdateDelay == 0) {
    updateDelay = 0;
    Refresh();
  }
}

}  // namespace OrvelConnect
