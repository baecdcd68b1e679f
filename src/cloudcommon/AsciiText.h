#pragma once
// Text rules the app and orvel-cloud share: ASCII case changes that leave every other byte as it
// is, whatever the locale (addresses, UUIDs and map keys, e-mail addresses, user names), and the
// replacement of every occurrence of a piece of text. Pure functions, any thread.

#include <string>
#include <string_view>

namespace cloudcommon {

inline std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Every occurrence of `from`, left to right, replaced by `to`; the search goes on after each
// replacement, so a `to` that contains `from` is not replaced again. An empty `from` changes
// nothing.
inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace cloudcommon
