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
  // The neck and the back in the first row, then a row per limb joint with its left and right
  // side; rows 64 high with 24 between them.
  const Joints limbs[] = {Joints::Shoulder, Joints::Elbow, Joints::Wrist, Joints::Finger,
                          Joints::Hip,      Joints::Knee,  Joints::Ankle};
  struct Place {
    Joints joint;
    Sides side;
    float x, y;
  };
  constexpr float LEFT_COLUMN = 200, RIGHT_COLUMN = 740, ROW_PITCH = 88;
  std::vector<Place> places = {{Joints::Neck, Sides::Other, LEFT_COLUMN, 72},
                               {Joints::Back, Sides::Other, RIGHT_COLUMN, 72}};
  float y = 72 + ROW_PITCH;
  for (Joints joint : limbs) {
    places.push_back({joint, Sides::Left, LEFT_COLUMN, y});
    places.push_back({joint, Sides::Right, RIGHT_COLUMN, y});
    y += ROW_PITCH;
  }
  for (const Place& place : places) {
    const std::string name = GetJointName(place.joint, place.side);
    engine::GameObject* object = SetupWidgets::Element(name, {place.x, place.y, 380, 64}, root);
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
  view->selectedJointTxt = SetupWidgets::Label(chosen, "", 36, ShellLook::INK, engine::TextAnchor::MiddleLeft);
  engine::Button* next = SetupWidgets::Button("next", {1160, 764, 300, 96}, root, "next-btn", true);
  next->onClick.AddListener([view] { view->OnNext(); });
  return view;
}

void SelectJointPage::Reset() {
  if (selectedJointTxt) {
    selectedJointTxt->key.clear();
    selectedJointTxt->Clean();
  }
  isAnyJointSelected = false;
  for (SelectJointBtn* button : jointBtns) button->ResetColor();
}

void SelectJointPage::OnSelectJoint(Joints joint, Sides side) {
  for (SelectJointBtn* button : jointBtns) button->ResetColor();
  selectedJointTxt->SetKey(GetJointName(joint, side), true);
  isAnyJointSelected = true;
  selectedJoint = joint;
  selectedSide = side;
  OrvelAudioManager::Click();
}

void SelectJointPage::OnNext() {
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
