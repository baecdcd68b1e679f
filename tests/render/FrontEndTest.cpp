/*
 * Drives the SDL front end without a display and checks what reaches the screen, mostly by
 * capturing a frame to a PNG, loading it back and testing single pixels. Tests place elements in
 * 1920x1080 canvas units, step the clock and front end together, and use the letterbox to turn
 * canvas points into window pixels. A capture is requested first and written by the next step, so
 * a frame must run between the request and any look at the file. Input tests push raw SDL events
 * and step once for the front end to take them in. The tests for box recognition, picture loading
 * and letterbox arithmetic open no window.
 */
#include "render/DesktopFrontEnd.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDriver.h"
#include "render/DrawHelpers.h"
#include "render/GalleryScene.h"
#include "render/Letterbox.h"
#include "render/Screenshot.h"
#include "render/SpriteRegistry.h"
#include "render/Theme.h"
#include "render/UiPainter.h"

namespace render {
namespace {

using engine::Color;
using engine::Vector2;

// A window without a display: the offscreen video driver and the software renderer.
class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL picks its video driver when video starts, so the variable has to be set before Open. The
    // 1 overwrites a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    engine::EventSystem::Reset();
  }
  bool Open(int width, int height) {
    FrontEndOptions options = FrontEndOptions::Offscreen(width, height);
    return frontEnd.Open(options);
  }
  // The clock moves before each step, so every step sees a sixtieth of a second gone by. Real time
  // plays no part in how far the clock moves.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine.clock().Advance(1.0 / 60);
      frontEnd.Step();
    }
  }
  // Canvas point of a named element's rectangle, at fractions of its width and height.
  Vector2 At(const char* name, float fx = 0.5f, float fy = 0.5f) {
    engine::GameObject* o = engine::GameObject::Find(name);
    EXPECT_NE(o, nullptr) << name;
    // EXPECT_NE records the failure but carries on, and ASSERT cannot be used in a function that
    // returns a value. A missing element therefore yields the point (0, 0) instead of a null
    // dereference.
    if (!o) return {};
    engine::Rect r = engine::RectTransform::Of(o)->WorldRect();
    return {r.x + r.width * fx, r.y + r.height * fy};
  }

  // Members are built in this order and destroyed in reverse: the front end takes a reference from
  // the engine in its initialiser, so the engine must come first and go last.
  engine::TestEngine engine;
  DesktopFrontEnd frontEnd{engine.engine()};
  std::filesystem::path folder = engine.folder();
};

// Compares channel by channel and ignores alpha. The default tolerance lets each channel differ by
// about 6 steps out of 255.
bool Near(Color a, Color b, float tolerance = 6.0f / 255) {
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
         std::fabs(a.b - b.b) <= tolerance;
}

std::string Describe(Color c) {
  return std::to_string(static_cast<int>(c.r * 255 + 0.5f)) + "," +
         std::to_string(static_cast<int>(c.g * 255 + 0.5f)) + "," +
         std::to_string(static_cast<int>(c.b * 255 + 0.5f));
}

