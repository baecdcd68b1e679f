#pragma once
// Splits a label's text into runs of one size. "<Size=N>" … "</Size>" (any letter case, nested)
// change the size inside; any other tag, or a size tag that does not parse, stays as text.

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct TextRun {
  std::string text;
  int size = 0;
  bool operator==(const TextRun&) const = default;
};

class RichText {
 public:
  // Runs in order; neighbouring runs of the same size are merged, empty runs dropped.
  static std::vector<TextRun> Parse(std::string_view text, int baseSize);
  // The text without its size tags.
  static std::string Strip(std::string_view text);
};

}  // namespace engine
