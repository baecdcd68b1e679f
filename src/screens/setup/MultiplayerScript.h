#pragma once
// The choice between one player and two, shown on top of the screen that asked to play. Holds
// no state; every button goes back through the play gate. Main thread only.
#include "engine/Behaviour.h"

namespace OrvelConnect {

class MultiplayerScript : public engine::Behaviour {
 public:
  static MultiplayerScript* Build();

  void SinglePlayer();
  void TwoPlayer();
  void Back();
};

}  // namespace OrvelConnect