TEST_F(FrontEndTest, GalleryScreenshotShowsEachElementInsideItsRectangle) {
  RegisterGalleryScene();
  // The load is asynchronous, so the scene is not expected on screen at once; the three frames run
  // after Open give it time to appear before the capture.
  engine::SceneManager::LoadSceneAsync(GALLERY_SCENE);
  ASSERT_TRUE(Open(1280, 720));
  Frames(3);
  std::string path = (folder / "gallery.png").string();
  ASSERT_TRUE(frontEnd.CaptureNextFrame(path));
  Frames(1);
  ASSERT_TRUE(frontEnd.lastCaptureSucceeded());

  auto shot = engine::Texture2D::FromFile(path);
  ASSERT_EQ(shot->width(), 1280);
  ASSERT_EQ(shot->height(), 720);
  std::set<std::uint32_t> colours;
  // Every eighth pixel each way gives 160 x 90 = 14400 samples. Each is packed into 24 bits, so
  // the set's size is the number of distinct colours seen.
  for (int y = 0; y < 720; y += 8)
    for (int x = 0; x < 1280; x += 8) {
      Color c = shot->GetPixel(x, y);
      colours.insert(static_cast<std::uint32_t>(c.r * 255) << 16 |
                     static_cast<std::uint32_t>(c.g * 255) << 8 | static_cast<std::uint32_t>(c.b * 255));
    }
  EXPECT_GT(colours.size(), 20u) << "the picture is nearly blank";

  Letterbox box = Letterbox::For(1280, 720);
  struct Sample {
    const char* element;
    float fx, fy;
    Color expected;
  };
  // With the pie's centre at 0.5 and its edge at radius 0.5, this is about 0.677 and its mirror
  // image about 0.323. As y grows downward, (0.677, 0.323) lies in the upper right quarter.
  float quarter = 0.5f + 0.25f * std::sqrt(0.5f);  // halfway out, at 45 degrees
  // Positions are fractions of the element's own rectangle, so moving an element in the gallery
  // does not disturb them. The two bar samples require the fill to end somewhere between 30% and
  // 85% of the width.
  const Sample samples[] = {
      {"gallery-button", 0.08f, 0.5f, Theme::ACCENT},
      {"gallery-button-pressed", 0.08f, 0.5f, Theme::ACCENT_PRESSED},
      {"gallery-button-disabled", 0.08f, 0.5f, Theme::DISABLED},
      {"gallery-button-danger", 0.08f, 0.5f, Theme::DANGER},
      {"gallery-toggle-on", 0.2f, 0.5f, Theme::SUCCESS},
      {"gallery-toggle-off", 0.8f, 0.5f, Theme::TRACK},
      // The pie is filled clockwise from the top to a quarter: the upper right quarter only.
      {"gallery-pie-back", quarter, 1 - quarter, Theme::SUCCESS},
      {"gallery-pie-back", 1 - quarter, quarter, Theme::TRACK},
      {"gallery-pie-back", 1 - quarter, 1 - quarter, Theme::TRACK},
      {"gallery-bar-back", 0.3f, 0.5f, Theme::ACCENT},
      {"gallery-bar-back", 0.85f, 0.5f, Theme::TRACK},
      {"gallery-input", 0.95f, 0.5f, Color::white()},
      {"gallery-canvas", 0.5f, 0.995f, Color::FromRgba32(60, 130, 80)},  // the world's ground
  };
  for (const Sample& s : samples) {
    // The shot has the window's size, so window coordinates index it directly. At 1280x720 the
    // scale is 2/3: canvas point (960, 1074.6) becomes (640, 716.4) and truncates to pixel (640,
    // 716).
    Vector2 p = box.ToWindow(At(s.element, s.fx, s.fy));
    Color got = shot->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    EXPECT_TRUE(Near(got, s.expected)) << s.element << " at " << s.fx << "," << s.fy << ": got "
                                       << Describe(got) << ", expected " << Describe(s.expected);
  }
  // The title's letters are drawn in white inside its rectangle.
  engine::Rect title =
      box.ToWindow(engine::RectTransform::Of(engine::GameObject::Find("gallery-title"))->WorldRect());
  // Counts near-white pixels in the left third of the title's rectangle only. The wider tolerance
  // of 0.1 also takes in slightly softened letter pixels.
  int white = 0;
  for (int y = static_cast<int>(title.y); y < static_cast<int>(title.yMax()); ++y)
    for (int x = static_cast<int>(title.x); x < static_cast<int>(title.x + title.width / 3); ++x)
      white += Near(shot->GetPixel(x, y), Color::white(), 0.1f);
  EXPECT_GT(white, 200);
}

