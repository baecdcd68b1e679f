#include "CloudFixture.h"
#include "SqliteConnection.h"
#include "SqliteStore.h"
#include "TreeRows.h"

#include "cloudcommon/SharedWork.h"
#include "cloudcommon/TreeJson.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

using cloudcommon::AnswerText;

// A store that reads anything of two rows or more in up to `parts` parts.
class SplitReadTest : public ::testing::Test {
 protected:
  void Open(size_t parts) {
    std::string error;
    mStore = SqliteStore::Open(File(), error);
    ASSERT_TRUE(mStore) << error;
    mStore->SetReadSplit({parts, 2});
  }
  std::string File() const { return (std::filesystem::path(mDir.path()) / "orvel.sqlite3").string(); }
  std::string Answer(const TreePath& path) {
    auto answer = mStore->ReadAnswer(path);
    EXPECT_TRUE(answer.ok()) << answer.error;
    return answer.ok() ? *answer.value : "";
  }
  std::string TreeAnswer(const TreePath& path) {
    auto tree = mStore->ReadTree(path);
    EXPECT_TRUE(tree.ok()) << tree.error;
    return tree.ok() ? AnswerText(*tree.value) : "";
  }

  TempDir mDir;
  std::unique_ptr<SqliteStore> mStore;
};

// Read in parts, split among the children of the node read, the answer is exactly the answer
// of the node read in one piece: integer keys ordered across parts, the array rule over
// children of different parts, "a-b" rows between "a" and "a/…", leaf and inner children.
TEST_F(SplitReadTest, PartsAnswerAsTheWholeTreeDoes) {
  Open(3);
  Json deep = Json::object();
  for (int i = 0; i < 40; ++i) deep["d" + std::to_string(i)] = {{"x", i}, {"y", "text " + std::to_string(i)}};
  ASSERT_TRUE(
      mStore
          ->WriteTree(
              {{{"mixed"}, Json::parse(R"({"10":{"a":1},"9":{"b":2},"2":true,"a":{"x":1},"a-b":{"y":"two"},
                                                "a0":3,"B":{"k":"\u00e9\"q"},"z":{"deep":{"er":1.5}}})")},
               {{"list"}, Json::parse(R"({"0":{"v":0},"1":{"v":1},"2":{"v":2},"4":{"v":4},"5":"five"})")},
               {{"one"}, Json::parse(R"({"only":{"a":1,"b":2,"c":3}})")},
               {{"deep"}, deep},
               {{"leaf"}, Json(42)}})
          .ok);
  for (const TreePath& path : std::vector<TreePath>{
           {"mixed"}, {"list"}, {"one"}, {"deep"}, {"leaf"}, {"missing"}, {"mixed", "a"}, {}}) {
    EXPECT_EQ(Answer(path), TreeAnswer(path)) << RowKey(path);
  }
  EXPECT_EQ(Answer({"list"}).front(), '[');
  EXPECT_EQ(Answer({"missing"}), "null");
}

// A damaged leaf fails the read whichever part meets it, and no part's answer gets out.
TEST_F(SplitReadTest, ADamagedRowInAnyPartFailsTheRead) {
  Open(4);
  Json node = Json::object();
  for (int i = 0; i < 8; ++i) node["c" + std::to_string(i)] = {{"v", i}};
  ASSERT_TRUE(mStore->WriteTree({{{"n"}, node}}).ok);
  for (const char* row : {"n/c0/w", "n/c3/w", "n/c7/w"}) {
    ASSERT_TRUE(mStore
                    ->Write([row](SqliteConnection& db) {
                      auto insert = db.Prepare("INSERT OR REPLACE INTO tree(path, value) VALUES(?1, '{bad')");
                      insert.Bind(1, std::string_view(row));
                      return insert.Step() == SQLITE_DONE ? Status::Ok() : Status::Fail("insert");
                    })
                    .ok);
    EXPECT_FALSE(mStore->ReadAnswer({"n"}).ok()) << row;
    ASSERT_TRUE(mStore
                    ->Write([row](SqliteConnection& db) {
                      auto drop = db.Prepare("DELETE FROM tree WHERE path = ?1");
                      drop.Bind(1, std::string_view(row));
                      return drop.Step() == SQLITE_DONE ? Status::Ok() : Status::Fail("delete");
                    })
                    .ok);
  }
  EXPECT_EQ(Answer({"n"}), TreeAnswer({"n"}));
}

