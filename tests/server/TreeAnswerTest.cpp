#include "CloudFixture.h"
#include "TreeRows.h"

#include "cloudcommon/TreeJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvelcloud::testing {
namespace {

using cloudcommon::AnswerText;

RowBuffer Rows(const std::vector<std::pair<std::string, std::string>>& rows) {
  RowBuffer buffer;
  for (const auto& [path, value] : rows) buffer.Add(path, value);
  return buffer;
}

// The answer written from the rows is exactly the answer of the tree built from them, also for
// rows the store never writes itself (non-canonical numbers, escapes, keys out of order).
TEST(TreeAnswerTest, RowsAnswerAsTheirBuiltTreeDoes) {
  struct Case {
    std::string prefix;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  const std::vector<Case> cases = {
      {"p", {}},
      {"p", {{"p", "12"}}},
      {"", {{"", "\"root leaf\""}}},
      {"p", {{"p", "-0"}}},
      {"p", {{"p", "1.50"}}},
      {"p", {{"p", "1e2"}}},
      {"p", {{"p", "-9223372036854775808"}}},
      {"p", {{"p", "18446744073709551615"}}},
      {"p", {{"p", "\"caf\\u00e9 \\\"q\\\" \xc3\xa9\""}}},
      // "a-b/…" sorts before "a/…" as a row, but the key "a" comes before "a-b".
      {"p", {{"p/a-b/x", "1"}, {"p/a/y", "2"}, {"p/a0", "3"}}},
      // Integer keys numerically, then the others in byte order.
      {"p", {{"p/-1", "1"}, {"p/10", "2"}, {"p/2", "3"}, {"p/2147483648", "4"}, {"p/B", "5"}, {"p/a", "6"}}},
      // The array rule, with and without gaps, and a sparse object that stays one.
      {"p", {{"p/l/0", "\"x\""}, {"p/l/1", "\"y\""}, {"p/l/3", "\"z\""}, {"p/m/0", "1"}, {"p/m/5", "2"}}},
      {"", {{"0/a", "true"}, {"1", "false"}, {"x", "null"}}},
      {"p", {{"p/k\\ey/\xc3\xa4", "-5"}, {"p/k\\ey/\t", "7"}}},
      {"p", {{"p/d/2026-01-02", "1"}, {"p/d/2026-01-01", "2"}, {"p/e", "0.25"}}},
  };
  for (const Case& c : cases) {
    const RowBuffer rows = Rows(c.rows);
    Json built;
    ASSERT_TRUE(BuildTree(c.prefix, rows, built)) << c.prefix;
    std::string text;
    ASSERT_TRUE(WriteAnswer(c.prefix, rows, text)) << built.dump();
    EXPECT_EQ(text, AnswerText(built)) << built.dump();
    EXPECT_EQ(Json::parse(text), cloudcommon::ToAnswer(built)) << text;
  }
}

// A large answer (over a hundred thousand leaves, siblings arriving out of child order) is the
// same answer, with an object and with an array at the top; a damaged last row still fails it.
TEST(TreeAnswerTest, ALargeAnswerIsTheAnswerOfItsTree) {
  for (const char* top : {"k", ""}) {
    RowBuffer rows;
    for (int child = 0; child < 40; ++child) {
      const std::string key = top + std::to_string(child);
      for (int leaf = 0; leaf < 3000; ++leaf) {
        rows.Add("p/" + key + "/" + std::to_string(leaf % 7) + "d" + std::to_string(leaf),
                 std::to_string(leaf));
      }
    }
    // Rows come in byte order of their keys.
    std::vector<std::pair<std::string, std::string>> sorted;
    for (size_t r = 0; r < rows.size(); ++r) sorted.emplace_back(rows.Path(r), rows.Value(r));
    std::sort(sorted.begin(), sorted.end());
    const RowBuffer ordered = Rows(sorted);
    Json built;
    ASSERT_TRUE(BuildTree("p", ordered, built));
    std::string text;
    ASSERT_TRUE(WriteAnswer("p", ordered, text));
    EXPECT_EQ(text, AnswerText(built)) << top;
    sorted.back().second = "{damaged";
    std::string failed;
    EXPECT_FALSE(WriteAnswer("p", Rows(sorted), failed)) << top;
  }
}

TEST(TreeAnswerTest, ADamagedRowFailsTheAnswer) {
  for (const char* damaged : {"{bad", "007", "-", "\"open", ""}) {
    std::string text;
    EXPECT_FALSE(WriteAnswer("p", Rows({{"p/a", "1"}, {"p/b", damaged}}), text)) << damaged;
    Json built;
    EXPECT_FALSE(BuildTree("p", Rows({{"p/a", "1"}, {"p/b", damaged}}), built)) << damaged;
  }
}

using StoreAnswerTest = CloudFixture;

// Both stores answer a read exactly as the tree they read is answered.
TEST_F(StoreAnswerTest, ReadAnswerIsTheAnswerOfReadTree) {
  ASSERT_TRUE(mStore
                  ->WriteTree({{{"t"}, Json::parse(R"({"a":{"x":1},"a-b":{"y":"two"},"list":{"0":1.5,"2":-3},
                                                  "10":true,"9":{"deep":{"er":"\u00e9\"q"}}})")},
                               {{"leaf"}, Json(42)}})
                  .ok);
  const std::vector<TreePath> paths = {{},       {"t"},       {"t", "a"},     {"t", "list"},
                                       {"leaf"}, {"missing"}, {"t", "a", "x"}};
  for (const TreePath& path : paths) {
    auto tree = mStore->ReadTree(path);
    auto answer = mStore->ReadAnswer(path);
    ASSERT_TRUE(tree.ok() && answer.ok()) << RowKey(path);
    EXPECT_EQ(*answer.value, AnswerText(*tree.value)) << RowKey(path);
  }
  EXPECT_EQ(*mStore->ReadAnswer({"missing"}).value, "null");
}

// Several paths read at once answer what each read alone answers, in the order asked, also for
// a path twice, a path below a leaf, a neighbour whose key only begins like another's, and the
// whole tree.
TEST_F(StoreAnswerTest, ReadTreesAnswersEachPathAsReadTreeDoes) {
  ASSERT_TRUE(mStore
                  ->WriteTree({{{"t"}, Json::parse(R"({"a":{"x":1,"y":{"z":"deep"}},"a-b":2,"ab":{"c":3}})")},
                               {{"leaf"}, Json("text")}})
                  .ok);
  const std::vector<std::vector<TreePath>> batches = {
      {{"t", "a"}, {"t", "a-b"}, {"t", "ab"}, {"t", "missing"}, {"leaf"}, {"leaf", "below"}, {"t", "a"}},
      {{"t", "a", "y", "z"}},
      {{"t"}, {}},
      {},
  };
  for (const auto& paths : batches) {
    auto together = mStore->ReadTrees(paths);
    ASSERT_TRUE(together.ok()) << together.error;
    ASSERT_EQ(together.value->size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      auto alone = mStore->ReadTree(paths[i]);
      ASSERT_TRUE(alone.ok());
      EXPECT_EQ((*together.value)[i], *alone.value) << RowKey(paths[i]);
    }
  }
  EXPECT_EQ((*mStore->ReadTrees({{"t", "ab"}, {"leaf", "below"}}).value)[0], Json::parse(R"({"c":3})"));
}

}  // namespace
}  // namespace orvelcloud::testing