// A still screen is drawn once: later frames whose picture is unchanged fill no pixel, and any
// change (a moved element, a capture) is presented in its frame.
TEST_F(FrontEndTest, AStillPictureIsPresentedOnceAndEveryChangeAtOnce) {
  engine::GameObject* card = engine::GameObject::Create("Card");
  card->AddComponent<engine::RectTransform>()->SetRect(100, 100, 400, 200);
  auto* image = card->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape("rounded");
  ASSERT_TRUE(Open(640, 360));
  Frames(1);
  EXPECT_TRUE(frontEnd.lastFramePresented());
  // Taken after the first picture is out, so the thirty idle frames and the later changes are
  // measured against it.
  long presented = frontEnd.presentedFrames();
  Frames(30);
  EXPECT_FALSE(frontEnd.lastFramePresented());
  EXPECT_EQ(frontEnd.presentedFrames(), presented);
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes build on each other: the card stays moved and red until it is hidden. The capture
  // comes last, when nothing else has altered, so only the request itself can cause that frame to
  // be presented.
  const std::vector<Change> changes{
      {"moved", [&] { engine::RectTransform::Of(card)->SetRect(120, 100, 400, 200); }},
      {"recoloured", [&] { image->color = Color::FromRgba32(200, 40, 40); }},
      {"hidden", [&] { card->SetActive(false); }},
      {"capture", [&] { frontEnd.CaptureNextFrame((folder / "still.png").string()); }},
  };
  for (const Change& change : changes) {
    change.apply();
    Frames(1);
    EXPECT_TRUE(frontEnd.lastFramePresented()) << change.what;
    // The second frame shows that a change is presented once and does not leave the front end
    // redrawing. Four changes therefore add exactly 4 to the count.
    Frames(1);
    EXPECT_FALSE(frontEnd.lastFramePresented()) << change.what;
  }
  // An idle frame has run since the capture was written, so this also requires the result to
  // outlast that frame.
  EXPECT_TRUE(frontEnd.lastCaptureSucceeded());
  EXPECT_EQ(frontEnd.presentedFrames(), presented + 4);
}

// A screen loaded on top with its own ground over the whole canvas hides everything under it:
// those elements and the world are left out of the drawing; anything less than that hides
// nothing.
TEST_F(FrontEndTest, AScreensGroundOverTheCanvasHidesTheLayersBeneath) {
  struct Row {
    const char* what;
    engine::Rect rect;
    float alpha;
    const char* shape;
    bool hides;
  };
  // Each failing row breaks one condition alone: opacity, square corners or full cover. The
  // oversized ground spans -10 to 1930 by -10 to 1090 and still counts as cover; the last one
  // leaves the bottom 80 units open.
  const std::vector<Row> rows{
      {"opaque ground", {0, 0, 1920, 1080}, 1.0f, "rect", true},
      {"larger than the canvas", {-10, -10, 1940, 1100}, 1.0f, "rect", true},
      {"see-through", {0, 0, 1920, 1080}, 0.9f, "rect", false},
      {"rounded corners", {0, 0, 1920, 1080}, 1.0f, "rounded", false},
      {"not the whole canvas", {0, 0, 1920, 1000}, 1.0f, "rect", false},
  };
  Letterbox box = Letterbox::For(1280, 720);
  for (const Row& row : rows) {
    engine::GameObject* below = engine::GameObject::Create("Below");
    below->AddComponent<engine::RectTransform>()->SetRect(100, 100, 400, 200);
    below->AddComponent<engine::Image>()->sprite = engine::Sprite::Shape("rounded");
    engine::GameObject* screen = engine::GameObject::Create("Screen");
    // Order 5 lifts this screen above the element created before it, which has no canvas of its
    // own. Without that the ground might not lie on top and the rows would prove nothing.
    screen->AddComponent<engine::Canvas>()->sortingOrder = 5;
    screen->AddComponent<engine::RectTransform>()->SetRect(row.rect.x, row.rect.y, row.rect.width,
                                                           row.rect.height);
    auto* ground = screen->AddComponent<engine::Image>();
    ground->sprite = engine::Sprite::Shape(row.shape);
    ground->color = Color(0.1f, 0.3f, 0.3f, row.alpha);
    engine::GameObject* label = engine::GameObject::Create("OnTop", screen);
    label->AddComponent<engine::RectTransform>()->SetRect(10, 10, 100, 50);
    label->AddComponent<engine::Image>()->sprite = engine::Sprite::Shape("rounded");
    bool covered = false;
    // Asks the painter directly for its list, so no window is opened and no pixel drawn. The
    // ground and its child must be listed in every row; only the element beneath depends on the
    // row.
    std::vector<engine::UiBehaviour*> shown = UiPainter::VisibleInDrawOrder(box, &covered);
    auto has = [&](engine::GameObject* o) {
      return std::any_of(shown.begin(), shown.end(),
                         [o](engine::UiBehaviour* e) { return e->gameObject() == o; });
    };
    EXPECT_EQ(covered, row.hides) << row.what;
    EXPECT_EQ(!has(below), row.hides) << row.what;
    EXPECT_TRUE(has(screen)) << row.what;
    EXPECT_TRUE(has(label)) << row.what;
    engine::GameObject::Destroy(below);
    engine::GameObject::Destroy(screen);
    // Runs a frame after the two Destroy calls so that one row's objects do not carry over into
    // the next row's list.
    engine.RunFrames(1);
  }
}

