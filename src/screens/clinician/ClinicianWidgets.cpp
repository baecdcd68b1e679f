/*
 * Creates the clinician screens' inputs, spinners and icon buttons from the shared setup widgets,
 * adding colours and limits of their own. Each function makes its objects under the given parent
 * and returns a pointer for the screen to keep; no state is held here.
 */
#include "screens/clinician/ClinicianWidgets.h"

#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

using W = SetupWidgets;

engine::InputField* ClinicianWidgets::Input(const std::string& name, engine::Rect rect, engine::GameObject* parent,
                                            const std::string& captionKey, engine::InputField::ContentType type) {
  // The caption sits outside `rect`, from 52 to 4 units above it, so callers must leave that room.
  // An input at y 300 has its caption from 248 to 296.
  W::Label(W::Element(name + "Caption", {rect.x, rect.y - 52, rect.width, 48}, parent), captionKey,
           ShellLook::BODY_TEXT, ShellLook::QUIET, engine::TextAnchor::MiddleLeft);
  engine::GameObject* object = W::Element(name, rect, parent);
  W::Card(object, engine::Color::white());
  auto* input = object->AddComponent<engine::InputField>();
  input->contentType = type;
  input->textColor = ShellLook::INK;
  input->fontSize = ShellLook::BODY_TEXT;
  input->characterLimit = 256;
  input->colors.disabledColor = engine::Color(0.85f, 0.85f, 0.85f, 0.6f);
  return input;
}

engine::GameObject* ClinicianWidgets::Spinner(const std::string& name, engine::Rect rect, engine::GameObject* parent) {
  engine::GameObject* object = W::Element(name, rect, parent);
  auto* image = object->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape("spinner");
  image->color = ShellLook::ACCENT;
  image->raycastTarget = false;
  // Starts inactive; the screen switches the returned object on and off around its own waiting.
  object->SetActive(false);
  return object;
}

engine::Button* ClinicianWidgets::IconButton(const std::string& name, engine::Rect rect, engine::GameObject* parent,
                                             const std::string& shape, engine::Color body) {
  engine::GameObject* object = W::Element(name, rect, parent);
  W::Card(object, body);
  auto* button = object->AddComponent<engine::Button>();
  button->colors.disabledColor = engine::Color(0.7f, 0.7f, 0.7f, 0.45f);
  // The icon takes the middle half of the button: on a 96 by 96 button it is 48 by 48, placed at
  // 24, 24. It ignores raycasts so that taps reach the button.
  engine::GameObject* icon = W::Element(name + "Icon", {rect.width * 0.25f, rect.height * 0.25f,
                                                        rect.width * 0.5f, rect.height * 0.5f}, object);
  auto* image = icon->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape(shape);
  image->color = ShellLook::INK;
  image->raycastTarget = false;
  return button;
}

}  // namespace OrvelConnect
