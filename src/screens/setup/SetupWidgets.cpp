#include "screens/setup/SetupWidgets.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/RectTransform.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/SimulatedBlePlugin.h"

namespace OrvelConnect {

using engine::Color;
using engine::GameObject;

GameObject* SetupWidgets::Element(const std::string& name, engine::Rect rect, GameObject* parent) {
  GameObject* object = GameObject::Create(name, parent);
  object->AddComponent<engine::RectTransform>()->rect = rect;
  return object;
}

// With ground false the canvas gets no image of its own, so whatever lies below it stays visible.
GameObject* SetupWidgets::Screen(const std::string& name, int sortingOrder, bool ground) {
  GameObject* screen = GameObject::Create(name);
  screen->AddComponent<engine::RectTransform>()->fillParent = true;
  screen->AddComponent<engine::Canvas>()->sortingOrder = sortingOrder;
  if (ground) {
    auto* image = screen->AddComponent<engine::Image>();
    image->sprite = engine::Sprite::Shape("rect");
    image->color = ShellLook::GROUND;
  }
  return screen;
}

engine::Image* SetupWidgets::Card(GameObject* object, Color color) {
  auto* image = object->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape("rounded");
  image->color = color;
  return image;
}

// The text sits on a child object, which leaves the object itself free to carry an Image, as in
// Button.
engine::Text* SetupWidgets::Text(GameObject* object, int size, Color color, engine::TextAnchor anchor) {
  GameObject* holder = GameObject::Create(object->name + "-text", object);
  holder->AddComponent<engine::RectTransform>()->fillParent = true;
  auto* text = holder->AddComponent<engine::Text>();
  text->fontSize = size;
  text->color = color;
  text->alignment = anchor;
  return text;
}

// The translator is placed on the child that Text made, beside the text it fills, and is returned
// in place of the text.
TextTranslator* SetupWidgets::Label(GameObject* object, const std::string& key, int size, Color color,
                                    engine::TextAnchor anchor) {
  engine::Text* text = Text(object, size, color, anchor);
  auto* translator = text->gameObject()->AddComponent<TextTranslator>(key);
  translator->text = text;
  return translator;
}

engine::Button* SetupWidgets::Button(const std::string& name, engine::Rect rect, GameObject* parent,
                                     const std::string& key, bool main) {
  GameObject* object = Element(name, rect, parent);
  Card(object, main ? ShellLook::ACCENT : ShellLook::CARD);
  auto* button = object->AddComponent<engine::Button>();
  // Paler when it cannot be pressed: a main one fades into the card under it; a light one turns
  // an opaque grey, as a see-through one over the dark ground left its label unreadable (a main
  // one standing on the ground follows FollowEnabled). Darker while pressed.
  button->colors.disabledColor = main ? Color(0.7f, 0.7f, 0.7f, 0.45f) : DISABLED_TINT;
  if (main) button->colors.pressedColor = ShellLook::ACCENT_PRESSED_TINT;
  // A Back or Close is what Escape presses.
  button->cancel = key == "back-btn" || key == "close-btn";
  Label(object, key, ShellLook::BODY_TEXT, main ? ShellLook::ON_ACCENT : ShellLook::INK);
  return button;
}

GameObject* SetupWidgets::KeyHint(engine::Rect rect, GameObject* parent) {
  GameObject* hint = Element("KeyHint", rect, parent);
  Label(hint, SIMULATED_KEYS_HINT, HINT_TEXT, Color(1, 1, 1, 0.85f), engine::TextAnchor::MiddleLeft);
  ShowKeyHint(hint);
  return hint;
}

void SetupWidgets::ShowKeyHint(GameObject* hint) {
  if (!hint) return;
  // The simulated sensors' keyboard joint bends with up and down; without any sensors at all the
  // device manager moves the position itself with left and right.
  const bool simulated = platform::SimulatedBlePlugin::KeysMoveTheJoint();
  const bool none = !simulated && platform::BlePluginFactory::IsEditorMode();
  hint->SetActive(simulated || none);
  if (auto* words = hint->GetComponentInChildren<TextTranslator>(true))
    words->SetKey(none ? NO_SENSOR_KEYS_HINT : SIMULATED_KEYS_HINT);
}

GameObject* SetupWidgets::Highlight(GameObject* control) {
  // A glowing frame just behind the control: a sibling placed before it, so it is drawn first.
  GameObject* parent = control->parent();
  const engine::Rect r = engine::RectTransform::Of(control)->rect;
  constexpr float GLOW = 12.0f;
  GameObject* glow = Element(control->name + "Highlight",
                             {r.x - GLOW, r.y - GLOW, r.width + 2 * GLOW, r.height + 2 * GLOW}, parent);
  auto* image = glow->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape("rounded");
  image->color = HIGHLIGHT;
  image->raycastTarget = false;
  glow->SetSiblingIndex(control->GetSiblingIndex());
  glow->SetActive(false);
  return glow;
}

namespace {

constexpr int PICTURE_SIZE = 128;

// A ring filled clockwise from the top to `fraction`, the rest as a faint track.
std::shared_ptr<engine::Texture2D> ProgressRing(float fraction, bool check) {
  auto texture = std::make_shared<engine::Texture2D>(PICTURE_SIZE, PICTURE_SIZE, Color::clear());
  // The centre is 63.5, between two pixels, which keeps the ring symmetrical.
  const float centre = (PICTURE_SIZE - 1) / 2.0f;
  // Radii of about 58.9 and 41 pixels; what lies outside the ring stays clear, except for the
  // check mark.
  const float outer = PICTURE_SIZE * 0.46f, inner = PICTURE_SIZE * 0.32f;
  const Color done = check ? SetupWidgets::SUCCESS : ShellLook::ACCENT;
  const Color track(1, 1, 1, 0.25f);
  for (int y = 0; y < PICTURE_SIZE; ++y)
    for (int x = 0; x < PICTURE_SIZE; ++x) {
      const float dx = x - centre, dy = y - centre;
      const float r = std::sqrt(dx * dx + dy * dy);
      // The mark is kept at least 4 pixels away from the ring's inner edge.
      if (check && r < inner - 4) {
        // A check mark inside: two strokes.
        auto near = [&](float ax, float ay, float bx, float by) {
          const float vx = bx - ax, vy = by - ay;
          const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
          const float px = ax + vx * t - x, py = ay + vy * t - y;
          // Compares squared distances, so no root is needed: 36 is 6 squared, giving strokes 12
          // pixels wide with round ends.
          return px * px + py * py < 36.0f;
        };
        if (near(40, 66, 56, 82) || near(56, 82, 90, 46)) texture->SetPixel(x, y, SetupWidgets::SUCCESS);
        continue;
      }
      if (r < inner || r > outer) continue;
      // Clockwise from the top (rows run downwards).
      float angle = std::atan2(dx, -dy) / (2.0f * engine::Mathf::PI);
      // The angle is a fraction of a turn: 0 at the top, 0.25 at the right, 0.5 at the bottom. The
      // left half comes out negative, so the leftmost point's -0.25 becomes 0.75.
      if (angle < 0) angle += 1.0f;
      // At fraction 1/3 the right side (0.25) is filled and the bottom (0.5) is track. At 0
      // nothing is filled, because dx is never exactly zero with the centre between pixels; at 1
      // the whole ring is.
      texture->SetPixel(x, y, angle <= fraction ? done : track);
    }
  return texture;
}

}  // namespace

std::vector<std::shared_ptr<engine::Sprite>> SetupWidgets::ProgressSprites() {
  // Drawn on the first call; later calls return a new vector that shares the same sprites. The
  // index is the number of thirds completed.
  static const std::vector<std::shared_ptr<engine::Sprite>> sprites = {
      engine::Sprite::Create(ProgressRing(0.0f, false), "progress-0"),
      engine::Sprite::Create(ProgressRing(1.0f / 3.0f, false), "progress-1"),
      engine::Sprite::Create(ProgressRing(2.0f / 3.0f, false), "progress-2"),
      engine::Sprite::Create(ProgressRing(1.0f, true), "progress-3"),
  };
  return sprites;
}

std::shared_ptr<engine::Sprite> SetupWidgets::ConnectSprite() {
  static const auto sprite = engine::Sprite::Shape("plus");
  return sprite;
}

std::shared_ptr<engine::Sprite> SetupWidgets::DisconnectSprite() {
  static const auto sprite = engine::Sprite::Shape("cross");
  return sprite;
}

void SetupWidgets::FollowEnabled(engine::Button* button) {
  if (!button) return;
  button->colors.disabledColor = DISABLED_TINT;
  if (auto* body = button->gameObject()->GetComponent<engine::Image>())
    body->color = button->IsInteractable() ? ShellLook::ACCENT : ShellLook::CARD;
}

}  // namespace OrvelConnect