// Runs of different sizes on one line stand on one baseline: the bottoms of a large and a small
// "H" (no descender) are level, whichever size the text's own is.
TEST_F(FrontEndTest, RunsOfDifferentSizesShareTheirBaseline) {
  // At this window size the letterbox scale is 1 with no offsets, so canvas units and screenshot
  // pixels coincide. The scan below can use the label's rectangle, 100 to 1700 by 100 to 500, as
  // it stands.
  ASSERT_TRUE(Open(1920, 1080));
  engine::GameObject* screen = engine::GameObject::Create("Screen");
  screen->AddComponent<engine::Canvas>();
  screen->AddComponent<engine::RectTransform>()->SetRect(0, 0, 1920, 1080);
  auto* ground = screen->AddComponent<engine::Image>();
  ground->sprite = engine::Sprite::Shape("rect");
  ground->color = Color::white();
  engine::GameObject* label = engine::GameObject::Create("Label", screen);
  label->AddComponent<engine::RectTransform>()->SetRect(100, 100, 1600, 400);
  auto* text = label->AddComponent<engine::Text>();
  text->color = Color::black();
  text->alignment = engine::TextAnchor::UpperLeft;
  // The rows put the large letter first, then last, then make the tagged run the smaller one. A
  // baseline taken from the first run or from the text's own size would be caught by one of them.
  const struct {
    const char* text;
    int baseSize;
  } rows[] = {{"<Size=72>H</Size>          H", 28},
              {"H          <Size=72>H</Size>", 36},
              {"<Size=28>H</Size>          H", 80}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    text->text = row.text;
    text->fontSize = row.baseSize;
    const std::string path = (folder / "baseline.png").string();
    Frames(1);
    ASSERT_TRUE(frontEnd.CaptureNextFrame(path));
    Frames(1);
    ASSERT_TRUE(frontEnd.lastCaptureSucceeded());
    auto shot = engine::Texture2D::FromFile(path);
    // The lowest dark row of each letter; the letters are the two runs of dark columns.
    std::vector<std::pair<int, int>> letters;  // first column, lowest row
    // Walks the columns from left to right. A dark column after a blank one starts a letter, and
    // further dark columns only push its lowest row down. The crossbar of an "H" joins its stems,
    // so each letter is one unbroken run and the spaces separate the two.
    bool inLetter = false;
    for (int x = 100; x < 1700; ++x) {
      int lowest = -1;
      for (int y = 100; y < 500; ++y)
        if (shot->GetPixel(x, y).r < 0.5f) lowest = y;
      if (lowest >= 0 && !inLetter) letters.push_back({x, lowest});
      if (lowest >= 0) letters.back().second = std::max(letters.back().second, lowest);
      inLetter = lowest >= 0;
    }
    // Has to be an ASSERT, because the next check indexes both entries. One pixel of difference is
    // allowed for softened edges.
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_NEAR(letters[0].second, letters[1].second, 1);
  }
}

