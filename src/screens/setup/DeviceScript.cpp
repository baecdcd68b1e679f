/*
 * Builds the devices screen and keeps its rows in step with the device manager. Reports, refreshes
 * and enabling only set deviceListChanged; Update then rebuilds the rows through UpdateDeviceList,
 * which ends by placing them with LayOutList. Rows are kept across rebuilds where their player or
 * device still exists. Callbacks handed to the device manager and the alert box reach the screen
 * through self_, which Start creates and OnDestroy clears.
 */
#include "screens/setup/DeviceScript.h"

#include <algorithm>
#include <string>

#include "data/GameManager.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "motion/DeviceManager.h"
#include "screens/setup/DevicePairUiScript.h"
#include "screens/setup/DeviceUIScript.h"
#include "screens/setup/SetupWidgets.h"
#include "screens/setup/UIFuncs.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;

DeviceScript* DeviceScript::Build() {
  engine::GameObject* screen = W::Screen("DevicesScreen");
  auto* script = screen->AddComponent<DeviceScript>();

  engine::Button* back = W::Button("BackButton", {32, 32, 220, 96}, screen, "back-btn");
  back->onClick.AddListener([script] { script->BackToMenu(); });
  W::Label(W::Element("Title", {290, 32, 1000, 96}, screen), "devices-title", ShellLook::TITLE_TEXT,
           engine::Color::white(), engine::TextAnchor::MiddleLeft);

  // The auto-connect switch at the top right, with its label.
  W::Label(W::Element("AutoConnectLabel", {1200, 32, 480, 96}, screen), "auto-connect", ShellLook::BODY_TEXT,
           engine::Color::white(), engine::TextAnchor::MiddleRight);
  script->autoConnectToggle =
      W::Element("AutoConnectToggle", {1712, 32, 176, 96}, screen)->AddComponent<engine::Toggle>();
  script->autoConnectToggle->onValueChanged.AddListener([script](bool on) { script->ToggleAutoConnect(on); });

  // The list: players with their sensors, then the sensors of no player.
  engine::GameObject* card = W::Element("ListCard", {160, 160, 1600, 700}, screen);
  W::Card(card, engine::Color(1, 1, 1, 0.08f));
  script->DevicesContainer = W::Element("DevicesContainer", {0, 0, 1600, 700}, card);
  // The group, its panel and its device container start with no size; LayOutList sizes them on
  // each rebuild.
  script->unassignedGroup = W::Element("UnassignedSensors", {0, 0, 0, 0}, script->DevicesContainer);
  W::Card(W::Element("Panel", {0, 0, 0, 0}, script->unassignedGroup), DevicePairUiScript::PANEL);
  W::Label(W::Element("Title",
                      {16, 0, 2 * DevicePairUiScript::WIDTH_PER_DEVICE - 16, DevicePairUiScript::NAME_HEIGHT},
                      script->unassignedGroup),
           UNASSIGNED_KEY, ShellLook::BODY_TEXT, engine::Color::white(), engine::TextAnchor::MiddleLeft);
  script->unassignedDevices =
      W::Element("Devices", {0, DevicePairUiScript::NAME_HEIGHT, 0, 0}, script->unassignedGroup);
  script->unassignedGroup->SetActive(false);
  // UpdateDeviceList makes new rows through these two functions and adds none while they are
  // empty.
  script->deviceRowTemplate = [](engine::GameObject* parent) { return DeviceUIScript::Build(parent); };
  script->pairRowTemplate = [](engine::GameObject* parent) { return DevicePairUiScript::Build(parent); };

  engine::Button* refresh = W::Button("RefreshButton", {160, 900, 1000, 120}, screen, SEARCHING_KEY);
  refresh->onClick.AddListener([script] { script->OnRefreshBtn(); });
  script->refreshLabel = refresh->gameObject()->GetComponentInChildren<TextTranslator>();
  script->playbutton = W::Button("PlayButton", {1340, 888, 420, 144}, screen, "play-btn", true);
  script->playbutton->onClick.AddListener([script] { script->TryPlay(); });
  script->keyHint = W::KeyHint({160, 1032, 1100, 44}, screen);
  return script;
}

