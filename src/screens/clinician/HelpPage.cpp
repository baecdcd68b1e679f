/*
 * Draws the help pictures in code and shows them as titled steps on a modal page with an optional
 * video. Each shape on the canvas is a signed distance function that one fill routine turns into
 * smooth-edged pixels, and later shapes cover earlier ones, so the order of drawing calls matters.
 * Build() makes the hidden page; Open() prepares it for a video part and shows it. A press of the
 * video button plays the video or puts the failure in the message line.
 */
#include "screens/clinician/HelpPage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "data/NetworkManager.h"
#include "engine/Math.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "screens/clinician/YoutubePlayerController.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/OrvelAudioManager.h"
#include "shell/ShellLook.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect {

using W = SetupWidgets;
using engine::Color;

namespace {

constexpr Color SKIN = Color::FromRgba32(232, 190, 160);
constexpr Color SKIN_SHADE = Color::FromRgba32(206, 160, 128);
constexpr Color STRAP = Color::FromRgba32(60, 84, 92);
constexpr Color TRACK = Color::FromRgba32(206, 214, 212);
constexpr Color HOOP = Color::FromRgba32(196, 48, 40);
constexpr Color POLE = Color::FromRgba32(120, 132, 136);

// A picture drawn with smooth edges: each shape covers a pixel by how far its centre lies inside.
class Canvas {
 public:
  // Starts fully transparent, so whatever lies behind the picture shows around the shapes.
  Canvas(int width, int height)
      : texture_(std::make_shared<engine::Texture2D>(width, height, Color(0, 0, 0, 0))) {}

