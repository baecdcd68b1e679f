// Label texts of any shape into the size-tag parser: runs are never empty, neighbours differ in
// size, every size is the base size or a tag's size, and the stripped text is the runs' text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int BASE_SIZE = 1001;  // outside the tags' range, so a run of base size is recognisable
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<engine::TextRun> runs = engine::RichText::Parse(text, BASE_SIZE);
  std::string joined;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const engine::TextRun& run = runs[i];
    if (run.text.empty()) std::abort();
    if (run.size != BASE_SIZE && (run.size < 1 || run.size > 1000)) std::abort();
    if (i > 0 && runs[i - 1].size == run.size) std::abort();
    joined += run.text;
  }
  if (joined.size() > text.size()) std::abort();
  if (engine::RichText::Strip(text) != joined) std::abort();
  // Text without a '<' has no tags: it comes back whole, in one run of the base size.
  if (text.find('<') == std::string_view::npos) {
    if (joined != text) std::abort();
    if (!text.empty() && (runs.size() != 1 || runs[0].size != BASE_SIZE)) std::abort();
  }
  return 0;
}
