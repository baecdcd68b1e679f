#pragma once
// The hub's workout page of a new prescription: prepared from the account manager's workout
// catalogue each time it is entered. Main thread only.
#include <string>
#include <vector>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class SelectWorkout : public engine::Behaviour {
 public:
  // Keys of the workouts offered, in catalogue order.
  std::vector<std::string> workoutIds;

  void Prepare();
};

}  // namespace OrvelConnect
