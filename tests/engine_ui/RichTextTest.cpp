/*
 * Checks that size tags split a text into runs of one size each, and that a label shows its text
 * without the tags.
 */
#include "engine/ui/RichText.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/TestEngine.h"
#include "engine/ui/Text.h"

namespace engine {
namespace {

struct RunCase {
  const char* text;
  std::vector<TextRun> runs;
};

TEST(RichTextTest, SplitsSizeRuns) {
  // The base size is 36. Closing a nested tag returns to the size around it, and neighbours of
  // equal size merge into one run. A tag with an unusable size stays visible as text, while a
  // stray closing tag is dropped.
  const RunCase cases[] = {
      {"plain", {{"plain", 36}}},
      {"", {}},
      {"<Size=21>Title</Size>\nbody", {{"Title", 21}, {"\nbody", 36}}},
      {"<size=28>Side</size>: Left", {{"Side", 28}, {": Left", 36}}},
      {"a<Size=20>b<Size=10>c</Size>d</Size>e", {{"a", 36}, {"b", 20}, {"c", 10}, {"d", 20}, {"e", 36}}},
      {"<Size=30>unclosed", {{"unclosed", 30}}},
      {"stray</Size> close", {{"stray close", 36}}},
      {"<Size=abc>x</Size>", {{"<Size=abc>x", 36}}},
      {"<Size=0>x", {{"<Size=0>x", 36}}},
      {"<Size=99999>x", {{"<Size=99999>x", 36}}},
      {"<b>bold</b>", {{"<b>bold</b>", 36}}},
      {"<Size=36>same</Size> size", {{"same size", 36}}},
      {"<Size=\"40\">q</Size>", {{"q", 40}}},
  };
  for (const RunCase& c : cases) EXPECT_EQ(RichText::Parse(c.text, 36), c.runs) << c.text;
}

TEST(RichTextTest, LabelShowsTextWithoutTags) {
  TestEngine engine;
  Text& label = *testing::MakeElement<Text>("alertText", {0, 0, 600, 200});
  label.text = "<Size=21>clinician-message-title</Size>\nHello";
  EXPECT_EQ(label.PlainText(), "clinician-message-title\nHello");
  // With rich text off the tags are ordinary characters, and the whole text is one run at the
  // label's own size.
  label.richText = false;
  EXPECT_EQ(label.PlainText(), label.text);
  ASSERT_EQ(label.Runs().size(), 1u);
  EXPECT_EQ(label.Runs()[0].size, label.fontSize);
}

}  // namespace
}  // namespace engine
