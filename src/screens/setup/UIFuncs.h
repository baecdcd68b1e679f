#pragma once
// The play gate: every request to play goes through here. It looks at the device manager's
// players and sends the user to the devices screen, the multiplayer choice, the positions
// screen or the game. Static only; main thread only.
#include <string_view>

namespace OrvelConnect {

class UIFuncs {
 public:
  static constexpr std::string_view MULTIPLAYER_SCENE = "4MultiPlayerScene";
  // How many players this installation is set up for (the configuration's "players", 1 or 2).
  // With 2, the hub's and the offline screen's play buttons ask for one or two players first.
  static inline int configuredPlayers = 1;
  static bool IsMultiplayer() { return configuredPlayers >= 2; }

  static void TryPlay();
  static void TryPlaySinglePlayer();
  static void TryPlayMultiPlayer();
  // Removes players from the last until one is left.
  static void MakeSinglePlayer();

  UIFuncs() = delete;

 private:
  static void Gate();
};

}  // namespace OrvelConnect