  // A thick line with round ends from a to b.
  void Capsule(float ax, float ay, float bx, float by, float radius, Color color) {
    Fill(std::min(ax, bx) - radius, std::min(ay, by) - radius, std::max(ax, bx) + radius,
         std::max(ay, by) + radius, color, [=](float x, float y) {
           const float dx = bx - ax, dy = by - ay;
           const float length2 = dx * dx + dy * dy;
           // Finds the nearest point of the segment; clamping t is what rounds the ends. For a
           // line from (0, 0) to (10, 0) with radius 3, the pixel at (12, 0) has t = 1.2, clamped
           // to 1, and so lies 2 from the end and 1 inside. When both ends coincide t is 0 and the
           // shape is a disc, which Circle() relies on.
           float t = length2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / length2 : 0.0f;
           t = std::clamp(t, 0.0f, 1.0f);
           const float px = ax + t * dx - x, py = ay + t * dy - y;
           return radius - std::sqrt(px * px + py * py);
         });
  }
  void Circle(float cx, float cy, float radius, Color color) { Capsule(cx, cy, cx, cy, radius, color); }
  void Ring(float cx, float cy, float radius, float width, Color color) {
    Fill(cx - radius - width, cy - radius - width, cx + radius + width, cy + radius + width, color,
         [=](float x, float y) {
           const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
           // The stroke is centred on the radius: radius 22 with width 5 covers distances from
           // 19.5 to 24.5.
           return width / 2 - std::fabs(d - radius);
         });
  }
  // A box with rounded corners, turned by `angle` radians about its centre.
  void Box(float cx, float cy, float halfWidth, float halfHeight, float corner, float angle, Color color) {
    // Half width plus half height is never less than the half diagonal, so the area holds the box
    // at every angle: 8 + 40 = 48 against about 40.8.
    const float reach = halfWidth + halfHeight;
    const float c = std::cos(angle), s = std::sin(angle);
    Fill(cx - reach, cy - reach, cx + reach, cy + reach, color, [=](float x, float y) {
      // Turns the pixel into the box's own axes and folds the four quadrants into one. What is
      // subtracted is the half size of the core, the box without its corner radius, so both half
      // sizes should be at least `corner`.
      const float lx = std::fabs((x - cx) * c + (y - cy) * s) - (halfWidth - corner);
      const float ly = std::fabs(-(x - cx) * s + (y - cy) * c) - (halfHeight - corner);
      const float outside =
          std::sqrt(std::max(lx, 0.0f) * std::max(lx, 0.0f) + std::max(ly, 0.0f) * std::max(ly, 0.0f));
      // Outside the core the distance to it counts, which rounds the corners; inside, the larger
      // of the two negative values does. For half sizes 26 and 20 with corner 8 the centre has lx
      // = -18 and ly = -12, giving 8 + 12 = 20, the distance to the nearest side.
      return corner - (outside + std::min(std::max(lx, ly), 0.0f));
    });
  }
  // A filled triangle.
  void Triangle(float ax, float ay, float bx, float by, float cx, float cy, Color color) {
    Fill(std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}), std::max({ay, by, cy}),
         color, [=](float x, float y) {
           // Signed distance from the pixel to the line through two corners. It divides by the
           // edge's length, so no two corners may coincide.
           auto edge = [&](float x0, float y0, float x1, float y1) {
             const float ex = x1 - x0, ey = y1 - y0;
             const float length = std::sqrt(ex * ex + ey * ey);
             return ((x - x0) * ey - (y - y0) * ex) / length;
           };
           // Inside lies on the same side of every edge; which side follows the winding.
           const float sign = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0 ? -1.0f : 1.0f;
           // The smallest of the three is the distance to the nearest edge, and it turns negative
           // as soon as the pixel is beyond one of them.
           return std::min(
               {sign * edge(ax, ay, bx, by), sign * edge(bx, by, cx, cy), sign * edge(cx, cy, ax, ay)});
         });
  }

  // Hands out the canvas's own texture, not a copy: drawing after this call would still change the
  // picture.
  std::shared_ptr<engine::Texture2D> Done(const std::string& name) {
    texture_->name = name;
    return texture_;
  }

 private:
  // Blends `color` over the pixels of the box by the coverage `inside` gives (signed distance).
  template <class F>
  void Fill(float x0, float y0, float x1, float y1, Color color, F inside) {
    const int w = texture_->width(), h = texture_->height();
    // Clipped to the texture, so a shape may reach past the picture's border. The extra pixels on
    // each side make room for the truncation to int and for the soft edge.
    for (int y = std::max(0, static_cast<int>(y0) - 1); y < std::min(h, static_cast<int>(y1) + 2); ++y) {
      for (int x = std::max(0, static_cast<int>(x0) - 1); x < std::min(w, static_cast<int>(x1) + 2); ++x) {
        // Sampled at the pixel's centre. A centre exactly on the outline gets coverage 0.5; half a
        // pixel further in it is 1, half a pixel further out 0.
        const float coverage =
            std::clamp(inside(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) + 0.5f, 0.0f, 1.0f);
        if (coverage <= 0.0f) continue;
        const Color below = texture_->GetPixel(x, y);
        const float a = coverage * color.a;
        // Colours are stored without their alpha multiplied in, so each is weighted by its alpha
        // and divided by the resulting one. An opaque shape covering half of an empty pixel gives
        // alpha 0.5 with the shape's full colour; without the division its edges would darken.
        const float out = a + below.a * (1 - a);
        auto mix = [&](float top, float bottom) {
          return out > 0 ? (top * a + bottom * below.a * (1 - a)) / out : 0.0f;
        };
        texture_->SetPixel(x, y,
                           Color(mix(color.r, below.r), mix(color.g, below.g), mix(color.b, below.b), out));
      }
    }
  }

  std::shared_ptr<engine::Texture2D> texture_;
};

// An arm bent at the elbow with a sensor strapped above and below the joint.
std::shared_ptr<engine::Texture2D> SensorsPicture() {
  Canvas canvas(HelpPage::PICTURE_WIDTH, HelpPage::PICTURE_HEIGHT);
  const float sx = 70, sy = 60, ex = 190, ey = 150, hx = 310, hy = 70;
  canvas.Capsule(sx, sy, ex, ey, 30, SKIN_SHADE);
  canvas.Capsule(ex, ey, hx, hy, 26, SKIN);
  canvas.Circle(hx + 8, hy - 6, 24, SKIN);
  // Each centre lies on the axis of its limb and the angle is that limb's slope: atan(90 / 120) is
  // about 0.64 and atan(-80 / 120) about -0.59. If the arm's points move, these must be worked out
  // again.
  for (const auto& [cx, cy, angle] :
       {std::tuple{125.0f, 101.0f, 0.64f}, std::tuple{255.0f, 107.0f, -0.59f}}) {
    // The strap goes first so that the sensor covers its middle. Its half height of 40 runs across
    // the limb and stands out past the limb radii of 30 and 26.
    canvas.Box(cx, cy, 8, 40, 4, angle, STRAP);
    canvas.Box(cx, cy, 26, 20, 8, angle, ShellLook::ACCENT);
    canvas.Circle(cx, cy, 5, Color::white());
  }
  return canvas.Done("help-sensors");
}

