/*
 * Checks JSON parsing with limits on depth and number of values, and the escaping of control
 * characters in text meant for logs and terminals. Both are called directly, without a server.
 * Results come back as codes or as an empty object, so the tests compare values rather than catch
 * exceptions. Some inputs are 100000 levels deep or 200000 keys wide, because recursion and slow
 * key handling show only at such sizes.
 */
#include "LimitedJson.h"
#include "LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelcloud {
namespace {

// Nested(2, '[', ']') gives "[[1]]".
std::string Nested(int depth, char open, char close, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), open) + inner +
         std::string(static_cast<size_t>(depth), close);
}

TEST(LimitedJsonTest, RefusesWhatBreaksALimitAndParsesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    JsonParse expected;
  };
  // Built in a loop because each level needs a key: two levels would be {"a":{"a":1}}.
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{\"a\":";
    return text + "1" + std::string(100000, '}');
  }();
  // The 32 and 33 rows pin the default depth limit from both sides. The unclosed brackets are
  // reported as too deep and not as a syntax error, so the limit strikes before the end of the
  // text is reached.
  const Case cases[] = {
      {"a scalar", "1", JsonParse::OK},
      {"32 arrays deep", Nested(32, '[', ']'), JsonParse::OK},
      {"33 arrays deep", Nested(33, '[', ']'), JsonParse::TOO_DEEP},
      {"100000 arrays deep", Nested(100000, '[', ']'), JsonParse::TOO_DEEP},
      {"100000 objects deep", deepObject, JsonParse::TOO_DEEP},
      {"100000 unclosed", std::string(100000, '['), JsonParse::TOO_DEEP},
      {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\"]", JsonParse::OK},
      {"truncated", "{\"a\":", JsonParse::SYNTAX},
      {"trailing text", "{} x", JsonParse::SYNTAX},
      {"empty", "", JsonParse::SYNTAX},
      {"comment", "/* */ 1", JsonParse::SYNTAX},
  };
  for (const Case& c : cases) {
    Json value;
    EXPECT_EQ(ParseLimitedJson(c.text, value), c.expected) << c.name;
    if (c.expected != JsonParse::OK) {
      // A refused text must not leave a half-built value behind.
      EXPECT_TRUE(value.is_null()) << c.name;
    }
  }
  Json value;
  // With the second limit at 4, four numbers in an array are refused and three accepted, which
  // fits counting the array as a value too.
  EXPECT_EQ(ParseLimitedJson("[1,2,3,4]", value, {32, 4}), JsonParse::TOO_MANY);
  EXPECT_EQ(ParseLimitedJson("[1,2,3]", value, {32, 4}), JsonParse::OK);
}

TEST(LimitedJsonTest, KeepsDocumentOrderAndTheLastValueOfARepeatedKeyInWideObjects) {
  for (const int width : {3, 200000}) {
    std::string text = "{";
    // Keys run downwards, k2, k1, k0 for width 3, so document order differs from sorted order.
    for (int i = width - 1; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k1\":\"again\",\"nested\":{\"b\":[true,null,1.5],\"a\":{}}}";
    Json value;
    ASSERT_EQ(ParseLimitedJson(text, value), JsonParse::OK) << width;
    ASSERT_EQ(value.size(), static_cast<size_t>(width) + 1) << width;
    auto it = value.begin();
    EXPECT_EQ(it.key(), "k" + std::to_string(width - 1));
    EXPECT_EQ(value["k1"], "again") << "the last value of a repeated key";
    // For width 3 the order is k2, k1, k0, nested, which puts k1 third from the end.
    EXPECT_EQ(std::prev(value.end(), 3).key(), "k1") << "the first place of a repeated key";
    EXPECT_EQ(value["nested"].dump(), R"({"b":[true,null,1.5],"a":{}})");
    // The plain parser is quadratic in the width: compare with it on the narrow object only.
    if (width == 3) {
      EXPECT_EQ(value, Json::parse(text)) << "the same value as the plain parser's";
    }
  }
}

TEST(LimitedJsonTest, AnObjectBodyIsTheObjectOrEmpty) {
  EXPECT_EQ(ParseJsonObjectBody(R"({"email":"a@b.c"})"), Json({{"email", "a@b.c"}}));
  // Valid JSON that is no object, broken text and text that is too deep all give the same empty
  // object.
  for (const std::string& text : {std::string("[1]"), std::string("\"x\""), std::string("{"),
                                  Nested(100000, '[', ']'), std::string(100000, '{')}) {
    EXPECT_EQ(ParseJsonObjectBody(text), Json::object()) << text.substr(0, 20);
  }
}

TEST(LogTextTest, ControlsAndDirectionOverridesBecomeVisibleEscapes) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"/db/users.json", "/db/users.json"},
      {"a\nGET /forged 200", "a\\u000aGET /forged 200"},
      {"\x1b[2J", "\\u001b[2J"},
      {"\r\t\x7f", "\\u000d\\u0009\\u007f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // U+009B, the one-byte CSI
      {"abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},  // U+202E, right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      {"\xff\xc3", "\\xff\\xc3"},           // not UTF-8
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.text), c.logged) << c.logged;
  // Unlike LogText, this one keeps line breaks, so indented JSON stays readable.
  EXPECT_EQ(EscapeTerminalControls("{\n  \"a\": \"\xc2\x9b\"\n}"), "{\n  \"a\": \"\\u009b\"\n}");
}

}  // namespace
}  // namespace orvelcloud
