/*
 * Assembles the clinician controls by layering engine components on the shared setup widgets: an
 * element is placed under its parent, usually given a card as its body, and then gets its
 * interactive component. The larger builders use the smaller ones: the language menu's popup holds
 * a language choice, whose buttons may be card buttons. Nothing is stored here, so listeners
 * capture the object pointers they act on. Spinners, covers and the menu's popup start inactive
 * and appear only when they are activated.
 */
#include "screens/clinician/ClinicianWidgets.h"

#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "screens/setup/SetupWidgets.h"
#include "shell/ShellLook.h"
#include "shell/TranslationSelector.h"

namespace OrvelConnect {

using W = SetupWidgets;

engine::InputField* ClinicianWidgets::Input(const std::string& name, engine::Rect rect,
                                            engine::GameObject* parent, const std::string& captionKey,
                                            engine::InputField::ContentType type) {
  // The caption takes 48 units and ends 4 above the input, so a caller must leave 52 units free
  // over `rect`: an input at y = 200 has its caption from 148 to 196.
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

engine::GameObject* ClinicianWidgets::Spinner(const std::string& name, engine::Rect rect,
                                              engine::GameObject* parent) {
  engine::GameObject* object = W::Element(name, rect, parent);
  auto* image = object->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape("spinner");
  image->color = ShellLook::ACCENT;
  // The spinner takes no raycasts, so it does not catch presses meant for a control it overlaps.
  image->raycastTarget = false;
  object->SetActive(false);
  return object;
}

engine::Button* ClinicianWidgets::IconButton(const std::string& name, engine::Rect rect,
                                             engine::GameObject* parent, const std::string& shape,
                                             engine::Color body) {
  engine::GameObject* object = W::Element(name, rect, parent);
  W::Card(object, body);
  auto* button = object->AddComponent<engine::Button>();
  button->colors.disabledColor = engine::Color(0.7f, 0.7f, 0.7f, 0.45f);
  // The icon's place is relative to the button and covers its middle half: on a 96 x 96 button it
  // is 48 x 48 at (24, 24).
  engine::GameObject* icon =
      W::Element(name + "Icon",
                 {rect.width * 0.25f, rect.height * 0.25f, rect.width * 0.5f, rect.height * 0.5f}, object);
  auto* image = icon->AddComponent<engine::Image>();
  image->sprite = engine::Sprite::Shape(shape);
  image->color = ShellLook::INK;
  // Leaves the press to the button's own card instead of the picture on top of it.
  image->raycastTarget = false;
  return button;
}

}  // namespace OrvelConnect

namespace OrvelConnect {

engine::Button* ClinicianWidgets::CardButton(const std::string& name, engine::Rect rect,
                                             engine::GameObject* parent, const std::string& key) {
  // The edge is a larger rounded card behind the button, its sibling.
  W::Card(W::Element(name + "Edge",
                     {rect.x - EDGE, rect.y - EDGE, rect.width + 2 * EDGE, rect.height + 2 * EDGE}, parent),
          EDGE_COLOR)
      ->raycastTarget = false;
  // Made after the edge so that it is drawn over it. As the two are siblings, hiding or moving the
  // returned button leaves the edge where it is; to treat them as one, put both under a common
  // parent.
  engine::Button* button = W::Button(name, rect, parent, key);
  // Replaces the body colour given by the setup button; this relies on that button having its
  // Image on its own object.
  button->gameObject()->GetComponent<engine::Image>()->color = ON_CARD;
  return button;
}

engine::GameObject* ClinicianWidgets::LanguageChoice(const std::string& name, engine::Rect rect,
                                                     engine::GameObject* parent, bool column, bool onCard) {
  engine::GameObject* group = SetupWidgets::Element(name, rect, parent);
  auto* selector = group->AddComponent<TranslationSelector>();
  constexpr float GAP = 24.0f;
  // Length of one button along the stack once the gaps between buttons are taken off. The menu's
  // column of 456 gives (456 - 3 * 24) / 4 = 96, so the buttons start at 0, 120, 240 and 360 and
  // the last ends exactly at 456.
  const float along = ((column ? rect.height : rect.width) - GAP * (LANGUAGE_COUNT - 1)) / LANGUAGE_COUNT;
  for (int i = 0; i < LANGUAGE_COUNT; ++i) {
    const std::string code = LANGUAGES[i];
    const float offset = static_cast<float>(i) * (along + GAP);
    const engine::Rect place =
        column ? engine::Rect{0, offset, rect.width, along} : engine::Rect{offset, 0, along, rect.height};
    const std::string buttonName = "LanguageButton-" + code, key = "language-name-" + code;
    engine::Button* button = onCard ? CardButton(buttonName, place, group, key)
                                    : SetupWidgets::Button(buttonName, place, group, key);
    // The code is captured by value because the loop's string ends with each pass; the selector
    // sits on the group that is the buttons' parent.
    button->onClick.AddListener([selector, code] { selector->SelectLanguage(code); });
  }
  return group;
}

engine::Button* ClinicianWidgets::LanguageMenu(const std::string& name, engine::Rect rect,
                                               engine::GameObject* screen) {
  engine::Button* open = SetupWidgets::Button(name, rect, screen, "language-title");
  engine::GameObject* popup = SetupWidgets::Element(name + "Popup", {0, 0, 1920, 1080}, screen);
  // The scrim must take raycasts, or presses beside the card would reach the controls of the
  // screen beneath.
  SetupWidgets::Card(popup, ShellLook::SCRIM)->raycastTarget = true;
  engine::GameObject* card = SetupWidgets::Element("Card", {660, 160, 600, 760}, popup);
  SetupWidgets::Card(card);
  SetupWidgets::Label(SetupWidgets::Element("Title", {40, 24, 520, 80}, card), "language-title",
                      ShellLook::TITLE_TEXT);
  engine::GameObject* choice = LanguageChoice("Languages", {100, 128, 400, 456}, card, true, true);
  engine::Button* close = CardButton("CloseButton", {180, 624, 240, 96}, card, "close-btn");
  close->onClick.AddListener([popup] { popup->SetActive(false); });
  // A second listener on each language button, next to the one from LanguageChoice() that selects
  // the language: this one only closes the popup.
  for (engine::Button* language : choice->GetComponentsInChildren<engine::Button>())
    language->onClick.AddListener([popup] { popup->SetActive(false); });
  popup->SetActive(false);
  open->onClick.AddListener([popup] {
    popup->SetActive(true);
    // Controls added to the screen after this menu would otherwise be drawn over the popup.
    popup->SetAsLastSibling();
  });
  return open;
}

engine::GameObject* ClinicianWidgets::ModalCover(const std::string& name, engine::GameObject* pageRoot) {
  // Cancels the page's offset: with the page at (300, 190) the cover starts at (-300, -190), which
  // is the canvas origin. This holds only if `pageRoot` itself lies at the page's origin.
  engine::GameObject* cover = SetupWidgets::Element(name, {-PAGE_AREA.x, -PAGE_AREA.y, 1920, 1080}, pageRoot);
  SetupWidgets::Card(cover, ShellLook::SCRIM)->raycastTarget = true;
  cover->SetActive(false);
  return cover;
}

}  // namespace OrvelConnect