// The movement between its start (a circle) and its end (a triangle) mark on the slider.
std::shared_ptr<engine::Texture2D> PositionsPicture() {
  Canvas canvas(HelpPage::PICTURE_WIDTH, HelpPage::PICTURE_HEIGHT);
  canvas.Capsule(40, 160, 320, 160, 10, TRACK);
  // The filled part ends at x = 230, where the knob is drawn further down; the three values must
  // change together.
  canvas.Capsule(40, 160, 230, 160, 10, ShellLook::ACCENT);
  canvas.Circle(40, 160, 20, ShellLook::INK);
  // A smaller white disc over the dark one leaves a ring as the start mark.
  canvas.Circle(40, 160, 10, Color::white());
  canvas.Triangle(300, 180, 340, 180, 320, 140, ShellLook::INK);
  canvas.Circle(230, 160, 22, Color::white());
  canvas.Ring(230, 160, 22, 5, ShellLook::ACCENT);
  // The way back and forth above the track.
  for (int i = 0; i <= 20; ++i) {
    const float t = static_cast<float>(i) / 20.0f;
    // Half a sine wave: y is 100 at both ends and about 50 in the middle, at x = 180. Smaller y is
    // higher up.
    const float x = 60 + t * 240, y = 100 - std::sin(t * 3.14159f) * 50;
    canvas.Circle(x, y, 4, ShellLook::QUIET);
  }
  // The two arrowheads mirror each other about x = 180 and so have opposite windings, which
  // Triangle() allows for.
  canvas.Triangle(290, 86, 314, 108, 284, 114, ShellLook::QUIET);
  canvas.Triangle(70, 86, 46, 108, 76, 114, ShellLook::QUIET);
  return canvas.Done("help-positions");
}

// A ball on its way along a dotted arc to the hoop on its pole.
std::shared_ptr<engine::Texture2D> PlayPicture() {
  Canvas canvas(HelpPage::PICTURE_WIDTH, HelpPage::PICTURE_HEIGHT);
  canvas.Capsule(300, 90, 300, 210, 6, POLE);
  canvas.Box(282, 84, 40, 4, 2, 0, HOOP);
  for (int i = 0; i <= 12; ++i) {
    const float t = static_cast<float>(i) / 12.0f;
    // The sine stops at 2.6, short of a half wave, so the path ends higher than it began: from
    // (60, 170) it rises to about y = 40 and comes down to about (260, 103), near the hoop.
    const float x = 60 + t * 200, y = 170 - std::sin(t * 2.6f) * 130;
    canvas.Circle(x, y, 3.5f, ShellLook::QUIET);
  }
  // Drawn after the dots, so the ball hides the first of them.
  canvas.Circle(60, 180, 26, ShellLook::ACCENT);
  canvas.Capsule(42, 170, 78, 190, 3, Color::FromRgba32(200, 110, 20));
  return canvas.Done("help-play");
}

struct Step {
  const char* title;
  const char* text;
};
// The order must match the cases of StepPicture(), as Build() uses one index for both.
constexpr Step STEPS[HelpPage::STEP_COUNT] = {{"help-sensors-title", "help-sensors-desc"},
                                              {"help-positions-title", "help-positions-desc"},
                                              {"help-play-title", "help-play-desc"}};

}  // namespace

// Draws the picture afresh on each call; any step other than 0 and 1 gets the last picture.
std::shared_ptr<engine::Texture2D> HelpPage::StepPicture(int step) {
  switch (step) {
    case 0:
      return SensorsPicture();
    case 1:
      return PositionsPicture();
    default:
      return PlayPicture();
  }
}

