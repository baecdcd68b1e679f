/*
 * Builds panels out of engine objects and components. Ui makes the positioned object, Panel and
 * Label put components on an object that already exists, and Button combines them: its own object
 * carries the panel and the click handling, while the icon and label sit on child objects. The
 * returned pointers let the caller adjust the piece further.
 */
#include "game/GameWidgets.h"

#include <string_view>
#include <utility>

#include "engine/ui/RectTransform.h"
#include "shell/TextTranslator.h"

using engine::Color;
using engine::GameObject;
using OrvelConnect::ShellLook;

namespace gamewidgets {

GameObject* Ui(const std::string& name, GameObject* parent, float x, float y, float w, float h) {
  GameObject* go = GameObject::Create(name, parent);
  go->AddComponent<engine::RectTransform>()->SetRect(x, y, w, h);
  return go;
}

engine::Image* Panel(GameObject* go, Color colour, const char* shape) {
  auto* image = go->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape(shape);
  image->color = colour;
  return image;
}

engine::Text* Label(GameObject* go, const std::string& key, int size, Color colour) {
  auto* text = go->AddComponent<engine::Text>();
  text->fontSize = size;
  text->color = colour;
  text->raycastTarget = false;
  if (!key.empty()) go->AddComponent<OrvelConnect::TextTranslator>()->SetKey(key);
  return text;
}

engine::Button* Button(GameObject* parent, const std::string& name, float x, float y, float w, float h,
                       const std::string& key, const char* icon, Color colour,
                       std::function<void()> onClick) {
  GameObject* go = Ui(name, parent, x, y, w, h);
  Panel(go, colour);
  auto* button = go->AddComponent<engine::Button>();
  if (colour == ShellLook::ACCENT) button->colors.pressedColor = ShellLook::ACCENT_PRESSED_TINT;
  button->onClick.AddListener(std::move(onClick));
  // The back arrow is what Escape presses.
  button->cancel = icon && std::string_view(icon) == "art:icon-back";
  // A drawn icon has its own ink; a shape is drawn in ink.
  if (icon) {
    // A name shorter than four characters is fine here, as substr stops at its end.
    bool drawn = std::string_view(icon).substr(0, 4) == "art:";
    // Centres a 64 by 64 icon: on a 200 by 80 button it starts at 68, 8. It takes no pointer hits,
    // so the press reaches the button.
    Panel(Ui(name + "Icon", go, w * 0.5f - 32, h * 0.5f - 32, 64, 64),
          drawn ? Color::white() : ShellLook::INK, icon)
        ->raycastTarget = false;
  }
  if (!key.empty()) Label(Ui(name + "Label", go, 0, 0, w, h), key, ShellLook::BODY_TEXT);
  return button;
}

}  // namespace gamewidgets
