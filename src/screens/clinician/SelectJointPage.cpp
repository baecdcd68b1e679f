/*
 * Lays out the joint buttons and keeps the tapped joint and side until the next button passes them
 * on. Build gives each SelectJointBtn its joint, its side and a pointer back to the page. A choice
 * arrives through OnSelectJoint, which stores the pair and updates the label; OnNext then hands
 * the pair to PrscUIController, or raises an alert when nothing is chosen. The flag
 * isAnyJointSelected links them: Reset clears it, OnSelectJoint sets it and OnNext tests it.
 */
#include "screens/clinician/SelectJointPage.h"

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "screens/clinician/PrscUIController.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

// The result serves as translation key for the button and the chosen label, and as the button
// object's name, so rewording it here also changes the keys that are looked up. Neck and Back
// ignore the side they are given.
std::string SelectJointPage::GetJointName(Joints joint, Sides side) {
  std::string name;
  if (joint != Joints::Neck && joint != Joints::Back) name = ToString(side) + " ";
  name += ToString(joint);
  if (joint == Joints::Finger) name += "s";
  return name;
}

SelectJointPage* SelectJointPage::Of(const engine::GameObject* page) {
  if (!page) return nullptr;
  auto found = page->GetComponentsInChildren<SelectJointPage>(true);
  return found.empty() ? nullptr : found.front();
}

SelectJointPage* SelectJointPage::Build(engine::GameObject* page) {
  engine::GameObject* root = SetupWidgets::Element("SelectJointContents", {0, 0, 1500, 860}, page);
  SetupWidgets::Card(root);
  auto* view = root->AddComponent<SelectJointPage>();
  SetupWidgets::Label(SetupWidgets::Element("description", {40, 0, 1400, 56}, root), "select-joint-desc", 32,
                      ShellLook::QUIET);
  // A button for every joint and side the exercise catalogue has: the limb joints in a left and
  // a right column, one row each; the neck and the back (whose exercises the catalogue keeps
  // under the right side; their labels carry no side), the grip of the whole hand and the other
  // movements in a third column. Rows 68 high (44 px at 1280 x 720) with 24 between them.
  const Joints limbs[] = {Joints::Shoulder, Joints::Elbow, Joints::Wrist, Joints::Finger,
                          Joints::Hip,      Joints::Knee,  Joints::Ankle};
  struct Place {
    Joints joint;
    Sides side;
    float x, y;
  };
  // The seventh limb row starts at 72 + 6 * 92 = 624 and ends at 692, which leaves the strip from
  // 764 down for the chosen label and the next button. Another limb row would end at 784 and run
  // into them.
  constexpr float LEFT_COLUMN = 40, RIGHT_COLUMN = 500, BODY_COLUMN = 960, TOP = 72, ROW_PITCH = 92;
  std::vector<Place> places;
  float y = TOP;
  for (Joints joint : limbs) {
    places.push_back({joint, Sides::Left, LEFT_COLUMN, y});
    places.push_back({joint, Sides::Right, RIGHT_COLUMN, y});
    y += ROW_PITCH;
  }
  const std::pair<Joints, Sides> body[] = {{Joints::Neck, Sides::Right},
                                           {Joints::Back, Sides::Right},
                                           {Joints::Finger, Sides::Other},
                                           {Joints::Other, Sides::Other}};
  y = TOP;
  for (const auto& [joint, side] : body) {
    places.push_back({joint, side, BODY_COLUMN, y});
    y += ROW_PITCH;
  }
  for (const Place& place : places) {
    const std::string name = GetJointName(place.joint, place.side);
    engine::GameObject* object = SetupWidgets::Element(name, {place.x, place.y, 420, 68}, root);
    auto* button = object->AddComponent<SelectJointBtn>();
    button->btnImage = SetupWidgets::Card(object, view->jointBtnColor);
    button->parent = view;
    button->joint = place.joint;
    button->side = place.side;
    SetupWidgets::Label(object, "", 32)->SetKey(name, true);
    object->AddComponent<engine::Button>()->onClick.AddListener([button] { button->OnClick(); });
    view->jointBtns.push_back(button);
  }
  engine::GameObject* chosen = SetupWidgets::Element("selectedJointTxt", {40, 764, 1000, 96}, root);
  view->selectedJointTxt =
      SetupWidgets::Label(chosen, "", 36, ShellLook::INK, engine::TextAnchor::MiddleLeft);
  engine::Button* next = SetupWidgets::Button("next", {1160, 764, 300, 96}, root, "next-btn", true);
  next->onClick.AddListener([view] { view->OnNext(); });
  return view;
}

// The stored joint and side keep their old values; clearing the flag is what stops OnNext from
// using them. The key is emptied along with the text so that the label holds no earlier choice.
void SelectJointPage::Reset() {
  if (selectedJointTxt) {
    selectedJointTxt->key.clear();
    selectedJointTxt->Clean();
  }
  isAnyJointSelected = false;
  for (SelectJointBtn* button : jointBtns) button->ResetColor();
}

void SelectJointPage::OnSelectJoint(Joints joint, Sides side) {
  // Every button is reset, the tapped one included, and none is highlighted here. A highlight for
  // the chosen button therefore has to be applied after this call.
  for (SelectJointBtn* button : jointBtns) button->ResetColor();
  selectedJointTxt->SetKey(GetJointName(joint, side), true);
  isAnyJointSelected = true;
  selectedJoint = joint;
  selectedSide = side;
  OrvelAudioManager::Click();
}

void SelectJointPage::OnNext() {
  // The flag is tested because selectedJoint cannot tell: it starts as Shoulder, which is also a
  // real choice.
  if (!isAnyJointSelected) {
    if (AlertBoxManager::Instance) {
      AlertBoxManager::Instance->CreateAlertBox(
          TranslationManager::instance ? TranslationManager::instance->Translate("select-joint-alert", true)
                                       : std::string("select-joint-alert"),
          true);
    }
    return;
  }
  if (PrscUIController::instance) PrscUIController::instance->OnJointSelect(selectedJoint, selectedSide);
}

}  // namespace OrvelConnect