// Takes the state from the switch itself, not from the argument. Switching on also restarts the
// scan; switching off leaves the rows as they are.
void DeviceScript::ToggleAutoConnect(bool) {
  const bool on = autoConnectToggle ? autoConnectToggle->isOn() : false;
  if (DeviceManager::instance) DeviceManager::instance->SetAutoConnect(on);
  if (on) Refresh();
  OrvelAudioManager::Click();
}

// Only marks the list as changed; the rows are rebuilt in Update.
void DeviceScript::Refresh() {
  if (DeviceManager::instance) DeviceManager::instance->RestartScan();
  deviceListChanged = true;
}

void DeviceScript::OnRefreshBtn() {
  Refresh();
  OrvelAudioManager::Click();
}

void DeviceScript::TryPlay() {
  UIFuncs::TryPlay();
  OrvelAudioManager::Click();
}

void DeviceScript::BackToMenu() {
  if (TransitionManager::Instance)
    TransitionManager::Instance->RemoveAddition(std::string(TransitionManager::DEVICES_SCENE));
  OrvelAudioManager::Click();
}

void DeviceScript::Start() {
  self_ = std::make_shared<DeviceScript*>(this);
  DeviceManager* manager = DeviceManager::instance;
  if (manager) {
    // The manager keeps this callback after the screen has gone (until the next screen
    // registers): it reaches the screen only through the shared pointer the screen clears.
    std::weak_ptr<DeviceScript*> guard = self_;
    manager->SetDeviceListChangeCallback([guard](const DeviceManager::DeviceList&) {
      // Only a flag is set here, so several reports before the next Update cost one rebuild, and
      // no rows change in the middle of the manager's report.
      if (auto self = guard.lock(); self && *self) (*self)->deviceListChanged = true;
    });
  }
  // Whether the play button is visible is decided once, here; whether it can be pressed is brought
  // up to date in every Update.
  const bool difficultyChosen = !GameManager::difficulty.empty();
  if (playbutton) {
    playbutton->gameObject()->SetActive(difficultyChosen);
    playbutton->interactable = manager && manager->IsConnected();
  }
  // Set without notifying, since ToggleAutoConnect would otherwise play a click and could restart
  // the scan just from opening the screen.
  if (autoConnectToggle && manager) autoConnectToggle->SetIsOnWithoutNotify(manager->ShouldAutoConnect());
  W::ShowKeyHint(keyHint);
}

void DeviceScript::OnEnable() { deviceListChanged = true; }

// The list is rebuilt before the alert timer runs, so that a sensor reported since the last frame
// stops the timer in time. Without a device manager the rebuild returns early and leaves the flag
// set, so it is tried again on the next frame.
void DeviceScript::Update() {
  if (deviceListChanged) UpdateDeviceList();
  UpdateAlertTimer();
  const bool connected = DeviceManager::instance && DeviceManager::instance->IsConnected();
  if (playbutton) playbutton->interactable = connected;
  W::FollowEnabled(playbutton);
  // The scan button says what pressing it does: with every sensor in, it looks again.
  const char* scanKey = connected ? SEARCH_AGAIN_KEY : SEARCHING_KEY;
  if (refreshLabel && refreshLabel->key != scanKey) refreshLabel->SetKey(scanKey);
}

// The pointer is nulled before it is let go, so a callback that holds a lock on it finds null
// instead of a screen that has gone.
void DeviceScript::OnDestroy() {
  if (self_) *self_ = nullptr;
  self_.reset();
}