// A picture is drawn smooth at any size: fine stripes (three pixels black, three white) shown at
// an eighth of their size come out an even grey, where sampling a few source pixels for each
// pixel shown gives bands of black, white and grey; and two pixels blown up blend across the box
// instead of making two blocks.
TEST_F(FrontEndTest, PicturesAreFilteredToTheSizeTheyAreShownAt) {
  ASSERT_TRUE(Open(1920, 1080));
  auto stripes = std::make_shared<engine::Texture2D>(1200, 600);
  // x / 3 numbers the stripes and the remainder alternates them: columns 0 to 2 are black, 3 to 5
  // white, 6 to 8 black again.
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1200; ++x) stripes->SetPixel(x, y, (x / 3) % 2 ? Color::white() : Color::black());
  auto edge = std::make_shared<engine::Texture2D>(2, 1);
  edge->SetPixel(0, 0, Color::black());
  edge->SetPixel(1, 0, Color::white());
  engine::GameObject* screen = engine::GameObject::Create("Screen");
  screen->AddComponent<engine::Canvas>();
  screen->AddComponent<engine::RectTransform>()->SetRect(0, 0, 1920, 1080);
  auto place = [&](const char* name, std::shared_ptr<engine::Texture2D> texture, engine::Rect r) {
    engine::GameObject* o = engine::GameObject::Create(name, screen);
    o->AddComponent<engine::RectTransform>()->SetRect(r.x, r.y, r.width, r.height);
    o->AddComponent<engine::Image>()->SetTexture(std::move(texture));
  };
  // 1200 source pixels shown across 150 make 8 per pixel, against a stripe period of 6. A plain
  // average of 8 neighbours would hold 3, 4 or 5 white ones, giving 0.375 to 0.625, which is
  // already outside the 0.4 to 0.6 accepted below.
  place("Shrunk", stripes, {100, 100, 150, 75});
  place("Grown", edge, {600, 100, 800, 100});
  const std::string path = (folder / "filtered.png").string();
  Frames(1);
  ASSERT_TRUE(frontEnd.CaptureNextFrame(path));
  Frames(1);
  ASSERT_TRUE(frontEnd.lastCaptureSucceeded());
  auto shot = engine::Texture2D::FromFile(path);
  // Stays a few pixels inside the box, which spans 100 to 250 by 100 to 175, so that edge pixels
  // mixed with the background are not judged.
  for (int y = 105; y < 170; y += 5)
    for (int x = 103; x < 247; x += 1) {
      const Color c = shot->GetPixel(x, y);
      ASSERT_NEAR(c.r, 0.5f, 0.1f) << "shrunk at " << x << "," << y << ": " << Describe(c);
    }
  // Samples the middle row of the enlarged box every 10 pixels. A linear blend between the two
  // source pixel centres runs from x = 800 to 1200, and 31 samples then fall strictly between 0.1
  // and 0.9. Two hard blocks would give next to none.
  int greys = 0;
  for (int x = 610; x < 1390; x += 10) {
    const float v = shot->GetPixel(x, 150).r;
    greys += v > 0.1f && v < 0.9f;
  }
  EXPECT_GT(greys, 20) << "grown: two blocks, not a blend";
}

