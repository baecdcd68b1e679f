/*
 * Compares two ways of producing a database answer as text: AnswerText in one call, and ToAnswer
 * followed by a compact dump that replaces invalid UTF-8. The texts must match byte for byte, so a
 * change to one side has to be made in the other.
 */
#include "cloudcommon/TreeJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using cloudcommon::AnswerText;
using cloudcommon::ToAnswer;

// The answer text is exactly the built answer, dumped as the server sends it.
TEST(AnswerTextTest, WritesTheAnswerExactlyAsDumped) {
  const std::vector<std::string> stored = {
      R"(null)",
      R"(0)",
      R"(-9223372036854775808)",
      R"(18446744073709551615)",
      R"(1.5e-7)",
      R"(true)",
      R"("plain")",
      R"("quote \" slash \\ tab \t line \n é ✓")",
      R"({})",
      R"({"b":1,"a":2,"10":3,"9":4,"-1":5,"a-b":6,"ä":7,"q\"k":8})",
      R"({"0":"x","2":"z"})",
      R"({"0":"x","5":"z"})",
      R"({"1":{"0":true,"1":false},"0":{"k":{"3":1,"2":2,"1":3}}})",
      R"({"list":[3,{"b":1,"a":2},null]})",
      R"({"2026-01-02":1,"2026-01-01":2,"2147483648":3,"2147483647":4})",
  };
  for (const std::string& text : stored) {
    const Json value = Json::parse(text);
    EXPECT_EQ(AnswerText(value), ToAnswer(value).dump(-1, ' ', false, Json::error_handler_t::replace))
        << text;
  }
}

TEST(AnswerTextTest, ReplacesInvalidUtf8AsTheDumpDoes) {
  Json value = Json::object();
  // The byte 0xff never occurs in UTF-8 and 0xc3 opens a two-byte character that is cut short
  // here, so a strict dump would throw.
  value["bad\xff"] = std::string("text\xc3");
  value["ok"] = 1;
  EXPECT_EQ(AnswerText(value), ToAnswer(value).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace
