/*
 * Drives buttons, toggles, sliders and input fields the way a user would and checks both their
 * values and the callbacks they send. UiDriver acts on a given object or point and reports whether
 * a control responded, while EventSystem takes raw pointer, key and text input. Listeners write
 * into local variables, which shows how often and in what order they ran. The last tests cover
 * input that spans frames and the choice of the control under the pointer when several overlap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiDriver.h"

namespace engine {
namespace {

using testing::MakeElement;

class ControlsTest : public ::testing::Test {
 protected:
  // EventSystem is used through static calls, so focus or a press left by one test could otherwise
  // reach the next.
  void SetUp() override { EventSystem::Reset(); }
  TestEngine engine;
};

// Each case after the first switches off one condition, so a failure points to the check that was
// missed. A hidden parent counts as much as a hidden button.
TEST_F(ControlsTest, ButtonRunsHandlersInOrderOnlyWhenItCanBePressed) {
  struct Case {
    const char* name;
    bool interactable, enabled, parentActive, selfActive, responds;
  };
  const Case cases[] = {
      {"normal", true, true, true, true, true},
      {"not interactable", false, true, true, true, false},
      {"component disabled", true, false, true, true, false},
      {"parent hidden", true, true, false, true, false},
      {"object hidden", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    GameObject* panel = GameObject::Create(std::string("panel ") + c.name);
    Button* button = MakeElement<Button>("button", {10, 10, 200, 100}, panel);
    std::vector<int> calls;
    button->onClick.AddListener([&] { calls.push_back(1); });
    button->onClick.AddListener([&] { calls.push_back(2); });
    button->interactable = c.interactable;
    button->enabled(c.enabled);
    panel->SetActive(c.parentActive);
    button->gameObject()->SetActive(c.selfActive);
    EXPECT_EQ(UiDriver::Click(button->gameObject()), c.responds) << c.name;
    // The values 1 and 2 show that listeners run in the order they were added, and an empty list
    // shows that a refused click ran neither.
    EXPECT_EQ(calls, c.responds ? std::vector<int>({1, 2}) : std::vector<int>{}) << c.name;
  }
}

TEST_F(ControlsTest, ListenerRemovedWhileClickRunsStillRunsThisTime) {
  Button* button = MakeElement<Button>("button", {0, 0, 100, 100});
  int second = 0, id = 0;
  // id is captured by reference because it gets its value when the second listener is added, after
  // this lambda is made. The second click calls RemoveListener with an id that is already gone,
  // which must do no harm.
  button->onClick.AddListener([&] { button->onClick.RemoveListener(id); });
  id = button->onClick.AddListener([&] { ++second; });
  UiDriver::Click(button->gameObject());
  UiDriver::Click(button->gameObject());
  // The first click still runs the second listener, the second click does not, so the count is 1
  // and not 0 or 2.
  EXPECT_EQ(second, 1);
}

TEST_F(ControlsTest, ToggleFlipsOnClickAndTellsOnlyChanges) {
  Toggle* toggle = MakeElement<Toggle>("autoConnectToggle", {0, 0, 96, 96});
  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
  toggle->isOn(true);  // already on: no change
  UiDriver::Click(toggle->gameObject());
  // This turns the toggle on again without telling the listener, so the next line is a real change
  // to off. That is why the listener sees false twice in a row with no true between.
  toggle->SetIsOnWithoutNotify(true);
  toggle->isOn(false);
  toggle->interactable = false;
  EXPECT_FALSE(UiDriver::Click(toggle->gameObject()));
  EXPECT_EQ(seen, (std::vector<bool>{false, false}));
  EXPECT_FALSE(toggle->isOn());
}

TEST_F(ControlsTest, SliderKeepsItsValueInRange) {
  Slider* slider = MakeElement<Slider>("slider", {100, 500, 1000, 40});
  // The range is set before the listener is added, so the recorded values come from the cases
  // alone.
  slider->minValue(-1);
  slider->maxValue(1);
  std::vector<float> seen;
  slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  struct Case {
    float set, expected;
  };
  const Case cases[] = {{0.5f, 0.5f}, {2.0f, 1.0f}, {-3.0f, -1.0f}, {-1.0f, -1.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    slider->value(c.set);
    EXPECT_FLOAT_EQ(slider->value(), c.expected) << c.set;
  }
  // -1 twice in a row is one change.
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f, -1.0f, 0.0f}));
  // Zero lies halfway between -1 and 1, hence 0.5.
  EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.5f);
  // Lowering the maximum below the current value of 0 pulls the value down with it.
  slider->maxValue(-0.5f);
  EXPECT_FLOAT_EQ(slider->value(), -0.5f);
  slider->maxValue(10);
  slider->wholeNumbers(true);
  // With whole numbers on, 3.4 is rounded to 3; the range is now -1 to 10, so no limit plays a
  // part.
  slider->value(3.4f);
  EXPECT_FLOAT_EQ(slider->value(), 3.0f);
}

TEST_F(ControlsTest, DraggingMovesAnInteractableSliderOnly) {
  Slider* slider = MakeElement<Slider>("slider", {100, 500, 1000, 40});
  slider->minValue(-1);
  slider->maxValue(1);
  // The second argument is a slider value, not a share of the track: half of the track would give
  // 0 here.
  EXPECT_TRUE(UiDriver::DragSlider(slider->gameObject(), 0.5f));
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  // A press on the slider moves the value to the pointer: three quarters along is 0.5.
  EXPECT_FLOAT_EQ(slider->ValueAt({850, 520}), 0.5f);
  // A point left of the track is held to the minimum. In the line above, (850 - 100) / 1000 = 0.75
  // of the track, and -1 + 0.75 * 2 = 0.5.
  EXPECT_FLOAT_EQ(slider->ValueAt({0, 520}), -1.0f);
  // The press at the left end gives -1 and the move to x = 600, half of the track, gives 0. The y
  // of 520 is the middle of the 40-unit height.
  EventSystem::PointerDown({100, 520});
  EventSystem::PointerMove({600, 520});
  EventSystem::PointerUp({600, 520});
  EXPECT_FLOAT_EQ(slider->value(), 0.0f);
  slider->interactable = false;
  EXPECT_FALSE(UiDriver::DragSlider(slider->gameObject(), 1.0f));
  EXPECT_FLOAT_EQ(slider->value(), 0.0f);
  slider->value(1.0f);  // screens still set it
  EXPECT_FLOAT_EQ(slider->value(), 1.0f);
}

TEST_F(ControlsTest, InputFieldAcceptsWhatItsKindAllows) {
  struct Case {
    InputField::ContentType type;
    int limit;
    const char* typed;
    const char* expected;
  };
  using CT = InputField::ContentType;
  // A limit of 0 means no limit. A minus sign is kept at the start of a number but not later, and
  // a second decimal point is dropped while the digits after it stay. The last row counts
  // characters, not bytes: the accented letter takes two bytes in UTF-8, so a limit of 2 keeps
  // three bytes and does not cut a letter in half.
  const Case cases[] = {
      {CT::Standard, 0, "Ada Lovelace", "Ada Lovelace"},
      {CT::Standard, 0, "line\nbreak\t!", "linebreak!"},
      {CT::IntegerNumber, 0, "-12a3-", "-123"},
      {CT::DecimalNumber, 0, "1.5.2", "1.52"},
      {CT::Alphanumeric, 0, "user_name 7", "username7"},
      {CT::EmailAddress, 0, "a.b@c d.org", "a.b@cd.org"},
      {CT::Pin, 0, "12ab34", "1234"},
      {CT::Standard, 3, "abcdef", "abc"},
      {CT::Standard, 2, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t"},
  };
  for (const Case& c : cases) {
    InputField* field = MakeElement<InputField>("field", {0, 0, 400, 80});
    field->contentType = c.type;
    field->characterLimit = c.limit;
    EXPECT_TRUE(UiDriver::Type(field->gameObject(), c.typed));
    EXPECT_EQ(field->text(), c.expected) << c.typed;
  }
}

TEST_F(ControlsTest, InputFieldEditsEndOnceAndPasswordsStayHidden) {
  InputField* email = MakeElement<InputField>("email", {0, 0, 400, 80});
  InputField* password = MakeElement<InputField>("password", {0, 100, 400, 80});
  password->contentType = InputField::ContentType::Password;
  std::vector<std::string> changes, ends;
  email->onValueChanged.AddListener([&](const std::string& t) { changes.push_back(t); });
  email->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });

  UiDriver::Click(email->gameObject());
  EXPECT_TRUE(email->isFocused());
  // Text typed in one call is reported as one change, so changes holds "ab" and not "a" followed
  // by "ab".
  EventSystem::TypeText("ab");
  EventSystem::KeyDown(KeyCode::Backspace);
  EventSystem::KeyDown(KeyCode::Tab);  // to the password field
  EXPECT_TRUE(password->isFocused());
  EventSystem::TypeText("s3cr\xc3\xa9t");
  EventSystem::KeyDown(KeyCode::Return);
  EXPECT_EQ(changes, (std::vector<std::string>{"ab", "a"}));
  // Tab ends the edit of the email field once, with the text as it stands after Backspace. The
  // later Return belongs to the password field and adds nothing here.
  EXPECT_EQ(ends, std::vector<std::string>{"a"});
  EXPECT_EQ(password->text(), "s3cr\xc3\xa9t");
  // There is one bullet for each of the six characters, although the text takes seven bytes.
  EXPECT_EQ(password->DisplayText(), "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_EQ(EventSystem::focused(), nullptr);

  email->interactable = false;
  EXPECT_FALSE(UiDriver::Type(email->gameObject(), "x"));
  EXPECT_EQ(email->text(), "a");
}

TEST_F(ControlsTest, HiddenFieldLosesFocusAndEndsItsEdit) {
  InputField* field = MakeElement<InputField>("field", {0, 0, 400, 80});
  int ends = 0;
  field->onEndEdit.AddListener([&](const std::string&) { ++ends; });
  UiDriver::Type(field->gameObject(), "abc", false);
  field->gameObject()->SetActive(false);
  // The edit must still be open when the object is hidden, so that this single end comes from the
  // hiding. Text typed afterwards has no field to go to and is refused.
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(EventSystem::TypeText("more"));
  EXPECT_EQ(field->text(), "abc");
}

// Counts the frames and time during which an arrow is held, as a hold-to-repeat control does.
class HoldCounter : public Behaviour {
 public:
  bool held = false;
  double heldSeconds = 0;
  int heldFrames = 0;
  // The listeners keep a pointer to this counter, so it has to live as long as the arrow can send
  // events; the test puts it on the same object.
  void Bind(Button* arrow) {
    arrow->onPointerDown.AddListener([this] { held = true; });
    arrow->onPointerUp.AddListener([this] { held = false; });
  }
  // Counting happens once per frame while held is true, so the result depends on the press and the
  // release arriving on either side of the frames.
  void Update() override {
    if (!held) return;
    heldSeconds += Time::deltaTime();
    ++heldFrames;
  }
};

TEST_F(ControlsTest, PressAndHoldKeepsTheControlPressedAcrossFrames) {
  Button* arrow = MakeElement<Button>("ageUp", {0, 0, 96, 96});
  auto* counter = arrow->gameObject()->AddComponent<HoldCounter>();
  counter->Bind(arrow);
  int clicks = 0;
  arrow->onClick.AddListener([&] { ++clicks; });
  int before = Time::frameCount();
  EXPECT_TRUE(UiDriver::PressAndHold(arrow->gameObject(), 1.0, engine, 0.05));
  EXPECT_FALSE(counter->held);
  // The press comes before the first frame and the release after the last, so the frames that
  // passed were all counted as held.
  EXPECT_EQ(counter->heldFrames, Time::frameCount() - before);
  // The margin allows one frame of 0.05 s too many or too few, plus rounding.
  EXPECT_NEAR(counter->heldSeconds, 1.0, 0.051);
  EXPECT_EQ(clicks, 1);  // released over the arrow

  // A control switched off while held still hears the release.
  UiDriver::Press(arrow->gameObject());
  EXPECT_TRUE(counter->held);
  arrow->interactable = false;
  UiDriver::Release(arrow->gameObject());
  // Without the release the flag would stay true and Update would go on counting for a control
  // nobody holds.
  EXPECT_FALSE(counter->held);
}

TEST_F(ControlsTest, PointerReachesTheTopmostControlUnderIt) {
  Button* back = MakeElement<Button>("back", {100, 100, 400, 200});
  GameObject* label = GameObject::Create("label", back->gameObject());
  // A child's rect is relative to its parent, so the label covers (110, 110) to (210, 160) and
  // lies over the point clicked below.
  label->AddComponent<RectTransform>()->rect = {10, 10, 100, 50};
  int backClicks = 0;
  back->onClick.AddListener([&] { ++backClicks; });

  // The label lets the click through to its button.
  EXPECT_TRUE(UiDriver::ClickAt({150, 150}));
  EXPECT_EQ(backClicks, 1);

  // A dialog drawn above blocks what lies under it; its own button takes the click.
  GameObject* dialog = GameObject::Create("dialog");
  dialog->AddComponent<Canvas>()->sortingOrder = 10;
  dialog->AddComponent<RectTransform>()->fillParent = true;
  dialog->AddComponent<Image>();
  Button* ok = MakeElement<Button>("ok", {400, 250, 200, 100}, dialog);
  int okClicks = 0;
  ok->onClick.AddListener([&] { ++okClicks; });
  EXPECT_FALSE(UiDriver::ClickAt({150, 150}));
  // The point (450, 280) lies inside both "ok" and "back", so the counts show which of the two
  // took the click.
  EXPECT_TRUE(UiDriver::ClickAt({450, 280}));
  EXPECT_EQ(backClicks, 1);
  EXPECT_EQ(okClicks, 1);

  // Pressing, then releasing somewhere else, is no click.
  EventSystem::PointerDown({450, 280});
  EventSystem::PointerUp({1500, 900});
  EXPECT_EQ(okClicks, 1);

  // An overlay kept across scene changes lies above the scene's own elements.
  dialog->SetActive(false);
  GameObject* overlay = GameObject::Create("TransitionOverlay");
  overlay->AddComponent<RectTransform>()->fillParent = true;
  overlay->AddComponent<Image>();
  GameObject::DontDestroyOnLoad(overlay);
  EXPECT_FALSE(UiDriver::ClickAt({150, 150}));
  overlay->SetActive(false);

  back->gameObject()->transform.localScale = {2, 2, 1};  // grows about its centre (300, 200)
  // At twice its size the button spans x from -100 to 700 and y from 0 to 400. The point (-50, 10)
  // is outside its plain rect, so the hit shows that scale is taken into account.
  EXPECT_TRUE(UiDriver::ClickAt({-50, 10}));
  EXPECT_EQ(backClicks, 2);
}

}  // namespace
}  // namespace engine
