// A long list in a real (offscreen) window, driven by SDL's own events: the wheel, a mouse drag
// and the keys bring its last row into view, where a click presses it; and the keyboard focus
// ring as drawn, which stands out on every ground a control may stand on.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Texture2D.h"
#include "render/DesktopFrontEnd.h"
#include "render/Letterbox.h"
#include "render/Theme.h"
#include "render/UiPainter.h"
#include "support/Contrast.h"

namespace render {
namespace {

using engine::Color;
using engine::Vector2;

// Drives a front end on an offscreen window with synthetic SDL events and checks what the controls
// do and which pixels are drawn. A test makes an engine, opens a Window on it, builds its controls
// with Element and runs a frame or two so that positions are settled before they are read. Input
// is given in canvas coordinates, turned into window pixels through the letterbox, queued with SDL
// and followed by a frame. Time moves only with the engine's test clock, one sixtieth of a second
// a frame.
engine::GameObject* Element(const std::string& name, engine::Rect rect,
                            engine::GameObject* parent = nullptr) {
  engine::GameObject* o = engine::GameObject::Create(name, parent);
  o->AddComponent<engine::RectTransform>()->rect = rect;
  return o;
}

// Compares red, green and blue one by one and ignores alpha. The tolerance is on the 0 to 1 scale:
// 0.08 allows about 20 steps of 255, 0.03 about 7.
bool NearColour(Color a, Color b, float tolerance) {
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
         std::fabs(a.b - b.b) <= tolerance;
}

// Holds the engine by reference, so the engine must outlive it; the tests declare the engine
// first, which destroys the window before it.
class Window {
 public:
  Window(engine::TestEngine& engine, int width, int height) : engine_(engine), frontEnd_(engine.engine()) {
    // SDL picks its video driver when video starts, so the variable has to be set before Open.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    opened_ = frontEnd_.Open(FrontEndOptions::Offscreen(width, height));
  }
  bool opened() const { return opened_; }
  DesktopFrontEnd& frontEnd() { return frontEnd_; }
  // Moves the clock before each step, so the time that passes depends on the number of frames and
  // not on the speed of the machine.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine_.clock().Advance(1.0 / 60);
      frontEnd_.Step();
    }
  }
  Vector2 ToWindow(Vector2 canvas) const { return frontEnd_.letterbox().ToWindow(canvas); }
  // Only queues the event: SDL copies it, and it takes effect when a later frame reads the queue.
  // The callers therefore run a frame after pushing.
  void Push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
  }
  // Sends a motion or a left-button event at a canvas point. A type other than SDL_MOUSEMOTION is
  // taken as a button event, and only SDL_MOUSEBUTTONDOWN counts as a press.
  void Mouse(Uint32 type, Vector2 canvas) {
    Vector2 at = ToWindow(canvas);
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = static_cast<int>(std::lround(at.x));
      e.motion.y = static_cast<int>(std::lround(at.y));
      // Motion between a press and its release carries the left-button mask, which is what makes
      // it a drag and not a hover.
      e.motion.state = held_ ? SDL_BUTTON_LMASK : 0;
    } else {
      held_ = type == SDL_MOUSEBUTTONDOWN;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = held_ ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = static_cast<int>(std::lround(at.x));
      e.button.y = static_cast<int>(std::lround(at.y));
    }
    Push(e);
    // One frame for each event, so a press and its release reach the controls in separate frames.
    Frames(1);
  }
  void Click(Vector2 canvas) {
    Mouse(SDL_MOUSEBUTTONDOWN, canvas);
    Mouse(SDL_MOUSEBUTTONUP, canvas);
  }
  // SDL counts wheel turns away from the user as positive, so negative notches scroll towards the
  // end of the list. The whole and the precise amount are both filled in, so either one gives the
  // same scroll.
  void Wheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(e);
    Frames(1);
  }
  void Key(SDL_Keycode key, bool shift = false) {
    // Press and release are queued together and handled in the one frame below, unlike a mouse
    // click, which takes two. Shift travels in the event's own modifier field; no separate Shift
    // key event is sent.
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e{};
      e.type = type;
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = key;
      e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
      e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
      Push(e);
    }
    Frames(1);
  }

 private:
  engine::TestEngine& engine_;
  DesktopFrontEnd frontEnd_;
  bool opened_ = false;
  // True from a button press until its release; Mouse reads it to fill in the motion state.
  bool held_ = false;
};