HelpPage* HelpPage::Build(engine::GameObject* screen) {
  engine::GameObject* cover = W::Element("HelpPage", {0, 0, 1920, 1080}, screen);
  W::Card(cover, ShellLook::SCRIM)->raycastTarget = true;
  auto* page = cover->AddComponent<HelpPage>();
  engine::GameObject* card = W::Element("HelpCard", {160, 60, 1600, 960}, cover);
  W::Card(card);
  W::Label(W::Element("HelpTitle", {48, 24, 1504, 80}, card), "help-title", ShellLook::TITLE_TEXT,
           ShellLook::INK)
      ->text->fontStyle = engine::FontStyle::Bold;
  for (int i = 0; i < STEP_COUNT; ++i) {
    // Columns of 472 units with gaps of 40 start at 48, 560 and 1072; the last ends at 1544 on the
    // 1600 wide card.
    const float x = 48 + static_cast<float>(i) * 512;
    engine::GameObject* picture =
        W::Element("HelpPicture" + std::to_string(i), {x + 56, 124, PICTURE_WIDTH, PICTURE_HEIGHT}, card);
    auto* image = picture->AddComponent<engine::Image>();
    image->sprite = engine::Sprite::Create(StepPicture(i));
    image->raycastTarget = false;
    TextTranslator* heading =
        W::Label(W::Element("HelpStepTitle" + std::to_string(i), {x, 364, 472, 56}, card), STEPS[i].title,
                 ShellLook::BODY_TEXT, ShellLook::INK, engine::TextAnchor::MiddleLeft);
    heading->text->fontStyle = engine::FontStyle::Bold;
    W::Label(W::Element("HelpStepText" + std::to_string(i), {x, 428, 472, 300}, card), STEPS[i].text, 32,
             ShellLook::INK, engine::TextAnchor::UpperLeft);
  }
  page->message = W::Label(W::Element("HelpMessage", {48, 736, 1504, 56}, card), "", 32, ShellLook::DANGER);
  page->videoBtn = W::Button("HelpVideoButton", {388, 816, 480, 112}, card, "help-video-btn");
  page->videoBtn->onClick.AddListener([page] { page->OnVideoBtn(); });
  // The player sits on the video button's object and so goes away together with it.
  page->video = page->videoBtn->gameObject()->AddComponent<YoutubePlayerController>();
  page->closeBtn = W::Button("HelpCloseButton", {900, 816, 312, 112}, card, "close-btn", true);
  page->closeBtn->onClick.AddListener([page] {
    page->Close();
    OrvelAudioManager::Click();
  });
  cover->SetActive(false);
  return page;
}

void HelpPage::Open(VideoParts part) {
  // The part is kept for a later press of the video button; the link looked up below only decides
  // whether that button is shown.
  if (video) video->VideoPart = part;
  // The video only where there is one to open.
  const NetworkManager* accounts = NetworkManager::instance;
  // Parts other than GAME use the help video's link, and without an account manager there is no
  // link at all.
  const std::string link = !accounts                  ? std::string()
                           : part == VideoParts::GAME ? accounts->GetGameVideoUrl()
                                                      : accounts->GetHelpVideoUrl();
  if (videoBtn) videoBtn->gameObject()->SetActive(!link.empty());
  // Close beside the video button, or alone in the middle.
  if (closeBtn) {
    // Alone, the close button is centred on the card: (1600 - 312) / 2 = 644. Otherwise it returns
    // to 900, its place in Build(); a change to the card's width or that place must be made here
    // too.
    if (auto* place = closeBtn->gameObject()->GetComponent<engine::RectTransform>())
      place->rect.x = link.empty() ? (1600 - place->rect.width) / 2 : 900;
  }
  // Removes a failure left from an earlier opening, since the page object is reused.
  if (message) message->SetKey("");
  gameObject()->SetActive(true);
  gameObject()->SetAsLastSibling();
}

// Silent by itself: the click sound belongs to the close button's listener, so code can close the
// page without it.
void HelpPage::Close() { gameObject()->SetActive(false); }

// Looks at the page's own switch only, so it stays true while a parent is hidden.
bool HelpPage::IsOpen() const { return gameObject()->activeSelf(); }

void HelpPage::OnVideoBtn() {
  std::string error;
  if (video && !video->PlayVideo(&error)) {
    // The player's error is itself translated first and then goes into the failure phrase as its
    // argument; without a translation manager it is passed on as it came.
    if (message)
      message->SetKey(VIDEO_FAILED_KEY, TranslationManager::instance
                                            ? TranslationManager::instance->Translate(error, true)
                                            : error);
  } else if (message) {
    message->SetKey("");
  }
  OrvelAudioManager::Click();
}

}  // namespace OrvelConnect
