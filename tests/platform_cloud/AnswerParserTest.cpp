#include "platform/cloud/AnswerParser.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnswerParserTest, AnswersReadAsTheLibraryReadsThemInTheServersOrder) {
  const char* answers[] = {
      R"({"2":1,"10":{"b":[1,{"z":null,"a":true}],"a":"x"},"-N":-9007199254740993,"a":18446744073709551615,"f":0.5})",
      R"([[],{},"",0,-0.0,1e300])",
      R"("just text")",
      "null",
  };
  for (const char* answer : answers) {
    nlohmann::ordered_json value;
    ASSERT_TRUE(ParseAnswer(answer, value)) << answer;
    EXPECT_EQ(value, nlohmann::ordered_json::parse(answer)) << answer;
    EXPECT_EQ(value.dump(), nlohmann::ordered_json::parse(answer).dump()) << answer;
  }
  for (const char* broken : {"", "{", R"({"a":1,})", "[1 2]", "{} {}", "\"\xff\""}) {
    nlohmann::ordered_json value = 7;
    EXPECT_FALSE(ParseAnswer(broken, value)) << broken;
    EXPECT_EQ(value, 7);
  }
}

}  // namespace
}  // namespace platform
