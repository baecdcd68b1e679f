#pragma once
// The joint page's controls: a grid with a button for every joint and side of the catalogue,
// the label of the chosen joint, and the next button that hands the choice to the hub.
// Main thread only.
#include <string>
#include <vector>

#include "data/Enumerations.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/ui/UiTypes.h"
#include "screens/clinician/SelectJointBtn.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

class SelectJointPage : public engine::Behaviour {
 public:
  TextTranslator* selectedJointTxt = nullptr;
  bool isAnyJointSelected = false;
  std::vector<SelectJointBtn*> jointBtns;
  engine::Color jointBtnColor = engine::Color::FromRgba32(206, 214, 212);
  engine::Color activeJointBtnColor = engine::Color::FromRgba32(240, 138, 36);
  Joints selectedJoint = Joints::Shoulder;
  Sides selectedSide = Sides::Left;

  // The label of a joint and side: "Left Knee", "Right Fingers", "Neck".
  static std::string GetJointName(Joints joint, Sides side);
  static SelectJointPage* Build(engine::GameObject* page);
  static SelectJointPage* Of(const engine::GameObject* page);

  void Reset();
  void OnSelectJoint(Joints joint, Sides side);
  // With a joint chosen, the hub's OnJointSelect; otherwise the "select-joint-alert" alert.
  void OnNext();
};

}  // namespace OrvelConnect
