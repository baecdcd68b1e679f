#pragma once
// The hub's movement page of a new prescription: the exercises of the chosen joint and side, or
// of the chosen workout, and the one selected. Main thread only.
#include <string>
#include <vector>

#include "data/Enumerations.h"
#include "data/Exercise.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class SelectMovement : public engine::Behaviour {
 public:
  std::vector<Exercise> exercises;
  std::string selectedExc;

  void Reset();
  // The catalogue's exercises of that joint and side, in catalogue order.
  void Setup(Joints joint, Sides side);
  void Setup(std::vector<Exercise> excList);
};

}  // namespace OrvelConnect
