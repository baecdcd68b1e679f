#pragma once
// Building blocks of the clinician screens beyond the shared setup widgets: a captioned text
// input, a busy spinner and small icon buttons, all in the app's look. They only create objects;
// the screens keep the pointers. Main thread only.
#include <string>

#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiTypes.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

struct ClinicianWidgets {
  // Where the hub's pages sit on the 1920 x 1080 canvas: right of the side bar, under the title.
  static constexpr engine::Rect PAGE_AREA{300, 190, 1500, 860};
  // A dimmed cover of the whole canvas for a modal card, made inside a page of the hub (whose
  // origin is PAGE_AREA's): hidden at first; children are placed in canvas units.
  static engine::GameObject* ModalCover(const std::string& name, engine::GameObject* pageRoot);

  // The product name shown on the sign-in card.
  static constexpr const char* PRODUCT_NAME = "Orvel";

  // A white rounded input with a translated caption above it; `rect` is the input's own place.
  static engine::InputField* Input(
      const std::string& name, engine::Rect rect, engine::GameObject* parent, const std::string& captionKey,
      engine::InputField::ContentType type = engine::InputField::ContentType::Standard);
  // A turning spinner filling `rect`, hidden at first.
  static engine::GameObject* Spinner(const std::string& name, engine::Rect rect, engine::GameObject* parent);
  // The body of a secondary control standing on a light card.
  static constexpr engine::Color ON_CARD = engine::Color::FromRgba32(206, 214, 212);

  // A light secondary button with a picture of a shape instead of a label; `body` is its colour
  // (ON_CARD for one on a card).
  static engine::Button* IconButton(const std::string& name, engine::Rect rect, engine::GameObject* parent,
                                    const std::string& shape, engine::Color body = ShellLook::CARD);

  // A light secondary button on a light card: a grey body inside an edge of EDGE units that
  // stands out from the card (over 3 : 1), so that it reads as a button and not as a line of text.
  static constexpr float EDGE = 4.0f;
  static constexpr engine::Color EDGE_COLOR = ShellLook::QUIET;
  static engine::Button* CardButton(const std::string& name, engine::Rect rect, engine::GameObject* parent,
                                    const std::string& key);

  // The languages of the phrase files, by code, in the order the choice shows them.
  static constexpr const char* LANGUAGES[] = {"en", "de", "es", "fr"};
  static constexpr int LANGUAGE_COUNT = 4;
  // The language choice: one button per language inside `rect` ("LanguageButton-<code>"), in a
  // column or a row, each named in its own language; a press loads that language and keeps it
  // under "lang" (TranslationSelector). `onCard`: the buttons stand on a light card (CardButton).
  static engine::GameObject* LanguageChoice(const std::string& name, engine::Rect rect,
                                            engine::GameObject* parent, bool column, bool onCard = false);
  // A "Language" button at `rect` that opens the language choice on a card over the whole
  // screen (dimmed); a choice or "Close" closes it. Answers the button.
  static engine::Button* LanguageMenu(const std::string& name, engine::Rect rect, engine::GameObject* screen);
};

}  // namespace OrvelConnect