// Every part reads the same snapshot: while another thread keeps rewriting the whole node
// with a new number in every leaf, each answer holds one number only.
TEST_F(SplitReadTest, PartsReadOneSnapshotWhileWritesGoOn) {
  Open(4);
  auto version = [](int v) {
    Json node = Json::object();
    for (int c = 0; c < 16; ++c) {
      for (int l = 0; l < 20; ++l) node["c" + std::to_string(c)]["l" + std::to_string(l)] = v;
    }
    return node;
  };
  ASSERT_TRUE(mStore->WriteTree({{{"n"}, version(0)}}).ok);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int v = 1; !stop; ++v) {
      if (mStore->WriteTree({{{"n"}, version(v)}}).ok) written = v;
    }
  });
  std::set<int> seen;
  for (int read = 0; read < 300 && ::testing::Test::HasFailure() == false; ++read) {
    auto answer = mStore->ReadAnswer({"n"});
    ASSERT_TRUE(answer.ok()) << answer.error;
    const Json value = Json::parse(*answer.value);
    ASSERT_EQ(value.size(), 16u);
    std::set<int> numbers;
    for (const auto& [child, leaves] : value.items()) {
      ASSERT_EQ(leaves.size(), 20u) << child;
      for (const auto& [key, leaf] : leaves.items()) numbers.insert(leaf.get<int>());
    }
    ASSERT_EQ(numbers.size(), 1u) << "read " << read << " mixes versions";
    seen.insert(*numbers.begin());
  }
  stop = true;
  writer.join();
  EXPECT_GT(written.load(), 1);
  EXPECT_GT(seen.size(), 1u) << "the reads should have met several versions";
}

// While another process holds the write lock the readers cannot be pinned together: the read
// goes on in one piece at once instead of waiting for that process.
TEST_F(SplitReadTest, AWriterInAnotherConnectionMakesTheReadWhole) {
  Open(4);
  Json node = Json::object();
  for (int i = 0; i < 6; ++i) node["c" + std::to_string(i)] = {{"v", i}};
  ASSERT_TRUE(mStore->WriteTree({{{"n"}, node}}).ok);
  const std::string whole = TreeAnswer({"n"});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO tree(path, value) VALUES('n/c9/v', '9')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Answer({"n"}), whole);  // the uncommitted row is not seen
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Answer({"n"}), TreeAnswer({"n"}));
  EXPECT_NE(Answer({"n"}), whole);
}

// Every task of every batch runs exactly once, with fewer workers than tasks, with none, and
// with batches handed in from several threads at once.
TEST(SharedWorkTest, EveryTaskRunsOnce) {
  for (size_t workers : {0u, 1u, 3u}) {
    cloudcommon::SharedWork work(workers);
    std::vector<std::thread> callers;
    std::vector<std::vector<std::atomic<int>>> runs(4);
    for (auto& counts : runs) counts = std::vector<std::atomic<int>>(50);
    for (size_t caller = 0; caller < runs.size(); ++caller) {
      callers.emplace_back([&, caller] {
        for (size_t batch = 0; batch < 10; ++batch) {
          std::vector<std::function<void()>> tasks;
          for (size_t t = 0; t < 5; ++t)
            tasks.push_back([&, caller, batch, t] { ++runs[caller][batch * 5 + t]; });
          work.Run(tasks);
          for (size_t t = 0; t < 5; ++t) EXPECT_EQ(runs[caller][batch * 5 + t].load(), 1) << workers;
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
  }
}

}  // namespace
}  // namespace orvelcloud::testing
