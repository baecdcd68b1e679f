/*
 * Checks the two directions of tree JSON: NormalizeForStore turns written JSON into the form that
 * is stored, and ToAnswer turns stored JSON into the form a reader gets. Storing drops empty
 * values and makes arrays into objects keyed by index; answering sorts the keys and makes arrays
 * again where the array rule allows it.
 */
#include "cloudcommon/TreeJson.h"

#include "cloudcommon/TreePath.h"

#include <gtest/gtest.h>

#include <string>

namespace cloudcommon {
namespace {

using Json = nlohmann::ordered_json;

TEST(TreeJsonTest, StoredFormDropsNullsAndEmptiesAndTurnsArraysIntoObjects) {
  struct Case {
    const char* written;
    const char* stored;
  };
  // Dropping works from the inside out: in the "list" case both elements vanish, then the list,
  // then the root, leaving null. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // integers must not pass through one.
  const Case cases[] = {
      {R"({"a":1,"b":null,"c":{},"d":{"e":{}}})", R"({"a":1})"},
      {R"([10,null,30])", R"({"0":10,"2":30})"},
      {R"({"list":[[],{"x":null}]})", "null"},
      {R"({})", "null"},
      {R"("text")", R"("text")"},
      {R"(9007199254740993)", R"(9007199254740993)"},
      {R"(-9223372036854775808)", R"(-9223372036854775808)"},
      {R"(1.5)", R"(1.5)"},
      {R"(true)", R"(true)"},
  };
  for (const Case& c : cases) {
    const NormalizeResult result = NormalizeForStore(Json::parse(c.written), 1);
    ASSERT_TRUE(result.ok) << c.written << ": " << result.error;
    // The texts are compared because 1 and 1.0 are equal as JSON values but print differently.
    EXPECT_EQ(result.value.dump(), Json::parse(c.stored).dump()) << c.written;
  }
}

TEST(TreeJsonTest, RefusesBadKeysDepthAndLongStrings) {
  const char* refused[] = {R"({"a.b":1})", R"({"ok":{"":1}})", R"({"x":{"$y":true}})", R"({"a/b":1})"};
  for (const char* text : refused) {
    EXPECT_FALSE(NormalizeForStore(Json::parse(text), 0).ok) << text;
  }

  // The second argument counts the keys already above the value, so 30 levels written at depth 2
  // just reach the limit of 32.
  Json nested = 1;
  for (int i = 0; i < 30; ++i) nested = Json{{"k", nested}};
  EXPECT_TRUE(NormalizeForStore(nested, 2).ok);   // leaf 32 keys deep
  EXPECT_FALSE(NormalizeForStore(nested, 3).ok);  // leaf 33 keys deep
  EXPECT_FALSE(NormalizeForStore(Json(1), kMaxDepth + 1).ok);

  EXPECT_TRUE(NormalizeForStore(Json(std::string(kMaxStringBytes, 's')), 1).ok);
  EXPECT_FALSE(NormalizeForStore(Json(std::string(kMaxStringBytes + 1, 's')), 1).ok);
}

TEST(TreeJsonTest, AnswerUsesChildOrderAndTheArrayRule) {
  struct Case {
    const char* stored;
    const char* answer;
  };
  // An object becomes an array when its keys are all integers from 0 up and more than half of the
  // indexes up to the largest are present; gaps are filled with null.
  const Case cases[] = {
      {R"({"a":1,"10":2,"-Nabc":3,"2":4})", R"({"2":4,"10":2,"-Nabc":3,"a":1})"},
      {R"({"1":"b","0":"a","2":"c"})", R"(["a","b","c"])"},
      {R"({"0":"a","2":"c"})", R"(["a",null,"c"])"},       // 2 of 3 indexes present
      {R"({"0":"a","3":"d"})", R"({"0":"a","3":"d"})"},    // 2 of 4: not more than half
      {R"({"1":"b"})", R"({"1":"b"})"},                    // 1 of 2
      {R"({"0":"a","x":"y"})", R"({"0":"a","x":"y"})"},    // a non-integer key
      {R"({"-1":"a","0":"b"})", R"({"-1":"a","0":"b"})"},  // a negative key
      {R"({"01":"a","0":"b"})", R"({"0":"b","01":"a"})"},  // "01" is not an integer key
      {R"({"o":{"1":{"z":1,"a":2},"0":true}})", R"({"o":[true,{"a":2,"z":1}]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToAnswer(Json::parse(c.stored)).dump(), Json::parse(c.answer).dump()) << c.stored;
  }
  // OrderTree only sorts, also inside arrays: nulls stay and no object becomes an array.
  EXPECT_EQ(OrderTree(Json::parse(R"({"b":[{"z":1,"a":null}],"10":1,"2":{"y":1,"x":2}})")).dump(),
            R"({"2":{"x":2,"y":1},"10":1,"b":[{"a":null,"z":1}]})");
  EXPECT_TRUE(ReadsAsArray(Json::parse(R"({"0":1})")));
  EXPECT_FALSE(ReadsAsArray(Json::object()));
}

}  // namespace
}  // namespace cloudcommon
