#pragma once
// The recorder of one play session of the game scene: the session being recorded, if any.
// Not kept across scene changes; one instance per game scene. Main thread only.
#include <memory>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class PlaySession;

class GameManager : public engine::Behaviour {
 public:
  static GameManager* instance;

  ~GameManager() override;
  void Awake() override;
  void OnDestroy() override;

  // Absent outside a recorded round.
  std::shared_ptr<PlaySession> session;

 private:
  void Release();
};

}  // namespace OrvelConnect
