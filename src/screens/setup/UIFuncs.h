#pragma once
// The play gate: every request to play goes through here. It looks at the device manager's
// players and sends the user to the devices screen, the multiplayer choice, the positions
// screen or the game. Static only; main thread only.
#include <string_view>

namespace OrvelConnect {

class UIFuncs {
 public:
  static constexpr std::string_view MULTIPLAYER_SCENE = "4MultiPlayerScene";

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
