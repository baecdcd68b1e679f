#pragma once
// The hub's joint page of a new prescription. The hub resets it when a creation starts; the
// chosen joint and side stay as they were (going back shows the page as it was left).
// Main thread only.
#include "data/Enumerations.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class SelectJoint : public engine::Behaviour {
 public:
  Joints selectedJoint = Joints::Shoulder;
  Sides selectedSide = Sides::Left;
  bool isAnyJointSelected = false;

  void Reset() { isAnyJointSelected = false; }
};

}  // namespace OrvelConnect