// Axis-aligned boxes in either corner order go down the rectangle path; anything else is not
// taken for a box.
TEST(DrawHelpersTest, AxisAlignedBoxesAreRecognisedInEitherOrder) {
  struct Row {
    std::vector<ImVec2> points;
    bool box;
  };
  const std::vector<Row> rows{
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true},
      {{{0, 5}, {10, 5}, {10, 0}, {0, 0}}, true},   // counter-clockwise on screen
      {{{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true},   // starting with a vertical edge
      {{{0, 0}, {10, 1}, {10, 5}, {0, 5}}, false},  // tilted edge
      {{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, false},  // no area
      {{{0, 0}, {10, 0}, {10, 5}}, false},
      {{{0, 0}, {10, 0}, {10, 5}, {5, 8}, {0, 5}}, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ImVec2 mn, mx;
    EXPECT_EQ(IsAxisAlignedBox(rows[i].points, &mn, &mx), rows[i].box) << "row " << i;
    // The corners are checked for accepted boxes only. Every such row describes the same box in
    // another point order, so one set of expected values serves them all.
    if (rows[i].box) {
      EXPECT_EQ(mn.x, 0.0f);
      EXPECT_EQ(mn.y, 0.0f);
      EXPECT_EQ(mx.x, 10.0f);
      EXPECT_EQ(mx.y, 5.0f);
    }
  }
}

TEST(LetterboxedWindowTest, ClickReachesTheButtonUnderIt) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  struct Case {
    int width, height;
  };
  // The shapes cover bars above and below (1000x1000), bars at the sides (1600x600) and none at
  // all. Each case gets its own engine and window, so clicks and focus start afresh.
  for (Case c : {Case{1000, 1000}, Case{1600, 600}, Case{1280, 720}}) {
    engine::TestEngine local;
    engine::EventSystem::Reset();
    DesktopFrontEnd window(local.engine());
    FrontEndOptions options = FrontEndOptions::Offscreen(c.width, c.height);
    ASSERT_TRUE(window.Open(options));
    auto* button = engine::GameObject::Create("play")->AddComponent<engine::Button>();
    button->rectTransform()->rect = {1500, 900, 300, 120};
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    local.clock().Advance(1.0 / 60);
    window.Step();

    Letterbox box = window.letterbox();
    // Press and release are both queued before a single step, so a click that begins and ends
    // within one frame must still count. Mouse events carry whole pixels: in the 1000x1000 window
    // canvas (1650, 960) maps to (859.375, 718.75) and is sent as (859, 719).
    auto click = [&](Vector2 at) {
      for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<int>(std::lround(at.x));
        e.button.y = static_cast<int>(std::lround(at.y));
        e.button.windowID = SDL_GetWindowID(window.window());
        SDL_PushEvent(&e);
      }
      local.clock().Advance(1.0 / 60);
      window.Step();
    };
    click(box.ToWindow(Vector2{1650, 960}));
    EXPECT_EQ(clicks, 1) << c.width << "x" << c.height;
    // Just outside the button, on the canvas: nothing.
    click(box.ToWindow(Vector2{1490, 960}));
    EXPECT_EQ(clicks, 1) << c.width << "x" << c.height;
    // A finger tap (normalised window coordinates) is a click too.
    Vector2 at = box.ToWindow(Vector2{1790, 1010});
    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
      SDL_Event e{};
      e.type = type;
      e.tfinger.x = at.x / static_cast<float>(box.windowWidth);
      e.tfinger.y = at.y / static_cast<float>(box.windowHeight);
      SDL_PushEvent(&e);
    }
    local.clock().Advance(1.0 / 60);
    window.Step();
    EXPECT_EQ(clicks, 2) << c.width << "x" << c.height;
  }
}

TEST_F(FrontEndTest, TypingGoesToTheFocusedFieldAndTabMovesOn) {
  auto* user = engine::GameObject::Create("username")->AddComponent<engine::InputField>();
  user->rectTransform()->rect = {100, 100, 600, 96};
  auto* pin = engine::GameObject::Create("pin")->AddComponent<engine::InputField>();
  pin->rectTransform()->rect = {100, 300, 600, 96};
  pin->contentType = engine::InputField::ContentType::Pin;
  std::vector<std::string> ends;
  user->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });
  ASSERT_TRUE(Open(960, 540));
  Frames(1);
  engine::UiDriver::Click(user->gameObject());
  Frames(2);
  // SDL_PushEvent takes a non-const pointer but copies the event into its queue, hence the cast
  // and the reuse of one event for several sends. Each send runs its own frame, so events are
  // handled one at a time.
  auto send = [&](const SDL_Event& e) {
    SDL_PushEvent(const_cast<SDL_Event*>(&e));
    Frames(1);
  };
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "ada");
  send(text);
  EXPECT_EQ(user->text(), "ada");
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event key{};
    key.type = type;
    key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    key.key.keysym.sym = SDLK_TAB;
    key.key.keysym.scancode = SDL_SCANCODE_TAB;
    send(key);
  }
  Frames(2);
  EXPECT_TRUE(pin->isFocused());
  // Comparing the whole list checks that leaving the field by Tab reports the end of editing
  // exactly once, with the finished text.
  EXPECT_EQ(ends, std::vector<std::string>{"ada"});
  std::strcpy(text.text.text, "12ab3");
  send(text);
  EXPECT_EQ(pin->text(), "123");  // a pin takes digits only

  // Keys typed into a field are not the game's.
  std::vector<engine::KeyCode> hooked;
  // Records presses only. The list is compared after both sends of the left key, so a press that
  // leaked through while the pin had focus would appear as an extra entry.
  frontEnd.SetKeyHook([&](engine::KeyCode k, bool down) {
    if (down) hooked.push_back(k);
  });
  SDL_Event left{};
  left.type = SDL_KEYDOWN;
  left.key.state = SDL_PRESSED;
  left.key.keysym.sym = SDLK_LEFT;
  left.key.keysym.scancode = SDL_SCANCODE_LEFT;
  send(left);
  EXPECT_FALSE(engine::Input::GetKey(engine::KeyCode::LeftArrow));
  // With no field focused, the very same event must now reach both the game's input and the hook.
  // The frame in between lets the loss of focus take effect first.
  engine::EventSystem::SetFocus(nullptr);
  Frames(1);
  send(left);
  EXPECT_TRUE(engine::Input::GetKey(engine::KeyCode::LeftArrow));
  EXPECT_EQ(hooked, std::vector<engine::KeyCode>{engine::KeyCode::LeftArrow});
}

