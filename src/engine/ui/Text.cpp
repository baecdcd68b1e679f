/*
 * Turns a label's text into sized runs, reading size tags only when richText is set.
 */
#include "engine/ui/Text.h"

namespace engine {

std::vector<TextRun> Text::Runs() const {
  if (!richText) {
    if (text.empty()) return {};
    return {TextRun{text, fontSize}};
  }
  return RichText::Parse(text, fontSize);
}

std::string Text::PlainText() const { return richText ? RichText::Strip(text) : text; }

}  // namespace engine
