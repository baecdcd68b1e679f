/*
 * Checks the ASCII case conversion and the text replacement with tables of inputs and expected
 * results.
 */
#include "cloudcommon/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace cloudcommon {
namespace {

TEST(AsciiTextTest, CaseChangesTouchOnlyAsciiLetters) {
  struct Case {
    std::string text;
    std::string upper;
    std::string lower;
  };
  // The characters @ [ ` { sit right beside A, Z, a and z in ASCII, so they catch a range that is
  // off by one. The last row gives its length because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"", "", ""},
      {"aa:bb:CC:0f", "AA:BB:CC:0F", "aa:bb:cc:0f"},
      {"Ann.Lee@Mail.COM", "ANN.LEE@MAIL.COM", "ann.lee@mail.com"},
      // UTF-8 "Köln" and "ÄÖ": the bytes of other characters stay as they are.
      {"K\xc3\xb6ln", "K\xc3\xb6LN", "k\xc3\xb6ln"},
      {"\xc3\x84\xc3\x96", "\xc3\x84\xc3\x96", "\xc3\x84\xc3\x96"},
      {"@[`{", "@[`{", "@[`{"},
      {std::string("a\0Z", 3), std::string("A\0Z", 3), std::string("a\0z", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiUpper(c.text), c.upper) << c.text;
    EXPECT_EQ(AsciiLower(c.text), c.lower) << c.text;
  }
}

TEST(AsciiTextTest, ReplaceAllReplacesEachOccurrenceOnce) {
  struct Case {
    std::string text;
    std::string from;
    std::string to;
    std::string expected;
  };
  // Matches are taken from the left without overlap: "aaa" with "aa" to "b" gives "ba", not "ab"
  // or "bb". An empty search text leaves the input unchanged.
  const Case cases[] = {
      {"com.orvel.game.ios", ".ios", "", "com.orvel.game"},
      {"a%2Fb%2F%2Fc", "%2F", "/", "a/b//c"},
      {"aaa", "aa", "b", "ba"},
      // A replacement that holds what it replaces is not replaced again.
      {"foxtrail", "foxtrail", "foxstrail", "foxstrail"},
      {"xx", "x", "xx", "xxxx"},
      {"abc", "", "-", "abc"},
      {"abc", "d", "-", "abc"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " / " << c.from;
}

}  // namespace
}  // namespace cloudcommon
