/*
 * Scans a label once, left to right, with a stack of sizes whose top applies to the text being
 * read. Parse tries each '<' as an opening and then as a closing size tag, and copies it as text
 * when neither fits; Strip joins the runs Parse returns.
 */
#include "engine/ui/RichText.h"

#include <cctype>

namespace engine {

namespace {

constexpr int MAX_SIZE = 1000;

// `prefix` must be lower case, since only the text is lowered, and `at` must not pass the end or
// the subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// Reads "<size=N>" at `at`; returns its length (0 when it is not an opening size tag).
std::size_t OpeningTag(std::string_view text, std::size_t at, int& size) {
  if (!StartsWithNoCase(text, at, "<size=")) return 0;
  std::size_t i = at + 6;
  if (i < text.size() && text[i] == '"') ++i;
  int value = 0;
  std::size_t digits = 0;
  // Four digits are enough for MAX_SIZE and cannot overflow; a fifth is met where '>' is expected,
  // so "<size=12345>" stays text.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && text[i] == '"') ++i;
  if (i >= text.size() || text[i] != '>' || value < 1 || value > MAX_SIZE) return 0;
  size = value;
  return i + 1 - at;
}

}  // namespace

// With base size 10, "a<size=20>b</size>c" gives a at 10, b at 20 and c at 10.
std::vector<TextRun> RichText::Parse(std::string_view text, int baseSize) {
  std::vector<TextRun> runs;
  std::vector<int> sizes{baseSize};
  std::string current;
  // Must run before `sizes` changes, because it gives the pending text the size on top of the
  // stack.
  auto flush = [&] {
    if (current.empty()) return;
    if (!runs.empty() && runs.back().size == sizes.back())
      runs.back().text += current;
    else
      runs.push_back({current, sizes.back()});
    current.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    int size = 0;
    if (text[i] == '<') {
      if (std::size_t n = OpeningTag(text, i, size)) {
        flush();
        sizes.push_back(size);
        i += n;
        continue;
      }
      if (StartsWithNoCase(text, i, "</size>")) {
        flush();
        // A stray closing tag is dropped, as rich text engines do.
        if (sizes.size() > 1) sizes.pop_back();
        i += 7;
        continue;
      }
    }
    current += text[i];
    ++i;
  }
  flush();
  return runs;
}

std::string RichText::Strip(std::string_view text) {
  std::string out;
  for (const TextRun& run : Parse(text, 1)) out += run.text;
  return out;
}

}  // namespace engine