TEST(ScrollWindowTest, TheLastClientIsReachedAndPressedByWheelDragAndKeysAtEitherSize) {
  // The name labels failures and also picks, further down, whether the last row is pressed by
  // Return or by a click.
  struct Way {
    const char* name;
    std::function<void(Window&)> scroll;
  };
  const Way ways[] = {
      {"wheel",
       [](Window& w) {
         // A wheel event as built here has no position, so the pointer is first put over the list,
         // which covers x 360 to 1560 and y 190 to 1050.
         w.Mouse(SDL_MOUSEMOTION, {960, 600});
         for (int i = 0; i < 12; ++i) w.Wheel(-3);
       }},
      {"drag",
       [](Window& w) {
         // Each stroke presses at y 900 and moves up in steps of 60 to 260, 640 units in all.
         // Eight strokes give up to 5120, about twice the 2516 units that lie outside the view.
         for (int stroke = 0; stroke < 8; ++stroke) {
           w.Mouse(SDL_MOUSEBUTTONDOWN, {960, 900});
           for (float y = 860; y >= 260; y -= 60) w.Mouse(SDL_MOUSEMOTION, {960, y});
           w.Mouse(SDL_MOUSEBUTTONUP, {960, 260});
         }
       }},
      {"End key", [](Window& w) { w.Key(SDLK_END); }},
      {"Page Down",
       [](Window& w) {
         // To cover 2516 units in eight presses, a press has to move the list by 315 units on
         // average.
         for (int i = 0; i < 8; ++i) w.Key(SDLK_PAGEDOWN);
       }},
      {"Tab",
       [](Window& w) {
         // Shift+Tab from the start goes round to the last row, scrolled into view.
         w.Key(SDLK_TAB, true);
       }},
  };
  struct Size {
    int width, height;
  };
  for (Size size : {Size{1280, 720}, Size{1920, 1080}}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      engine::TestEngine engine;
      // The selection is reached through static calls, so it is reset for each round; otherwise
      // focus from the round before could decide where Tab goes.
      engine::EventSystem::Reset();
      Window window(engine, size.width, size.height);
      ASSERT_TRUE(window.opened());
      engine::GameObject* viewObject = Element("ClientListView", {360, 190, 1200, 860});
      auto* view = viewObject->AddComponent<engine::ScrollRect>();
      engine::GameObject* rows = Element("ClientRows", {0, 0, 1200, 860}, viewObject);
      view->SetContent(rows);
      auto* column = rows->AddComponent<engine::VerticalLayoutGroup>();
      column->spacing = 24;
      // The content starts as tall as the view, 860, but 25 rows of 112 with 24 gaps of 24 need
      // 3376. It has to grow to that height for there to be 2516 units to scroll.
      column->fitContent = true;
      std::vector<int> clicked;
      std::vector<engine::Button*> buttons;
      for (int i = 0; i < 25; ++i) {
        engine::GameObject* row = Element("ClientRow" + std::to_string(i), {0, 0, 1200, 112}, rows);
        row->AddComponent<engine::Image>()->color = Theme::CARD;
        auto* button = row->AddComponent<engine::Button>();
        // The index is captured by value so that each row reports its own number, while the list
        // of clicks is shared by reference.
        button->onClick.AddListener([&clicked, i] { clicked.push_back(i); });
        buttons.push_back(button);
      }
      window.Frames(2);
      // Reads the rectangle afresh at each call, because scrolling moves it.
      auto last = [&] { return buttons.back()->rectTransform()->WorldRect(); };
      // The view ends at 190 + 860 = 1050. Stacked from the top, row 24 starts at 190 + 24 * 136 =
      // 3454, so it begins out of sight.
      EXPECT_GT(last().y, 1050.0f);
      way.scroll(window);
      window.Frames(1);
      EXPECT_FALSE(view->MoreBelow());
      // The half unit of slack allows for rounding in the scroll position.
      EXPECT_LE(last().yMax(), 1050.5f);
      EXPECT_GE(last().y, 190.0f);
      // Scrolling must not press a row, even though the drag starts and ends on top of the rows.
      EXPECT_TRUE(clicked.empty());
      // After Shift+Tab the last row has the focus, so Return must press it without the pointer.
      if (std::string(way.name) == "Tab") {
        window.Key(SDLK_RETURN);
      } else {
        window.Click(last().center());
      }
      EXPECT_EQ(clicked, std::vector<int>{24});
    }
  }
}

