/*
 * Checks scrolling and keyboard focus through the same static EventSystem calls that carry wheel,
 * pointer and key input. The scroll fixture lays out a long column of buttons and compares the
 * view's offset, the rows' places and the recorded clicks after each kind of input. The focus
 * fixture builds a form and follows the selected control as keys move through it. Both fixtures
 * reset the event system first and run a frame after building, before a test reads places or sends
 * input. The last test joins the two subjects by tabbing through rows in a scroll view.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/TestEngine.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiDriver.h"

namespace engine {
namespace {

using testing::MakeElement;
using testing::MakeRect;

// The sizes are in interface units. Rows start ROW + GAP = 120 apart, so five of them fit whole
// into the 600-unit view.
constexpr int ROWS = 30;
constexpr float ROW = 100, GAP = 20, VIEW_HEIGHT = 600;

// A column of ROWS buttons in a 600-unit viewport at (200, 200); each press is counted.
class ScrollViewTest : public ::testing::Test {
 public:
  void SetUp() override {
    EventSystem::Reset();
    view = MakeElement<ScrollRect>("view", {200, 200, 800, VIEW_HEIGHT});
    RectTransform* content = MakeRect("rows", {0, 0, 800, VIEW_HEIGHT}, view->gameObject());
    // The rows are all made at the same rect, and this column spaces them out. With fitContent the
    // content grows from the height of the view to that of the rows, which is what leaves
    // something to scroll.
    auto* column = content->gameObject()->AddComponent<VerticalLayoutGroup>();
    column->spacing = GAP;
    column->childControlCrossSize = true;
    column->fitContent = true;
    view->SetContent(content->gameObject());
    for (int i = 0; i < ROWS; ++i) {
      auto* row = MakeElement<Button>("row" + std::to_string(i), {0, 0, 800, ROW}, content->gameObject());
      // i is copied into the lambda, so each row reports its own number after the loop has moved
      // on.
      row->onClick.AddListener([this, i] { clicked.push_back(i); });
      rows.push_back(row);
    }
    engine.RunFrames(1);
  }
  // The rect is in world units and shifts with the scroll offset, so it must be asked for again
  // after scrolling.
  Rect Place(int i) const { return rows[static_cast<std::size_t>(i)]->rectTransform()->WorldRect(); }
  // A row counts as visible when its full height is inside the view, with half a unit of slack for
  // rounding. The last row needs that slack, since at the largest offset its lower edge meets the
  // view's.
  bool Visible(int i) const {
    const Rect r = Place(i), v = view->Viewport();
    return r.y >= v.y - 0.5f && r.yMax() <= v.yMax() + 0.5f;
  }

  TestEngine engine;
  ScrollRect* view = nullptr;
  std::vector<Button*> rows;
  std::vector<int> clicked;
};

TEST_F(ScrollViewTest, TheLastRowIsReachedAndPressedByWheelDragAndKeys) {
  // The rows take 30 * 100 + 29 * 20 = 3580 units, and the view shows 600, so the largest offset
  // is 2980.
  const float maxOffset = ROWS * ROW + (ROWS - 1) * GAP - VIEW_HEIGHT;
  struct Way {
    const char* name;
    std::function<void(ScrollViewTest&)> scroll;
  };
  // The repeat counts are upper bounds that have to cover 2980 units: 40 wheel steps or arrow
  // presses need about 75 units each, 10 page presses need 298. Going on past the end must leave
  // the offset at its maximum.
  const Way ways[] = {
      {"wheel",
       [](ScrollViewTest&) {
         for (int i = 0; i < 40; ++i) EventSystem::Wheel({600, 500}, -1);
       }},
      {"drag",
       [](ScrollViewTest& t) {
         // Finger strokes up the view, each starting on a row, as a person flicks through.
         for (int i = 0; i < 10 && t.view->MoreBelow(); ++i) {
           // At offset 0 this point is 540 units into the content, the middle of row 4. A stroke
           // moves 480 units, four whole row steps, so the next stroke starts in the middle of a
           // row as well. Seven strokes are enough for 2980 units.
           EventSystem::PointerDown({600, 740});
           for (float y = 740; y >= 260; y -= 40) EventSystem::PointerMove({600, y});
           EventSystem::PointerUp({600, 260});
         }
       }},
      {"keys", [](ScrollViewTest&) { EXPECT_TRUE(EventSystem::KeyDown(KeyCode::End)); }},
      {"page keys",
       [](ScrollViewTest&) {
         for (int i = 0; i < 10; ++i) EventSystem::KeyDown(KeyCode::PageDown);
       }},
      {"arrows",
       [](ScrollViewTest&) {
         for (int i = 0; i < 40; ++i) EventSystem::KeyDown(KeyCode::DownArrow);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // The ways share one view, so each starts again from the top with no clicks recorded.
    view->SetOffset(0);
    clicked.clear();
    EXPECT_TRUE(view->MoreBelow());
    EXPECT_FALSE(view->MoreAbove());
    // Below the viewport the last row is neither shown nor hit.
    EXPECT_FALSE(Visible(ROWS - 1));
    // The middle of the last row is far below the view here, so the click must miss even though
    // the button exists at that place.
    EXPECT_FALSE(UiDriver::ClickAt(Place(ROWS - 1).center()));
    way.scroll(*this);
    engine.RunFrames(1);
    EXPECT_FLOAT_EQ(view->offset(), maxOffset);
    EXPECT_TRUE(Visible(ROWS - 1));
    EXPECT_FALSE(view->MoreBelow());
    EXPECT_TRUE(view->MoreAbove());
    // Scrolling moved the view; it pressed nothing.
    EXPECT_TRUE(clicked.empty());
    // Asking for the place again gives the row's new position, now at the bottom of the view.
    EXPECT_TRUE(UiDriver::ClickAt(Place(ROWS - 1).center()));
    EXPECT_EQ(clicked, std::vector<int>{ROWS - 1});
    // Home and the wheel the other way go back to the top, and no further.
    EventSystem::KeyDown(KeyCode::Home);
    EXPECT_FLOAT_EQ(view->offset(), 0);
    EventSystem::Wheel({600, 500}, 3);
    EXPECT_FLOAT_EQ(view->offset(), 0);
  }
}

TEST_F(ScrollViewTest, ATapPressesTheRowAndAStrokeDoesNot) {
  struct Case {
    const char* name;
    float moveBy;
    bool clicks;
  };
  const Case cases[] = {
      {"still", 0, true},
      {"trembling finger", EventSystem::DRAG_THRESHOLD - 4, true},
      {"stroke", EventSystem::DRAG_THRESHOLD + 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->SetOffset(0);
    clicked.clear();
    const Vector2 at = Place(2).center();
    EventSystem::PointerDown(at);
    // Moving to a smaller y is a stroke upwards, which pulls later rows into view and so raises
    // the offset.
    EventSystem::PointerMove({at.x, at.y - c.moveBy});
    EventSystem::PointerUp({at.x, at.y - c.moveBy});
    EXPECT_EQ(clicked, c.clicks ? std::vector<int>{2} : std::vector<int>{});
    // Once the stroke passes the threshold the offset equals the whole distance moved; the part
    // below the threshold is not lost.
    EXPECT_FLOAT_EQ(view->offset(), c.clicks ? 0 : c.moveBy);
  }
}

TEST_F(ScrollViewTest, TheMarksMoveAPageAndADialogOverTheViewStopsTheWheel) {
  // MarkAt gives the direction a mark would scroll in, -1 for up, and 0 while there is nothing to
  // reach that way.
  EXPECT_EQ(view->MarkAt(view->MoreAboveMark().center()), 0);  // nothing above yet
  EXPECT_TRUE(EventSystem::PointerDown(view->MoreBelowMark().center()));
  EventSystem::PointerUp(view->MoreBelowMark().center());
  EXPECT_GT(view->offset(), VIEW_HEIGHT / 2);
  // The press on the mark was spent on scrolling, so no row behind it was clicked.
  EXPECT_TRUE(clicked.empty());
  EXPECT_EQ(view->MarkAt(view->MoreAboveMark().center()), -1);

  const float before = view->offset();
  // An image with no parent, made after the view, covers the screen and lies above it. The wheel
  // then reports that nothing used it, until the image is hidden again.
  auto* cover = MakeElement<Image>("cover", {0, 0, 1920, 1080});
  EXPECT_FALSE(EventSystem::Wheel({600, 500}, -1));
  EXPECT_FLOAT_EQ(view->offset(), before);
  cover->gameObject()->SetActive(false);
  EXPECT_TRUE(EventSystem::Wheel({600, 500}, -1));
  EXPECT_GT(view->offset(), before);
}

TEST_F(ScrollViewTest, RowsThatGoKeepTheViewInsideWhatIsLeft) {
  EventSystem::KeyDown(KeyCode::End);
  for (int i = 5; i < ROWS; ++i) rows[static_cast<std::size_t>(i)]->gameObject()->SetActive(false);
  engine.RunFrames(2);
  // Five rows are left, 5 * 100 + 4 * 20 = 580 units, which is less than the view. The offset of
  // 2980 must therefore fall back to 0, and End has nothing left to do.
  EXPECT_FLOAT_EQ(view->offset(), 0);
  EXPECT_FALSE(view->CanScroll());
  EXPECT_FALSE(EventSystem::KeyDown(KeyCode::End));
}

// One layer of controls, laid out like a form: a field, a toggle, a slider, a disabled button, a
// main button and a back button; and a second field.
class FocusTest : public ::testing::Test {
 public:
  void SetUp() override {
    EventSystem::Reset();
    MakeElement<Image>("ground", {0, 0, 1920, 1080});
    name = MakeElement<InputField>("name", {100, 100, 600, 96});
    email = MakeElement<InputField>("email", {100, 240, 600, 96});
    toggle = MakeElement<Toggle>("toggle", {100, 380, 200, 96});
    slider = MakeElement<Slider>("slider", {100, 520, 600, 64});
    // Whole numbers make an arrow key move the slider by 1, which the key test relies on.
    slider->wholeNumbers(true);
    slider->maxValue(10);
    off = MakeElement<Button>("off", {100, 640, 300, 96});
    off->interactable = false;
    main = MakeElement<Button>("main", {100, 780, 300, 96});
    main->onClick.AddListener([this] { pressed.push_back("main"); });
    back = MakeElement<Button>("back", {32, 32, 200, 64});
    // The cancel flag is what lets Escape press this button without it being selected.
    back->cancel = true;
    back->onClick.AddListener([this] { pressed.push_back("back"); });
    email->onSubmit.AddListener([this](const std::string& t) { pressed.push_back("submit " + t); });
    engine.RunFrames(1);
  }
  static std::vector<std::string> Names(const std::vector<Selectable*>& controls) {
    std::vector<std::string> names;
    for (Selectable* s : controls) names.push_back(s->gameObject()->name);
    return names;
  }
  // With nothing selected the name is empty, so a test can compare names without checking for
  // null.
  static std::string Selected() {
    return EventSystem::selected() ? EventSystem::selected()->gameObject()->name : "";
  }

  TestEngine engine;
  InputField *name = nullptr, *email = nullptr;
  Toggle* toggle = nullptr;
  Slider* slider = nullptr;
  Button *off = nullptr, *main = nullptr, *back = nullptr;
  std::vector<std::string> pressed;
};

TEST_F(FocusTest, TabVisitsEveryControlThatCanBePressedOnceAndShiftTabGoesBack) {
  // The order is that in which the controls were made, not their place on screen: "back" sits at
  // the top left and still comes last. "off" is missing because it is not interactable.
  const std::vector<std::string> order{"name", "email", "toggle", "slider", "main", "back"};
  EXPECT_EQ(Names(EventSystem::FocusOrder()), order);
  std::vector<std::string> visited;
  // One Tab more than there are controls shows the step from the last one round to the first.
  for (std::size_t i = 0; i < order.size() + 1; ++i) {
    EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Tab));
    visited.push_back(Selected());
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"name", "email", "toggle", "slider", "main", "back", "name"}));
  // A field Tab reaches is being edited, and gives the edit up to the next control.
  EXPECT_TRUE(name->isFocused());
  // The second argument stands for Shift. Going back from the first control leads round to the
  // last, and from there to "main".
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Tab, true));
  EXPECT_EQ(Selected(), "back");
  EXPECT_FALSE(name->isFocused());
  EventSystem::KeyDown(KeyCode::Tab, true);
  EXPECT_EQ(Selected(), "main");
}

TEST_F(FocusTest, EnterAndSpacePressTheFocusedControlAndEscapeTheBackButton) {
  EventSystem::Select(main);
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Return));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Space));
  EXPECT_EQ(pressed, (std::vector<std::string>{"main", "main"}));

  EventSystem::Select(toggle);
  // The test compares with the earlier state, so it holds whether the toggle starts on or off.
  const bool was = toggle->isOn();
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Space));
  EXPECT_NE(toggle->isOn(), was);

  EventSystem::Select(slider);
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::RightArrow));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::RightArrow));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::LeftArrow));
  // Two steps right and one left from 0 give 1.
  EXPECT_FLOAT_EQ(slider->value(), 1);

  // Typed into the field Tab reached, Enter submits it.
  EventSystem::Select(email);
  EXPECT_TRUE(EventSystem::TypeText("ada"));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Return));
  // Enter in a field sends its text to onSubmit; pressing a button would have left "main" or
  // "back" as the last entry.
  EXPECT_EQ(pressed.back(), "submit ada");
  EXPECT_FALSE(email->isFocused());

  pressed.clear();
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Escape));
  EXPECT_EQ(pressed, std::vector<std::string>{"back"});
  back->interactable = false;
  // The disabled back button cannot be pressed and no other control has the cancel flag, so the
  // key goes unused.
  EXPECT_FALSE(EventSystem::KeyDown(KeyCode::Escape));
}

TEST_F(FocusTest, TheRingShowsAfterKeysUntilThePointerIsUsed) {
  EXPECT_FALSE(EventSystem::focusVisible());
  // A click selects the control just as Tab does, but without showing the ring.
  UiDriver::ClickAt(main->rectTransform()->WorldRect().center());
  EXPECT_EQ(Selected(), "main");
  EXPECT_FALSE(EventSystem::focusVisible());
  // Tab goes on from the control the pointer pressed.
  EventSystem::KeyDown(KeyCode::Tab);
  EXPECT_EQ(Selected(), "back");
  EXPECT_TRUE(EventSystem::focusVisible());
  // This point holds no control, so pressing bare ground is enough to hide the ring.
  EventSystem::PointerDown({1500, 900});
  EventSystem::PointerUp({1500, 900});
  EXPECT_FALSE(EventSystem::focusVisible());
}

TEST_F(FocusTest, ADialogOverTheScreenKeepsTheFocusInsideIt) {
  GameObject* dialog = MakeRect("dialog", {0, 0, 1920, 1080})->gameObject();
  // The half-transparent image spans the screen, and the controls beneath it drop out of the focus
  // order while it is shown.
  dialog->AddComponent<Image>()->color = Color(0, 0, 0, 0.5f);
  auto* keep = MakeElement<Button>("keep", {700, 600, 300, 96}, dialog);
  keep->cancel = true;
  keep->onClick.AddListener([this] { pressed.push_back("keep"); });
  MakeElement<Button>("delete", {1100, 600, 300, 96}, dialog);
  engine.RunFrames(1);
  EXPECT_EQ(Names(EventSystem::FocusOrder()), (std::vector<std::string>{"keep", "delete"}));
  EventSystem::KeyDown(KeyCode::Escape);
  // Both "keep" and the form's "back" have the cancel flag, and Escape goes to the one in the
  // dialog on top.
  EXPECT_EQ(pressed, std::vector<std::string>{"keep"});
  dialog->SetActive(false);
  // Hiding the dialog brings back the form's six controls, "off" still not among them.
  EXPECT_EQ(EventSystem::FocusOrder().size(), 6u);
}

TEST_F(FocusTest, TabBringsARowOfAScrollViewIntoSight) {
  GameObject* ground = GameObject::Find("ground");
  ground->SetActive(false);
  // The form's controls are hidden so that the rows alone can take the focus. "off" is not in this
  // list and stays shown, but it does not count, as the six expected below confirm.
  for (Selectable* s : EventSystem::FocusOrder()) s->gameObject()->SetActive(false);
  auto* view = MakeElement<ScrollRect>("view", {200, 200, 800, 300});
  RectTransform* content = MakeRect("rows", {0, 0, 800, 300}, view->gameObject());
  view->SetContent(content->gameObject());
  for (int i = 0; i < 6; ++i)
    MakeElement<Button>("row" + std::to_string(i), {0, static_cast<float>(i) * 120, 800, 100},
                        content->gameObject());
  engine.RunFrames(1);
  ASSERT_EQ(EventSystem::FocusOrder().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EventSystem::KeyDown(KeyCode::Tab);
    const Rect r = EventSystem::selected()->rectTransform()->WorldRect();
    // The view spans 200 to 500, so after each Tab the selected row must have been scrolled fully
    // inside it, give or take half a unit.
    EXPECT_GE(r.y, 200 - 0.5f) << i;
    EXPECT_LE(r.yMax(), 500 + 0.5f) << i;
  }
  // Row 5 ends at 5 * 120 + 100 = 700 in the content. Showing it whole in a 300-unit view takes an
  // offset of 400, which is the end of the scroll range.
  EXPECT_FLOAT_EQ(view->offset(), view->maxOffset());
}

}  // namespace
}  // namespace engine
