/*
 * Turns the state of one sensor into a card and its button presses into requests to the device
 * manager. Build makes the controls, SetOrvelDevice then ties the card to a device, and until that
 * happens Refresh and ToggleConnection leave the card's look as it is. Update polls the device
 * through Refresh, so a connection that changes elsewhere shows up here without any callback.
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
  W::Card(row);
  auto* script = row->AddComponent<DeviceUIScript>();
  // Names are long: two lines of the smallest body text.
  script->nameText = W::Label(W::Element("Name", {12, 8, WIDTH - 24, 80}, row), "device-name-x", 30);
  script->ConnectedElements = W::Element("ConnectedElements", {12, 92, WIDTH - 24, 40}, row);
  script->batteryLevelText = W::Label(W::Element("Battery", {0, 0, WIDTH - 24, 40}, script->ConnectedElements),
                                      "device-battery-x", 30, ShellLook::QUIET);
  script->ConnectButton = W::Button("ConnectButton", {16, 140, WIDTH - 32, 108}, row, "connect-btn", true);
  script->connectButtonText = script->ConnectButton->gameObject()->GetComponentInChildren<TextTranslator>();
  // The label sits right of the picture.
  script->connectButtonText->gameObject()->GetComponent<engine::RectTransform>()->fillParent = false;
  // The label starts at 72, which is the picture's left edge 16 plus its width 48 and a gap of 8.
  // Its width is 275 - 32 - 84 = 159, so it ends at 231 inside the 243 wide button.
  script->connectButtonText->gameObject()->GetComponent<engine::RectTransform>()->rect = {72, 0, WIDTH - 32 - 84, 108};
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

// A null device unbinds the row but leaves the old name on show, since the texts are written after
// the check.
void DeviceUIScript::SetOrvelDevice(std::shared_ptr<Device> device) {
  device_ = std::move(device);
  if (!device_) return;
  if (nameText) nameText->SetKey("device-name-x", device_->Name());
  if (ConnectedElements) ConnectedElements->SetActive(device_->IsConnected());
}

// Compares addresses and not pointers, so two Device objects for the same sensor match. A row
// without a device matches nothing.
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
      // Shown or hidden at once, ahead of the device's own report. The next Refresh sets it again
      // from IsConnected, so an attempt that does not succeed is corrected there.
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
    // A connected device can be disconnected even at the connection limit. An unconnected one
    // needs a manager with room for one more, otherwise its button is disabled.
    ConnectButton->interactable = connected || (manager && !manager->IsDeviceConnectionLimitReached());
    // The main action while it connects; a quiet card once connected.
    if (auto* image = ConnectButton->gameObject()->GetComponent<engine::Image>())
      image->color = connected ? ShellLook::CARD : ShellLook::ACCENT;
    if (connectButtonText && connectButtonText->text)
      connectButtonText->text->color = connected ? ShellLook::INK : ShellLook::ON_ACCENT;
    if (ButtonImage) ButtonImage->color = connected ? ShellLook::INK : ShellLook::ON_ACCENT;
  }
  if (batteryLevelText) batteryLevelText->SetKey("device-battery-x", std::to_string(device_->BatteryPercentage()) + "%");
}

void DeviceUIScript::Update() {
  // With a delay of 3 the counter runs 1, 2, 3, and at 3 the row refreshes and counting starts
  // over. A delay of 0 or less turns the polling off and also keeps the modulo from dividing by
  // zero.
  ++updateDelay;
  if (device_ && maxUpdateDelay > 0 && updateDelay % maxUpdateDelay == 0) {
    updateDelay = 0;
    Refresh();
  }
}

}  // namespace OrvelConnect
