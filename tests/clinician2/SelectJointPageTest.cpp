/*
 * Checks the label rule for a joint and side, then builds the page and chooses joints through its
 * buttons. One click has to update the chosen joint and side, the label and the button colour
 * together, and a second click has to undo the first button's colour. The reset comes last, as it
 * works on the choice those clicks made.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/UiDriver.h"
#include "screens/clinician/SelectJointPage.h"

namespace OrvelConnect {
namespace {

// Neck and Back carry no side, even when one is passed, and a finger is labelled in the plural.
// Other counts as an ordinary side and joint, hence Other Other.
TEST(SelectJointPage, JointLabels) {
  const struct {
    Joints joint;
    Sides side;
    const char* label;
  } rows[] = {{Joints::Knee, Sides::Left, "Left Knee"},
              {Joints::Finger, Sides::Right, "Right Fingers"},
              {Joints::Neck, Sides::Other, "Neck"},
              {Joints::Back, Sides::Left, "Back"},
              {Joints::Shoulder, Sides::Right, "Right Shoulder"},
              {Joints::Other, Sides::Other, "Other Other"}};
  for (const auto& row : rows) EXPECT_EQ(SelectJointPage::GetJointName(row.joint, row.side), row.label);
}

TEST(SelectJointPage, ChoosingAButtonColoursItAloneAndShowsItsLabel) {
  engine::TestEngine engine;
  SelectJointPage* page = SelectJointPage::Build(engine::GameObject::Create("SelectJoint"));
  engine.RunFrames(1);
  std::set<std::string> names;
  for (SelectJointBtn* button : page->jointBtns)
    names.insert(SelectJointPage::GetJointName(button->joint, button->side));
  // Equal sizes mean that no two buttons share a label. As the neck's label leaves out the side,
  // there can be just one neck button.
  EXPECT_EQ(names.size(), page->jointBtns.size());
  for (const char* expected : {"Neck", "Back", "Left Knee", "Right Knee", "Left Fingers", "Right Ankle",
                               "Other Fingers", "Other Other"}) {
    EXPECT_TRUE(names.count(expected)) << expected;
  }

  auto find = [&](Joints joint, Sides side) -> SelectJointBtn* {
    for (SelectJointBtn* button : page->jointBtns)
      if (button->joint == joint && button->side == side) return button;
    return nullptr;
  };
  SelectJointBtn* knee = find(Joints::Knee, Sides::Left);
  // The neck button is held under Sides::Right, so the search must ask for that side although the
  // label does not show it.
  SelectJointBtn* neck = find(Joints::Neck, Sides::Right);
  ASSERT_TRUE(knee && neck);
  ASSERT_TRUE(engine::UiDriver::Click(knee->gameObject()));
  EXPECT_TRUE(page->isAnyJointSelected);
  EXPECT_EQ(page->selectedJoint, Joints::Knee);
  EXPECT_EQ(page->selectedSide, Sides::Left);
  EXPECT_EQ(page->selectedJointTxt->key, "Left Knee");
  EXPECT_EQ(knee->btnImage->color, page->activeJointBtnColor);

  ASSERT_TRUE(engine::UiDriver::Click(neck->gameObject()));
  EXPECT_EQ(neck->btnImage->color, page->activeJointBtnColor);
  EXPECT_EQ(knee->btnImage->color, page->jointBtnColor);
  EXPECT_EQ(page->selectedJointTxt->key, "Neck");

  // After a reset the flag, not the stored joint, tells whether anything is chosen.
  page->Reset();
  EXPECT_FALSE(page->isAnyJointSelected);
  EXPECT_EQ(neck->btnImage->color, page->jointBtnColor);
  EXPECT_EQ(page->selectedJoint, Joints::Neck);  // kept for going back
}

}  // namespace
}  // namespace OrvelConnect
