/*
 * Exercises reads, writes, removal and generated keys through DatabaseReference, with a signed-in
 * user working below a node of their own. Write and Read wait for the asynchronous calls and hand
 * back the result, so the steps of a test run in sequence. The refused cases check the kind of
 * error for foreign paths, malformed paths, a missing sign-in and a stopped server.
 */
#include "platform/cloud/DatabaseReference.h"

#include <thread>

#include "CloudTestSupport.h"

namespace platform {
namespace {

class CloudDatabaseTest : public CloudClientTest {
 protected:
  // The base set-up runs before App is called; the path in mine needs the uid of the account
  // created here.
  void SetUp() override {
    CloudClientTest::SetUp();
    app = App();
    const AuthOutcome created = Run(app->Auth(), true, "gail@example.org", "secret-pass");
    ASSERT_TRUE(created.error.ok()) << created.error.message;
    uid = created.user->uid;
    mine = app->RootReference().Child("users/" + uid);
  }

  std::shared_ptr<CloudApp> app;
  std::string uid;
  DatabaseReference mine;
};

TEST_F(CloudDatabaseTest, ValuesComeBackNestedInTheServersChildOrder) {
  const nlohmann::ordered_json value = {
      {"a", "text"}, {"10", 10}, {"-Nabc", true}, {"2", 9007199254740993}, {"f", 0.25}};
  ASSERT_TRUE(Write([&](auto done) { mine.Child("mix").SetValueAsync(value, done); }).ok());

  std::thread::id callbackThread;
  orveltest::Inbox<DataSnapshot> read;
  mine.Child("mix").GetValueAsync([&](const CloudError& error, DataSnapshot snapshot) {
    EXPECT_TRUE(error.ok()) << error.message;
    // Stored before Put, because the test thread reads it once Wait has returned.
    callbackThread = std::this_thread::get_id();
    read.Put(snapshot);
  });
  ASSERT_TRUE(read.Wait());
  EXPECT_NE(callbackThread, std::this_thread::get_id());
  const DataSnapshot snapshot = read[0];
  EXPECT_EQ(snapshot.Key(), "mix");
  std::vector<std::string> keys;
  for (const DataSnapshot& child : snapshot.Children()) keys.push_back(child.Key());
  // Integer keys come first and by number, so 2 precedes 10; the rest follow as text, where '-'
  // sorts before the letters.
  EXPECT_EQ(keys, (std::vector<std::string>{"2", "10", "-Nabc", "a", "f"}));
  // 2^53 + 1, which a double would round to 9007199254740992.
  EXPECT_EQ(snapshot.Child("2").Value().get<int64_t>(), 9007199254740993);
  EXPECT_TRUE(snapshot.Child("-Nabc").Value().get<bool>());
  EXPECT_EQ(snapshot.Child("f").Value().get<double>(), 0.25);
  EXPECT_EQ(snapshot.GetRawJsonValue(), R"({"2":9007199254740993,"10":10,"-Nabc":true,"a":"text","f":0.25})");
}

TEST_F(CloudDatabaseTest, RawJsonArraysRemovalAndAbsentNodes) {
  ASSERT_TRUE(
      Write([&](auto done) { mine.Child("list").SetRawJsonValueAsync(R"([{"n":1},{"n":2}])", done); }).ok());
  auto [error, list] = Read(mine.Child("list"));
  ASSERT_TRUE(error.ok());
  ASSERT_EQ(list.ChildrenCount(), 2u);
  // Array elements are reached by index as a path step: 1/n is the n of the second element.
  EXPECT_EQ(list.Child("1/n").Value(), 2);
  EXPECT_EQ(list.Children()[0].Key(), "0");

  ASSERT_TRUE(Write([&](auto done) { mine.Child("list").RemoveValueAsync(done); }).ok());
  auto [gone, absent] = Read(mine.Child("list"));
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(absent.Exists());
  EXPECT_EQ(absent.GetRawJsonValue(), "null");
  EXPECT_FALSE(absent.HasChild("0"));

  // Text that is not JSON still ends in the callback, with INVALID_ARGUMENT.
  const CloudError refused =
      Write([&](auto done) { mine.Child("x").SetRawJsonValueAsync("{not json", done); });
  EXPECT_EQ(refused.kind, CloudErrorKind::INVALID_ARGUMENT);
}

TEST_F(CloudDatabaseTest, PushKeysSortInTheOrderTheyWereMade) {
  std::vector<std::string> made;
  for (int i = 0; i < 5; ++i) {
    DatabaseReference child = mine.Child("log").Push();
    EXPECT_EQ(child.Key().size(), 20u);
    made.push_back(child.Key());
    child.SetValueAsync(i);
  }
  // The five writes above have no callback. Waiting for this later one stands in for them, which
  // relies on writes being completed in the order they were made.
  ASSERT_TRUE(Write([&](auto done) { mine.Child("done").SetValueAsync(true, done); }).ok());
  auto [error, log] = Read(mine.Child("log"));
  ASSERT_TRUE(error.ok());
  std::vector<std::string> keys;
  int expected = 0;
  for (const DataSnapshot& child : log.Children()) {
    keys.push_back(child.Key());
    EXPECT_EQ(child.Value(), expected++);
  }
  EXPECT_EQ(keys, made);
}

TEST_F(CloudDatabaseTest, RefusedRequestsAndBadPaths) {
  struct Case {
    const char* path;
    // Expected for the write as well as for the read.
    CloudErrorKind read;
  };
  const Case cases[] = {
      {"users/someone-else", CloudErrorKind::PERMISSION_DENIED},
      {"secrets", CloudErrorKind::PERMISSION_DENIED},
      {"users/a.b", CloudErrorKind::INVALID_ARGUMENT},
      {"users/a#b", CloudErrorKind::INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(app->RootReference().Child(c.path)).first.kind, c.read) << c.path;
    const CloudError write =
        Write([&](auto done) { app->RootReference().Child(c.path).SetValueAsync(1, done); });
    EXPECT_EQ(write.kind, c.read) << c.path;
  }
  EXPECT_EQ(app->Writes().Pending(), 0u);  // refused writes do not stay queued

  // mine still names the old user's node, but without a signed-in user the write ends with
  // NOT_SIGNED_IN.
  app->Auth().SignOut();
  EXPECT_EQ(Write([&](auto done) { mine.SetValueAsync(1, done); }).kind, CloudErrorKind::NOT_SIGNED_IN);
}

TEST_F(CloudDatabaseTest, ReadsFailWhileTheServerIsDown) {
  server.Stop();
  EXPECT_EQ(Read(mine).first.kind, CloudErrorKind::NETWORK);
}

}  // namespace
}  // namespace platform
