/*
 * Builds a player's row and keeps its name, width and hint in step with the pair it is given. The
 * row is filled from outside: SetPair comes first, then the device rows are added, and
 * ShowHintWhenEmpty comes last because it counts the rows present.
 */
#include "screens/setup/DevicePairUiScript.h"

#include "engine/ui/LayoutGroup.h"
#include "screens/setup/DeviceUIScript.h"
#include "screens/setup/SetupWidgets.h"

namespace OrvelConnect {

using W = SetupWidgets;

DevicePairUiScript* DevicePairUiScript::Build(engine::GameObject* parent) {
  engine::GameObject* row = W::Element("PairRow", {0, 0, 0, NAME_HEIGHT + DeviceUIScript::HEIGHT}, parent);
  auto* script = row->AddComponent<DevicePairUiScript>();
  // The panel keeps room for both sensors whatever the row holds, so that what is drawn on it
  // is plainly this player's.
  W::Card(W::Element("Panel", {0, 0, 2 * WIDTH_PER_DEVICE, NAME_HEIGHT + DeviceUIScript::HEIGHT}, row),
          PANEL);
  script->pairName =
      W::Label(W::Element("PlayerName", {16, 0, 2 * WIDTH_PER_DEVICE - 16, NAME_HEIGHT}, row), "",
               ShellLook::BODY_TEXT, engine::Color::white(), engine::TextAnchor::MiddleLeft);
  script->DevicesContainer =
      W::Element("Devices", {0, NAME_HEIGHT, 2 * WIDTH_PER_DEVICE, DeviceUIScript::HEIGHT}, row);
  script->DevicesContainer->AddComponent<engine::HorizontalLayoutGroup>();
  script->emptyHint =
      W::Element("NoSensorHint", {16, NAME_HEIGHT, 2 * WIDTH_PER_DEVICE - 32, DeviceUIScript::HEIGHT}, row);
  W::Label(script->emptyHint, NO_SENSOR_KEY, 32, engine::Color(1, 1, 1, 0.85f),
           engine::TextAnchor::MiddleLeft);
  return script;
}

// Copies the name so that later matching need not read the pair. A null pair clears the copy but
// leaves the label's text.
void DevicePairUiScript::SetPair(DevicePair* pair) {
  pair_ = pair;
  playerName_ = pair ? pair->PlayerName() : std::string();
  // Player names are keys of their own ("Player1"); an untranslated one shows as it is.
  if (pair_ && pairName) pairName->SetKey(pair_->PlayerName(), true);
}

// Tests the stored pointer only for null and never follows it, so the match also works after the
// old pair has gone.
bool DevicePairUiScript::MatchingPair(const DevicePair& other) const {
  return pair_ && playerName_ == other.PlayerName();
}

// Each row is put last, so the order of the calls is the order on screen.
void DevicePairUiScript::AddDeviceUIToPairUI(DeviceUIScript* deviceUi) {
  if (!deviceUi || !DevicesContainer) return;
  engine::GameObject* row = deviceUi->gameObject();
  row->SetParent(DevicesContainer);
  row->SetAsLastSibling();
  ResizeUI();
}

void DevicePairUiScript::ShowHintWhenEmpty() {
  ResizeUI();
  if (!emptyHint || !DevicesContainer) return;
  bool empty = true;
  // Children waiting to be destroyed are still in the list and must not count as sensors.
  for (const engine::GameObject* child : DevicesContainer->children())
    if (!child->isDestroyPending() && child->activeSelf()) empty = false;
  if (emptyHint->activeSelf() != empty) emptyHint->SetActive(empty);
}

engine::RectTransform* DevicePairUiScript::RowRect() {
  if (!rowRect_) rowRect_ = engine::RectTransform::Of(gameObject());
  return rowRect_;
}

// Counts the pair's devices, not the child rows: none gives 0, one 275, two 550. The panel is an
// element of its own and stays 550 wide.
void DevicePairUiScript::ResizeUI() {
  int devices = 0;
  if (pair_) devices = (pair_->Device1() ? 1 : 0) + (pair_->Device2() ? 1 : 0);
  if (auto* rect = RowRect()) rect->rect.width = WIDTH_PER_DEVICE * static_cast<float>(devices);
}

}  // namespace OrvelConnect
