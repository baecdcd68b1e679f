/*
 * Passes a click on to the joint page, then paints its own picture as the chosen one.
 */
#include "screens/clinician/SelectJointBtn.h"

#include "screens/clinician/SelectJointPage.h"

namespace OrvelConnect {

void SelectJointBtn::OnClick() {
  if (!parent) return;
  parent->OnSelectJoint(joint, side);
  // Comes after OnSelectJoint, which resets every button's colour.
  if (btnImage) btnImage->color = parent->activeJointBtnColor;
}

void SelectJointBtn::ResetColor() {
  if (btnImage && parent) btnImage->color = parent->jointBtnColor;
}

}  // namespace OrvelConnect
