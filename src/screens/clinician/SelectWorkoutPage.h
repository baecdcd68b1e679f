#pragma once
// The workout page's tiles: one per workout of the account manager's catalogue, made once for
// the life of the scene on the first visit that finds the catalogue. Main thread only.
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "screens/clinician/WorkoutGalleryItem.h"

namespace OrvelConnect {

class SelectWorkoutPage : public engine::Behaviour {
 public:
  WorkoutGalleryItem* itemInstance = nullptr;
  engine::GameObject* itemsContainer = nullptr;
  bool hasPrepared = false;

  static SelectWorkoutPage* Build(engine::GameObject* page);
  static SelectWorkoutPage* Of(const engine::GameObject* page);

  void Prepare();
  void OnEnable() override { Prepare(); }
};

}  // namespace OrvelConnect
