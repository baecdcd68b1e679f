#pragma once
// One joint button of the joint page: carries its joint and side; its picture's colour shows
// whether it is the chosen one. Main thread only.
#include "data/Enumerations.h"
#include "engine/Behaviour.h"
#include "engine/ui/Image.h"

namespace OrvelConnect {

class SelectJointPage;

class SelectJointBtn : public engine::Behaviour {
 public:
  engine::Image* btnImage = nullptr;
  SelectJointPage* parent = nullptr;
  Joints joint = Joints::Shoulder;
  Sides side = Sides::Left;

  void OnClick();
  void ResetColor();
};

}  // namespace OrvelConnect