// In the window, Enter in a text field submits it (the sign-in's Enter), Tab goes on to the next
// control whatever it is, and Escape leaves the field without undoing what was typed.
TEST(FocusWindowTest, EnterSubmitsTheFieldAndTabGoesOnToAButton) {
  engine::TestEngine engine;
  engine::EventSystem::Reset();
  Window window(engine, 1280, 720);
  ASSERT_TRUE(window.opened());
  auto* field = Element("name", {100, 100, 600, 96})->AddComponent<engine::InputField>();
  auto* button = Element("go", {100, 300, 300, 96})->AddComponent<engine::Button>();
  std::vector<std::string> submitted;
  field->onSubmit.AddListener([&](const std::string& t) { submitted.push_back(t); });
  int pressed = 0;
  button->onClick.AddListener([&] { ++pressed; });
  window.Frames(1);
  auto type = [&](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a small fixed array; snprintf cuts longer text to fit and still
    // ends it with a null.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    window.Push(e);
    window.Frames(1);
  };
  window.Key(SDLK_TAB);
  window.Frames(1);
  ASSERT_TRUE(field->isFocused());
  type("ada");
  window.Key(SDLK_RETURN);
  EXPECT_EQ(submitted, std::vector<std::string>{"ada"});
  // Submitting ends the editing but leaves the field selected, which is why the next Return can
  // reopen it.
  EXPECT_FALSE(field->isFocused());
  window.Key(SDLK_RETURN);  // on the field again: it takes the focus back
  window.Frames(1);
  EXPECT_TRUE(field->isFocused());
  type("m");
  window.Key(SDLK_ESCAPE);
  EXPECT_FALSE(field->isFocused());
  // The "m" is added to the "ada" already submitted, so taking the focus back neither clears nor
  // replaces the text.
  EXPECT_EQ(field->text(), "adam");
  window.Key(SDLK_TAB);
  EXPECT_EQ(engine::EventSystem::selected(), button);
  window.Key(SDLK_SPACE);
  EXPECT_EQ(pressed, 1);
  // Still the one submission from the first Return: reopening the field, Escape and Tab add none.
  EXPECT_EQ(submitted.size(), 1u);
}

// The colour a band of the ring is drawn in, and what lies just beside it, on the top edge's
// middle of the control, `units` out from the control's edge.
Color PixelAbove(const engine::Texture2D& shot, const Letterbox& box, const engine::Rect& control,
                 float units) {
  // Canvas y grows downwards, so subtracting goes up from the top edge. Measuring in canvas units
  // lets the same distances serve both window sizes.
  const Vector2 at = box.ToWindow(Vector2{control.center().x, control.y - units});
  return shot.GetPixel(static_cast<int>(at.x), static_cast<int>(std::floor(at.y)));
}

