/*
 * Holds the UTF-8 helpers and the editing rules of a one-line text input. Typed bytes are decoded
 * one code point at a time, filtered by content type and limit, and encoded back into text_, so
 * the limit and the masking dots count characters, not bytes. Which field has the focus is kept in
 * EventSystem alone; this code asks it before each edit and changes focus through it. Text set by
 * code passes the limit but not the content filter.
 */
#include "engine/ui/InputField.h"

#include "engine/ui/EventSystem.h"

namespace engine {

namespace utf8 {

// Needs i < s.size(). It consumes at least one byte, so loops over it end. A byte that breaks a
// sequence is left unread and is decoded by itself on the next call.
char32_t Next(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || c > 0xF4) return 0xFFFD;
  // Keeps the payload bits of the lead byte. For E2 80 A2, extra is 2 and the mask 0x0F, giving 2;
  // the two following bytes then make 0x80 and 0x2022.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

int Length(std::string_view s) {
  int n = 0;
  for (std::size_t i = 0; i < s.size();) {
    Next(s, i);
    ++n;
  }
  return n;
}

std::string Prefix(std::string_view s, int count) {
  std::size_t i = 0;
  for (int n = 0; n < count && i < s.size(); ++n) Next(s, i);
  return std::string(s.substr(0, i));
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte, so that no half character stays
// behind.
void PopBack(std::string& s) {
  if (s.empty()) return;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

void Append(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace utf8

namespace {

bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool InputField::Accepts(char32_t c, const std::string& current) const {
  // Control characters (new lines, tabs, escapes) never enter a one-line field.
  if (c < 0x20 || c == 0x7F || c == 0xFFFD) return false;
  switch (contentType) {
    case ContentType::Standard:
    case ContentType::Password:
      return true;
    case ContentType::IntegerNumber:
      return IsAsciiDigit(c) || (c == '-' && current.empty());
    case ContentType::DecimalNumber:
      return IsAsciiDigit(c) || (c == '-' && current.empty()) ||
             (c == '.' && current.find('.') == std::string::npos);
    case ContentType::Pin:
      return IsAsciiDigit(c);
    case ContentType::Alphanumeric:
      return IsAsciiDigit(c) || IsAsciiLetter(c);
    case ContentType::Name:
      return c != '@' && !IsAsciiDigit(c);
    case ContentType::EmailAddress:
      // The c < 0x80 test must come before the cast to char: U+0140 would otherwise be cut to 0x40
      // and pass as '@'.
      return IsAsciiDigit(c) || IsAsciiLetter(c) ||
             (c < 0x80 &&
              std::string_view("!#$%&'*+-/=?^_`{|}~.@").find(static_cast<char>(c)) != std::string_view::npos);
  }
  return false;
}

void InputField::SetTextWithoutNotify(std::string_view value) {
  text_ = characterLimit > 0 ? utf8::Prefix(value, characterLimit) : std::string(value);
}

void InputField::text(std::string_view value) {
  std::string before = text_;
  SetTextWithoutNotify(value);
  if (text_ != before) onValueChanged.Invoke(text_);
}

bool InputField::IsMasked() const {
  return contentType == ContentType::Password || contentType == ContentType::Pin;
}

std::string InputField::DisplayText() const {
  if (!IsMasked()) return text_;
  std::string dots;
  for (int i = 0, n = utf8::Length(text_); i < n; ++i) dots += "\u2022";
  return dots;
}

bool InputField::isFocused() const { return EventSystem::focused() == this; }

void InputField::ActivateInputField() {
  if (!IsInteractable() || isFocused()) return;
  EventSystem::SetFocus(this);
}

void InputField::DeactivateInputField() {
  if (!isFocused()) return;
  EventSystem::SetFocus(nullptr);
}

bool InputField::Insert(std::string_view typed) {
  if (!isFocused() || readOnly || !IsInteractable()) return false;
  // Works on a copy so that Accepts sees what this same call has already added: "1.2.3" put into
  // an empty DecimalNumber field becomes "1.23". Listeners hear once per call, not once per
  // character.
  std::string next = text_;
  int length = utf8::Length(next);
  for (std::size_t i = 0; i < typed.size();) {
    char32_t c = utf8::Next(typed, i);
    if (characterLimit > 0 && length >= characterLimit) break;
    // A refused character is skipped and does not count towards the limit; the rest of the input
    // is still tried.
    if (!Accepts(c, next)) continue;
    utf8::Append(next, c);
    ++length;
  }
  if (next == text_) return false;
  text_ = std::move(next);
  onValueChanged.Invoke(text_);
  return true;
}

bool InputField::Backspace() {
  if (!isFocused() || readOnly || !IsInteractable() || text_.empty()) return false;
  utf8::PopBack(text_);
  onValueChanged.Invoke(text_);
  return true;
}

// A disabled field must not keep the focus, so its edit ends here as if the user had left it.
void InputField::OnDisable() {
  Selectable::OnDisable();
  DeactivateInputField();
}

// Drops the focus without SetFocus, which would end the edit on a field that is being destroyed.
void InputField::OnDestroy() {
  if (EventSystem::focused() == this) EventSystem::ClearFocusSilently();
}

}  // namespace engine
