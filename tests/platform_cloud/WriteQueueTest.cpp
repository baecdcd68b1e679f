/*
 * Checks that writes made while the server is stopped are kept per account, sent in order once it
 * is back, and not lost when the app is disposed. The tests sign up while the server runs, stop
 * it, queue writes, start it again and watch the pending count fall to zero. The stored data is
 * then read back, since an empty queue alone does not show what was delivered.
 */
#include "platform/cloud/WriteQueue.h"

#include "CloudTestSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

class WriteQueueTest : public CloudClientTest {
 protected:
  // Needs a running server, so call it before server.Stop(). It returns an empty uid if no user
  // came back.
  std::string SignUp(const std::shared_ptr<CloudApp>& app, const std::string& email) {
    const AuthOutcome created = Run(app->Auth(), true, email, "secret-pass");
    EXPECT_TRUE(created.error.ok()) << created.error.message;
    return created.user ? created.user->uid : "";
  }

  // Writes made while the server is down: five sets of one counter, a growing log, a removal.
  void WriteWhileDown(const std::shared_ptr<CloudApp>& app, const std::string& uid) {
    DatabaseReference mine = app->RootReference().Child("users/" + uid);
    for (int i = 1; i <= 5; ++i) {
      mine.Child("counter").SetValueAsync(i);
      mine.Child("log/e" + std::to_string(i)).SetRawJsonValueAsync("\"entry " + std::to_string(i) + "\"");
    }
    // Queued after the set of e3, so e3 would remain in the log if the two were sent in the wrong
    // order.
    mine.Child("log/e3").RemoveValueAsync();
    // Five rounds of two writes plus the removal make 11; repeated sets of the counter are not
    // merged into one.
    ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 11u; }));
  }

  void ExpectDelivered(const std::shared_ptr<CloudApp>& app, const std::string& uid) {
    ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 0u; }));
    auto [error, snapshot] = Read(app->RootReference().Child("users/" + uid));
    ASSERT_TRUE(error.ok()) << error.message;
    // The counter was set to 1 through 5, so 5 shows that the last set was also applied last.
    EXPECT_EQ(snapshot.Child("counter").Value(), 5);
    EXPECT_EQ(snapshot.Child("log").GetRawJsonValue(),
              R"({"e1":"entry 1","e2":"entry 2","e4":"entry 4","e5":"entry 5"})");
  }
};

TEST_F(WriteQueueTest, WritesMadeOfflineAreSentInOrderWhenTheServerIsBack) {
  auto app = App();
  const std::string uid = SignUp(app, "ivy@example.org");
  server.Stop();
  orveltest::Inbox<CloudError> lastDone;
  WriteWhileDown(app, uid);
  // A twelfth write, queued behind the others and the only one with a callback. The callback must
  // stay silent while the server is down and report success after the restart.
  app->RootReference().Child("users/" + uid + "/last").SetValueAsync(
      "x", [&](const CloudError& error) { lastDone.Put(error); });
  EXPECT_EQ(lastDone.size(), 0u);

  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_TRUE(lastDone.Wait());
  EXPECT_TRUE(lastDone[0].ok()) << lastDone[0].message;
  ExpectDelivered(app, uid);
}

TEST_F(WriteQueueTest, QueuedWritesSurviveARestartOfTheApp) {
  auto app = App();
  const std::string uid = SignUp(app, "jon@example.org");
  server.Stop();
  WriteWhileDown(app, uid);
  // The test's own pointer has to go as well, or it would keep the old app alive past DisposeAll.
  app.reset();
  CloudApp::DisposeAll();  // the app quits with the writes undelivered

  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  auto again = App();
  // The server is already up at this point, so it is the missing sign-in that holds the writes
  // back.
  EXPECT_EQ(again->Writes().Pending(uid), 11u);  // kept on disk; waiting for the account
  ASSERT_TRUE(Run(again->Auth(), false, "jon@example.org", "secret-pass").error.ok());
  ExpectDelivered(again, uid);
}

TEST_F(WriteQueueTest, AnUploadsRecordIsWrittenWithItsAddressAlsoAfterARestart) {
  auto app = App();
  const std::string uid = SignUp(app, "max@example.org");
  server.Stop();
  const std::string object = "sessions/" + uid + "/s1.data";
  // The upload and its record count as one pending entry. The record is queued with a placeholder
  // in rawDataURL, the field named last, which must hold the download address once the record is
  // stored.
  app->Storage().PutBytesWithRecordAsync(object, "w,x,y,z\n1,0,0,0\n", "text/plain",
                                         {"sessions/" + uid + "/p1/r1", R"({"reps":3,"rawDataURL":""})",
                                          "rawDataURL"},
                                         nullptr);
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 1u; }));
  app.reset();
  CloudApp::DisposeAll();  // the app quits before the upload went out

  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  auto again = App();
  ASSERT_TRUE(Run(again->Auth(), false, "max@example.org", "secret-pass").error.ok());
  ASSERT_TRUE(orveltest::Eventually([&] { return again->Writes().Pending(uid) == 0u; }));
  const std::optional<std::string> stored = server.AdminGet("sessions/" + uid + "/p1/r1");
  ASSERT_TRUE(stored);
  const nlohmann::json record = nlohmann::json::parse(*stored);
  EXPECT_EQ(record["reps"], 3);
  const std::string url = record["rawDataURL"];
  const std::string prefix = "http://127.0.0.1:" + std::to_string(server.port());
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  httplib::Client client("127.0.0.1", server.port());
  // Cutting off the prefix leaves path and query. The request carries no account header, so the
  // stored address must be enough by itself.
  auto download = client.Get(url.substr(prefix.size()).c_str());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "w,x,y,z\n1,0,0,0\n");
}

TEST_F(WriteQueueTest, AnotherAccountsWritesWaitForThatAccount) {
  auto app = App();
  const std::string first = SignUp(app, "kim@example.org");
  server.Stop();
  app->RootReference().Child("users/" + first + "/note").SetValueAsync("from kim");
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(first) == 1u; }));
  // Signing out before the server returns keeps the first account's write from being sent yet.
  app->Auth().SignOut();
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::string second = SignUp(app, "lee@example.org");
  // This write completes while the older one still waits, so one account's entries do not block
  // another's.
  ASSERT_TRUE(Write([&](auto done) {
    app->RootReference().Child("users/" + second + "/note").SetValueAsync("from lee", done);
  }).ok());
  EXPECT_EQ(app->Writes().Pending(first), 1u);

  app->Auth().SignOut();
  ASSERT_TRUE(Run(app->Auth(), false, "kim@example.org", "secret-pass").error.ok());
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(first) == 0u; }));
  // The server returns raw JSON, hence the quotation marks inside the expected text.
  EXPECT_EQ(server.AdminGet("users/" + first + "/note"), "\"from kim\"");
}

}  // namespace
}  // namespace platform