// Works in a fixed order: match the player rows, match the device rows, move each device row to
// its player or to the free group, then update the hints and place everything. Later steps read
// the parents and widths that earlier ones set.
void DeviceScript::UpdateDeviceList() {
  DeviceManager* manager = DeviceManager::instance;
  if (!manager || !DevicesContainer) return;
  const DeviceManager::DeviceList devices = manager->Devices();
  const auto& pairs = manager->DevicePairs();

  // Player rows: drop those whose player is gone, add one for each new player, in order. A kept
  // row is pointed at the live pair of its player (a pair removed and made again is a new one).
  std::erase_if(shownPairs, [&](DevicePairUiScript* row) {
    auto live =
        std::find_if(pairs.begin(), pairs.end(), [row](const auto& p) { return row->MatchingPair(*p); });
    if (live == pairs.end()) {
      // Destruction is deferred, so the row can still be among the container's children below; the
      // layout passes over it by its pending mark.
      engine::GameObject::Destroy(row->gameObject());
      return true;
    }
    row->SetPair(live->get());
    return false;
  });
  for (const auto& pair : pairs) {
    const bool shown = std::any_of(shownPairs.begin(), shownPairs.end(),
                                   [&](DevicePairUiScript* row) { return row->MatchingPair(*pair); });
    if (shown || !pairRowTemplate) continue;
    DevicePairUiScript* row = pairRowTemplate(DevicesContainer);
    // A row without a pair matches no player, so it would be dropped on the next rebuild.
    row->SetPair(pair.get());
    shownPairs.push_back(row);
  }

  // Device rows, matched by address.
  std::erase_if(shownDevices, [&](DeviceUIScript* row) {
    const bool kept =
        std::any_of(devices.begin(), devices.end(), [row](const auto& d) { return row->MatchDevice(*d); });
    if (!kept) engine::GameObject::Destroy(row->gameObject());
    return !kept;
  });
  for (const auto& device : devices) {
    const bool shown = std::any_of(shownDevices.begin(), shownDevices.end(),
                                   [&](DeviceUIScript* row) { return row->MatchDevice(*device); });
    if (shown || !deviceRowTemplate) continue;
    // The container is only a first parent; the loops below move the row to its player or to the
    // free group.
    DeviceUIScript* row = deviceRowTemplate(DevicesContainer);
    row->SetOrvelDevice(device);
    shownDevices.push_back(row);
  }

  // Gives null for a device that a pair holds but the device list lacks; such a device gets no
  // row.
  auto rowOf = [&](const std::shared_ptr<Device>& device) -> DeviceUIScript* {
    for (DeviceUIScript* row : shownDevices)
      if (row->MatchDevice(*device)) return row;
    return nullptr;
  };
  // Players first, each with its devices side by side.
  for (DevicePairUiScript* row : shownPairs) {
    // Putting each row last in turn leaves the children in the order of shownPairs, which
    // LayOutList follows.
    row->gameObject()->SetParent(DevicesContainer);
    row->gameObject()->SetAsLastSibling();
    DevicePair* pair = row->Pair();
    if (!pair) continue;
    // The first device is added before the second, which puts it on the left.
    if (pair->Device1())
      if (DeviceUIScript* deviceRow = rowOf(pair->Device1())) row->AddDeviceUIToPairUI(deviceRow);
    if (pair->Device2())
      if (DeviceUIScript* deviceRow = rowOf(pair->Device2())) row->AddDeviceUIToPairUI(deviceRow);
  }
  // Then the devices of no player, in their own panel.
  bool anyUnassigned = false;
  for (DeviceUIScript* row : shownDevices) {
    // Rows of devices with a player are left where the loop above put them.
    if (row->device()->Pair) continue;
    anyUnassigned = true;
    row->gameObject()->SetParent(unassignedDevices);
    row->gameObject()->SetAsLastSibling();
  }
  unassignedGroup->SetActive(anyUnassigned);
  // Last among the children, so that it is placed after the players.
  unassignedGroup->SetAsLastSibling();
  // Runs once all device rows have moved, because a sensor that has just left a player would
  // otherwise still hide that player's hint.
  for (DevicePairUiScript* row : shownPairs) row->ShowHintWhenEmpty();

  LayOutList();
  deviceListChanged = false;
  if (playbutton) playbutton->interactable = manager->IsConnected();
}

