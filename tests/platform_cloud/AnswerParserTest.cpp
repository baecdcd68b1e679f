/*
 * Holds ParseAnswer to nlohmann::ordered_json::parse: a well-formed text must give the same value
 * and the same dump, and a malformed one must return false.
 */
#include "platform/cloud/AnswerParser.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnswerParserTest, AnswersReadAsTheLibraryReadsThemInTheServersOrder) {
  // -9007199254740993 lies just past 2^53 in size, so a detour through double would turn its last
  // digit into 2.
  const std::string answers[] = {
      R"({"2":1,"10":{"b":[1,{"z":null,"a":true}],"a":"x"},"-N":-9007199254740993,"a":18446744073709551615,"f":0.5})",
      R"([[],{},"",0,-0.0,1e300])",
      R"("just text")",
      "null",
      // Texts and numbers the quick path hands to the library one token at a time.
      "{\"k\\\"ey\":\"a\\u00e9\\n\",\"\xc3\xa4\":\"\xe2\x9c\x93\",\"e\":[1e2,1E-2,-0.0,2.5e+3]}",
      R"([999999999999999999,1000000000000000000,-999999999999999999,-9223372036854775808,-0,0])",
      " \t\r\n{ \"a\" : [ true , false , null ] , \"b\" : { } }\n",
      // Nesting deeper than the quick path goes.
      std::string(300, '[') + std::string(300, ']'),
  };
  for (const std::string& answer : answers) {
    nlohmann::ordered_json value;
    ASSERT_TRUE(ParseAnswer(answer, value)) << answer;
    EXPECT_EQ(value, nlohmann::ordered_json::parse(answer)) << answer;
    // Equality lets 0, 0.0 and -0.0 pass for one another; the dump tells them apart.
    EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(answer).dump()) << answer;
  }
  for (const char* broken :
       {"", "{", R"({"a":1,})", "[1 2]", "{} {}", "\"\xff\"", "01", "1.", "-", "1e", "[1,]", "tru", "nul",
        R"("open\")", "\"a\x01\"", R"({"a" 1})", R"({1:2})", "[\"\\x\"]"}) {
    // The 7 would be lost if a failed parse left a partial or null value behind.
    nlohmann::ordered_json value = 7;
    EXPECT_FALSE(ParseAnswer(broken, value)) << broken;
    EXPECT_EQ(value, 7);
  }
}

}  // namespace
}  // namespace platform
