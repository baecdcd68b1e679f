#pragma once
// One player row of the devices screen: the player's name over the rows of the player's
// devices, side by side, on a faint panel with room for two. Owned by the devices screen; the pair belongs to
// the device manager. Main thread only.
#include <string>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/RectTransform.h"
#include "motion/DevicePair.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class DeviceUIScript;

class DevicePairUiScript : public engine::Behaviour {
 public:
  // Width given to each of the pair's devices.
  static constexpr float WIDTH_PER_DEVICE = 275.0f;
  static constexpr float NAME_HEIGHT = 56.0f;
  // The faint panel behind a group of sensors (a player's, or those of no player).
  static constexpr engine::Color PANEL = engine::Color(1, 1, 1, 0.08f);

  static DevicePairUiScript* Build(engine::GameObject* parent);

  TextTranslator* pairName = nullptr;
  engine::GameObject* DevicesContainer = nullptr;
  // Where the sensors go, while the player has none: what to do to get one.
  engine::GameObject* emptyHint = nullptr;
  static constexpr const char* NO_SENSOR_KEY = "player-no-sensor";

  // The pair belongs to the device manager and goes when its player is removed: rows are matched
  // by the player's name kept here, and the screen points kept rows at the live pair again on
  // every rebuild, before anything reads it.
  DevicePair* Pair() const { return pair_; }
  void SetPair(DevicePair* pair);
  bool MatchingPair(const DevicePair& other) const;
  const std::string& playerName() const { return playerName_; }
  void AddDeviceUIToPairUI(DeviceUIScript* deviceUi);
  // 275 units for each device the pair holds.
  void ResizeUI();
  // Sizes the row for the pair's devices and shows the hint while no sensor row stands in the
  // player's panel.
  void ShowHintWhenEmpty();
  // The row's layout rectangle, found on first use.
  engine::RectTransform* RowRect();

 private:
  DevicePair* pair_ = nullptr;
  std::string playerName_;
  engine::RectTransform* rowRect_ = nullptr;
};

}  // namespace OrvelConnect