// Sizes the free sensors' group first, because the second pass needs its width and height to place
// it among the container's children. That pass follows child order and wraps at the right edge.
void DeviceScript::LayOutList() {
  constexpr float PADDING_X = 32.0f, PADDING_Y = 24.0f, GAP = 24.0f;
  // A player's row keeps room for its two sensors and its name, even while it has fewer.
  constexpr float PLAYER_WIDTH = 2.0f * DevicePairUiScript::WIDTH_PER_DEVICE;
  auto* box = DevicesContainer ? engine::RectTransform::Of(DevicesContainer) : nullptr;
  if (!box) return;
  const float right = box->rect.width - PADDING_X;
  // The free sensors' panel: its sensors side by side under its title, on as many lines as the
  // card's width needs, and at least as wide as a player's.
  if (auto* group = unassignedGroup ? engine::RectTransform::Of(unassignedGroup) : nullptr) {
    // In a list 1600 wide, right is 1568 and 1536 is left for sensors; a sensor width of 275 would
    // give 5 per line. At least one per line keeps the divisions below valid.
    const int perLine = std::max(1, static_cast<int>((right - PADDING_X) / DeviceUIScript::WIDTH));
    int count = 0;
    for (engine::GameObject* child : unassignedDevices->children()) {
      if (child->isDestroyPending() || !child->activeSelf()) continue;
      if (auto* rect = engine::RectTransform::Of(child)) {
        rect->rect.x = static_cast<float>(count % perLine) * DeviceUIScript::WIDTH;
        rect->rect.y = static_cast<float>(count / perLine) * DeviceUIScript::HEIGHT;
      }
      ++count;
    }
    // Rounds up: 8 sensors at 5 per line need (8 + 4) / 5 = 2 lines. No sensors still give one
    // line.
    const int lines = std::max(1, (count + perLine - 1) / perLine);
    const float width =
        std::max(PLAYER_WIDTH, static_cast<float>(std::min(count, perLine)) * DeviceUIScript::WIDTH);
    const float height = static_cast<float>(lines) * DeviceUIScript::HEIGHT;
    group->rect.width = width;
    group->rect.height = DevicePairUiScript::NAME_HEIGHT + height;
    engine::RectTransform::Of(unassignedDevices)->rect = {0, DevicePairUiScript::NAME_HEIGHT, width, height};
    engine::RectTransform::Of(unassignedGroup->FindChild("Panel"))->rect = {0, 0, width, group->rect.height};
  }
  float x = PADDING_X, y = PADDING_Y, lineHeight = 0.0f;
  bool lastWasPlayer = false;
  auto newLine = [&] {
    x = PADDING_X;
    y += lineHeight + GAP;
    lineHeight = 0.0f;
  };
  for (engine::GameObject* child : DevicesContainer->children()) {
    if (child->isDestroyPending() || !child->activeSelf()) continue;
    auto* rect = engine::RectTransform::Of(child);
    if (!rect) continue;
    const bool player = child->GetComponent<DevicePairUiScript>() != nullptr;
    // A player's own width is 0 or 275 while sensors are missing, but the panel drawn is 550 wide,
    // so at least that much is kept free.
    const float width = player ? std::max(rect->rect.width, PLAYER_WIDTH) : rect->rect.width;
    // Two players in a 1600 list start at x 32 and 606; a third would start at 1180 and end at
    // 1730, past 1568, so it wraps. The test on x keeps an item that is too wide from leaving an
    // empty line before it.
    if (x > PADDING_X && ((lastWasPlayer && !player) || x + width > right)) newLine();
    rect->rect.x = x;
    rect->rect.y = y;
    lineHeight = std::max(lineHeight, rect->rect.height);
    x += width + GAP;
    lastWasPlayer = player;
  }
}

// Runs until the first sensor row appears or the alert is raised; either one clears noDeviceYet,
// and only the alert's callback sets it again.
void DeviceScript::UpdateAlertTimer() {
  if (!noDeviceYet) return;
  if (!shownDevices.empty()) {
    noDeviceYet = false;
    return;
  }
  noDeviceYetTimer += engine::Time::unscaledDeltaTime();
  if (noDeviceYetTimer > NO_DEVICE_ALERT_SECONDS) {
    // Cleared before the alert is raised, so that the following frames don't raise it again.
    noDeviceYet = false;
    ShowNoDeviceAlert();
  }
}

void DeviceScript::ShowNoDeviceAlert() {
  const std::string message =
      TranslationManager::instance ? TranslationManager::instance->Translate("device-turn-on-alert") : "";
  if (!AlertBoxManager::Instance) {
    engine::Log::Warning("DeviceScript: no AlertBoxManager for the no-device alert");
    return;
  }
  // The alert may outlast the screen, so its callback holds only a weak pointer.
  std::weak_ptr<DeviceScript*> guard = self_;
  AlertBoxManager::Instance->CreateAlertBox(
      message,
      [guard] {
        auto self = guard.lock();
        if (!self || !*self) return;
        DeviceScript* screen = *self;
        // Starts another full wait of 10 seconds, but only if there is still no sensor row.
        if (screen->shownDevices.empty()) {
          screen->noDeviceYetTimer = 0.0f;
          screen->noDeviceYet = true;
        }
      },
      false);
}

}  // namespace OrvelConnect
