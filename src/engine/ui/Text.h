#pragma once
// A text label: its text (with "<Size=N>" runs), colour, size and alignment inside its rectangle.
// Screens set the fields; the front end draws them. Main thread only.

#include <string>
#include <vector>

#include "engine/ui/RectTransform.h"
#include "engine/ui/RichText.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

class Text : public UiBehaviour {
 public:
  Text() = default;
  explicit Text(std::string initialText) : text(std::move(initialText)) {}

  std::string text;
  Color color = Color::white();
  int fontSize = 36;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::MiddleCenter;
  // Size tags are read only when set; otherwise they show as written.
  bool richText = true;
  // Labels let clicks through to what lies under them, so that a button's label clicks the button.
  bool raycastTarget = false;

  std::vector<TextRun> Runs() const;
  // What a reader sees: the text without size tags.
  std::string PlainText() const;
};

}  // namespace engine
