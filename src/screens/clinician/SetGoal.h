#pragma once
// The hub's goal page of a new prescription: a daily time or repetition goal, the forgiveness and
// the goal's title. Reset to its defaults when a creation starts. Main thread only.
#include <string>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class SetGoal : public engine::Behaviour {
 public:
  bool timeBasedGoal = true;
  int timeGoal = 10;
  int repsGoal = 100;
  int forgiveness = 0;
  std::string goalTitle;

  void Reset() {
    timeBasedGoal = true;
    timeGoal = 10;
    repsGoal = 100;
    forgiveness = 0;
    goalTitle.clear();
  }
};

}  // namespace OrvelConnect
