#pragma once
// A one-line text input. Typing goes to the focused field only; each accepted change tells
// onValueChanged, and leaving the field (Enter, Tab, a click elsewhere) tells onEndEdit. The kind
// of content decides which characters are accepted; a password is never shown, only dots.
// Main thread only.

#include <string>
#include <string_view>

#include "engine/ui/Selectable.h"

namespace engine {

class InputField : public Selectable {
 public:
  enum class ContentType {
    Standard = 0,
    IntegerNumber = 1,
    DecimalNumber = 2,
    Alphanumeric = 3,
    Name = 4,
    EmailAddress = 5,
    Password = 6,
    Pin = 7
  };

  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;
  // Enter pressed in the field (after onEndEdit): the form's main action.
  UiEvent<const std::string&> onSubmit;
  ContentType contentType = ContentType::Standard;
  // Characters at most (UTF-8 code points); 0 for no limit.
  int characterLimit = 0;
  bool readOnly = false;
  // Shown, greyed, while the field is empty.
  std::string placeholder;
  Color textColor = Color::black();
  int fontSize = 36;

  const std::string& text() const { return text_; }
  // Sets the text (cut to the limit) and tells onValueChanged when it changed.
  void text(std::string_view value);
  void SetTextWithoutNotify(std::string_view value);
  // What the field shows: the text, or one dot per character for passwords and pins.
  std::string DisplayText() const;
  bool IsMasked() const;

  bool isFocused() const;
  // Focuses this field (unfocusing any other, which ends its edit).
  void ActivateInputField();
  // Ends the edit: tells onEndEdit with the text.
  void DeactivateInputField();

  // Typing while focused: the characters that the content type accepts, up to the limit.
  // Returns whether the text changed.
  bool Insert(std::string_view typed);
  bool Backspace();
  // Whether this character may be typed at this place in the text.
  bool Accepts(char32_t c, const std::string& current) const;

  void OnDisable() override;
  void OnDestroy() override;

 protected:
  void OnClick() override { ActivateInputField(); }

 private:
  std::string text_;
};

// UTF-8 helpers the field and the front end share.
namespace utf8 {
int Length(std::string_view s);
// The first `count` code points.
std::string Prefix(std::string_view s, int count);
// Removes the last code point.
void PopBack(std::string& s);
// Decodes the next code point at `i` (advancing it); U+FFFD for a broken sequence.
char32_t Next(std::string_view s, std::size_t& i);
void Append(std::string& s, char32_t c);
}  // namespace utf8

}  // namespace engine
