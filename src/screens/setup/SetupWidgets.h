#pragma once
// Building blocks of the setup screens in the app's look: cards, translated labels, buttons
// with a translated label, highlights, the progress pictures of the automatic detection. They
// only create objects; the screens keep the pointers. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Texture2D.h"
#include "shell/ShellLook.h"
#include "shell/TextTranslator.h"

namespace OrvelConnect {

struct SetupWidgets {
  static constexpr engine::Color SUCCESS = engine::Color::FromRgba32(64, 168, 96);
  static constexpr engine::Color HIGHLIGHT = engine::Color::FromRgba32(255, 196, 92);
  static constexpr float CORNER = 16.0f;
  // The tint of a light button that cannot be pressed: a grey body its greyed label reads on.
  static constexpr engine::Color DISABLED_TINT = engine::Color(0.85f, 0.87f, 0.87f, 1.0f);
  static constexpr int INSTRUCTION_TEXT = 48;
  static constexpr int HINT_TEXT = 28;

  // An element with its rectangle (relative to the parent element).
  static engine::GameObject* Element(const std::string& name, engine::Rect rect, engine::GameObject* parent);
  // A canvas covering the screen, with the calm ground colour behind it.
  static engine::GameObject* Screen(const std::string& name, int sortingOrder = 0, bool ground = true);
  static engine::Image* Card(engine::GameObject* object, engine::Color color = ShellLook::CARD);
  // A label filling its object's rectangle that shows the phrase of a key.
  static TextTranslator* Label(engine::GameObject* object, const std::string& key, int size,
                               engine::Color color = ShellLook::INK,
                               engine::TextAnchor anchor = engine::TextAnchor::MiddleCenter);
  // A plain label (its text set by the screen) on a child that fills the object.
  static engine::Text* Text(engine::GameObject* object, int size, engine::Color color = ShellLook::INK,
                            engine::TextAnchor anchor = engine::TextAnchor::MiddleCenter);
  // A rounded button with a translated label; the main action in the accent colour, its label
  // in ShellLook::ON_ACCENT.
  static engine::Button* Button(const std::string& name, engine::Rect rect, engine::GameObject* parent,
                                const std::string& key, bool main = false);
  // Keeps a main button's body in step with its state: the accent while it can be pressed, a
  // light card (under its greyed label) while it cannot, instead of a dimmed accent the label
  // cannot be read on.
  static void FollowEnabled(engine::Button* button);
  // The keys that move the joint, as a quiet line; shown only while the keyboard drives it
  // (ShowKeyHint): the simulated sensors' keys, or, with no sensors at all, the keys that move
  // the position itself.
  static constexpr const char* SIMULATED_KEYS_HINT = "sim-keys-hint";
  static constexpr const char* NO_SENSOR_KEYS_HINT = "no-sensor-keys-hint";
  static engine::GameObject* KeyHint(engine::Rect rect, engine::GameObject* parent);
  static void ShowKeyHint(engine::GameObject* hint);
  // A glowing frame around a control (drawn behind it), hidden at first.
  static engine::GameObject* Highlight(engine::GameObject* control);

  // The detection's progress pictures, drawn here: an empty ring, one third, two thirds, and the
  // full ring with a check mark.
  static std::vector<std::shared_ptr<engine::Sprite>> ProgressSprites();
  // The connect and disconnect pictures of a device row's button.
  static std::shared_ptr<engine::Sprite> ConnectSprite();
  static std::shared_ptr<engine::Sprite> DisconnectSprite();
};

}  // namespace OrvelConnect