TEST(PictureTest, AFileThatIsNotAPictureGivesThePlaceholder) {
  engine::TestEngine engine;
  std::filesystem::path notPicture = engine.folder() / "notes.png";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is loaded.
  std::ofstream(notPicture) << "this is not a picture";
  auto broken = SpriteRegistry::LoadFile(notPicture.string());
  ASSERT_NE(broken->texture, nullptr);
  EXPECT_EQ(broken->texture->width(), 8);
  EXPECT_EQ(broken->texture->height(), 8);

  std::filesystem::path real = engine.folder() / "real.png";
  // Four bytes for each of the 3 x 2 pixels, 24 in all. The unequal sides would reveal width and
  // height being swapped.
  std::vector<unsigned char> pixels(3 * 2 * 4, 200);
  ASSERT_TRUE(WritePng(real.string(), 3, 2, pixels));
  auto picture = SpriteRegistry::LoadFile(real.string());
  EXPECT_EQ(picture->texture->width(), 3);
  EXPECT_EQ(picture->texture->height(), 2);
  // A successful write must leave no partial file beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(real.string() + ".part"));
}

TEST(LetterboxTest, FitsTheReferenceLayoutWholeAndCentred) {
  struct Case {
    int w, h;
    float scale, offsetX, offsetY;
  };
  // The scale is the smaller of w / 1920 and h / 1080, and the space left over is halved. For
  // 1000x1000 the layout is 562.5 high, leaving (1000 - 562.5) / 2 = 218.75 above it; for
  // 2400x1080, 480 spare columns give 240 on each side.
  const Case cases[] = {{1920, 1080, 1, 0, 0},
                        {960, 540, 0.5f, 0, 0},
                        {1000, 1000, 1000 / 1920.0f, 0, 218.75f},
                        {2400, 1080, 1, 240, 0},
                        {1, 1, 1 / 1920.0f, 0, (1 - 1080 / 1920.0f) / 2}};
  for (const Case& c : cases) {
    Letterbox box = Letterbox::For(c.w, c.h);
    EXPECT_FLOAT_EQ(box.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_NEAR(box.offsetX, c.offsetX, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(box.offsetY, c.offsetY, 1e-4) << c.w << "x" << c.h;
    // The round trip must hold even in the 1x1 window, where the point lands at about x = 0.64.
    // Rounding to whole pixels inside either conversion would lose it.
    Vector2 back = box.ToCanvas(box.ToWindow(Vector2{1234, 567}));
    EXPECT_NEAR(back.x, 1234, 1e-2);
    EXPECT_NEAR(back.y, 567, 1e-2);
  }
}

}  // namespace
}  // namespace render