TEST(FocusRingTest, TheRingStandsOutOnTheGroundOnACardAndOnTheAccent) {
  struct Ground {
    const char* name;
    Color colour;
  };
  // The order matters below: index 2 is the accent, whose button is drawn in the card colour so
  // that it differs from its panel, and the last entry is checked again after the click.
  const Ground grounds[] = {{"ground", Theme::BACKGROUND},
                            {"card", Theme::CARD},
                            {"accent", Theme::ACCENT},
                            {"danger", Theme::DANGER}};
  for (int width : {1280, 1920}) {
    engine::TestEngine engine;
    engine::EventSystem::Reset();
    Window window(engine, width, width * 9 / 16);
    ASSERT_TRUE(window.opened());
    std::vector<engine::Button*> buttons;
    for (std::size_t i = 0; i < std::size(grounds); ++i) {
      // Panels are 440 wide and start 470 apart, the last ending at 1890. Each button has 80 units
      // of panel on its left and right and 180 above, so the pixels sampled above it fall on that
      // panel's colour.
      engine::GameObject* panel = Element(std::string("Panel-") + grounds[i].name,
                                          {40 + 470.0f * static_cast<float>(i), 300, 440, 480});
      panel->AddComponent<engine::Image>()->color = grounds[i].colour;
      engine::GameObject* o = Element(std::string("Button-") + grounds[i].name, {80, 180, 280, 112}, panel);
      o->AddComponent<engine::Image>()->color = i == 2 ? Theme::CARD : Theme::ACCENT;
      buttons.push_back(o->AddComponent<engine::Button>());
    }
    window.Frames(2);
    const Letterbox box = window.frontEnd().letterbox();
    const std::filesystem::path folder = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "render";
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(std::string(grounds[i].name) + " at " + std::to_string(width));
      // No ring before a key is used.
      const engine::Rect r = buttons[i]->rectTransform()->WorldRect();
      const std::string path =
          (folder / ("focus-ring-" + std::string(grounds[i].name) + "-" + std::to_string(width) + ".png"))
              .string();
      // Each Tab goes one button further, so button i is selected after i + 1 presses and the loop
      // has to follow creation order.
      window.Key(SDLK_TAB);
      ASSERT_EQ(engine::EventSystem::selected(), buttons[i]);
      // This only asks for the picture; the frame after it draws and saves it, and only then is
      // the result known.
      ASSERT_TRUE(window.frontEnd().CaptureNextFrame(path));
      window.Frames(1);
      ASSERT_TRUE(window.frontEnd().lastCaptureSucceeded());
      auto shot = engine::Texture2D::FromFile(path);
      const float gap = UiPainter::FOCUS_GAP, band = UiPainter::FOCUS_BAND;
      // Samples the middle of the inner band, the middle of the outer band, and a point 6 units
      // beyond the ring.
      const Color inner = PixelAbove(*shot, box, r, gap + band / 2);
      const Color outer = PixelAbove(*shot, box, r, gap + band * 1.5f);
      const Color beside = PixelAbove(*shot, box, r, gap + band * 2 + 6);
      EXPECT_TRUE(NearColour(inner, Theme::FOCUS_INNER, 0.08f));
      EXPECT_TRUE(NearColour(outer, Theme::FOCUS_OUTER, 0.08f));
      EXPECT_TRUE(NearColour(beside, grounds[i].colour, 0.03f));
      // One band reads at 3 : 1 or more against the ground it touches.
      EXPECT_GE(std::max(orveltest::Contrast(outer, beside), orveltest::Contrast(inner, grounds[i].colour)),
                3.0);
    }
    // The pointer hides the ring again.
    const std::string after =
        (folder / ("focus-ring-after-click-" + std::to_string(width) + ".png")).string();
    // This point is above the panels, which start at y 300, so the click presses no button.
    window.Click({1800, 100});
    ASSERT_TRUE(window.frontEnd().CaptureNextFrame(after));
    window.Frames(1);
    auto shot = engine::Texture2D::FromFile(after);
    // The last button had the focus, so the place where its outer band was drawn must show the
    // panel again.
    const engine::Rect r = buttons.back()->rectTransform()->WorldRect();
    EXPECT_TRUE(NearColour(PixelAbove(*shot, box, r, UiPainter::FOCUS_GAP + UiPainter::FOCUS_BAND * 1.5f),
                           grounds[std::size(grounds) - 1].colour, 0.03f));
  }
}

}  // namespace
}  // namespace render
