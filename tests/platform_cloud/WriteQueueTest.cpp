/*
 * Exercises the queue that holds writes until the server has taken them: across an outage, an app
 * restart, a change of account, a full disk and a server that hangs. The usual path is to sign up
 * while the server runs, stop it, make writes, check the pending count or the rows in the database
 * file, then start the server and wait for the count to reach zero. The end state is then read
 * from the server. Sign-up comes before the stop because it needs the server's answer, and pending
 * writes are counted per account by uid.
 */
#include "platform/cloud/WriteQueue.h"

#include "CloudTestSupport.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/Log.h"

namespace platform {
namespace {

class WriteQueueTest : public CloudClientTest {
 protected:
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
    mine.Child("log/e3").RemoveValueAsync();
    // Five counter sets, five log entries and one removal make 11: repeated sets of one path are
    // queued separately, not merged. The calls may return before the queue has counted them, hence
    // the polling.
    ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 11u; }));
  }

  void ExpectDelivered(const std::shared_ptr<CloudApp>& app, const std::string& uid) {
    ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 0u; }));
    auto [error, snapshot] = Read(app->RootReference().Child("users/" + uid));
    ASSERT_TRUE(error.ok()) << error.message;
    // A counter of 5 and a log without e3 come out only if order was kept: an earlier set sent
    // last would leave a smaller number, and a removal sent before the set of e3 would leave the
    // entry in place.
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
  app->RootReference().Child("users/" + uid + "/last").SetValueAsync("x", [&](const CloudError& error) {
    lastDone.Put(error);
  });
  // The callback stands for the server's answer, so queueing the write while the server is down
  // must not call it.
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
  // The test's own reference has to go as well, or it would keep the old app alive beyond
  // DisposeAll.
  app.reset();
  CloudApp::DisposeAll();  // the app quits with the writes undelivered

  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  auto again = App();
  EXPECT_EQ(again->Writes().Pending(uid), 11u);  // kept on disk; waiting for the account
  ASSERT_TRUE(Run(again->Auth(), false, "jon@example.org", "secret-pass").error.ok());
  ExpectDelivered(again, uid);
}

TEST_F(WriteQueueTest, AnUploadsRecordIsWrittenWithItsAddressAlsoAfterARestart) {
  auto app = App();
  const std::string uid = SignUp(app, "max@example.org");
  server.Stop();
  const std::string object = "sessions/" + uid + "/s1.data";
  // The braces hold the record's path, its JSON and the name of the field that receives the
  // upload's download address. The field is still empty here, because the address is not known
  // until the object has been stored.
  app->Storage().PutBytesWithRecordAsync(
      object, "w,x,y,z\n1,0,0,0\n", "text/plain",
      {"sessions/" + uid + "/p1/r1", R"({"reps":3,"rawDataURL":""})", "rawDataURL"}, nullptr);
  // Upload and record form a single queue entry, so a restart finds them together.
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
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  // A plain client without an account header: the address alone has to be enough to fetch the
  // object. Cutting off the prefix leaves the path and query that Get expects.
  httplib::Client client("127.0.0.1", server.port());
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
  // Signed out before the server returns, since otherwise the queue could deliver kim's note at
  // once and nothing would be left to wait.
  app->Auth().SignOut();
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::string second = SignUp(app, "lee@example.org");
  ASSERT_TRUE(Write([&](auto done) {
                app->RootReference().Child("users/" + second + "/note").SetValueAsync("from lee", done);
              }).ok());
  // Lee's write has been answered by now, so sending did work; the first account's entry stayed
  // behind because of its owner, not because of the outage.
  EXPECT_EQ(app->Writes().Pending(first), 1u);

  app->Auth().SignOut();
  ASSERT_TRUE(Run(app->Auth(), false, "kim@example.org", "secret-pass").error.ok());
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(first) == 0u; }));
  EXPECT_EQ(server.AdminGet("users/" + first + "/note"), "\"from kim\"");
}

// Rows in a queue's database, counted on a connection of its own (what another process, or this
// app after a kill, would find).
int64_t RowsOnDisk(const std::string& file) {
  sqlite3* db = nullptr;
  // -1 means the count could not be made, which keeps an unreadable or absent file apart from an
  // empty table; opening read-only does not create the file.
  int64_t rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM writes", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
      rows = sqlite3_column_int64(count, 0);
    }
    // Finalizing a null statement does nothing, so this also fits a failed prepare. It has to
    // precede the close, which fails while a statement is still open.
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return rows;
}

QueuedWrite Put(const std::string& path, const std::string& json, const std::string& roundKey = {}) {
  QueuedWrite write;
  write.kind = WriteKind::PUT;
  write.path = path;
  write.body = json;
  write.contentType = "application/json";
  write.roundKey = roundKey;
  return write;
}

QueuedWrite Round(const std::string& prescription, const std::string& key, int seconds, int reps, int score) {
  RoundTotals totals;
  // The same key goes into the body here and onto the queue entry below. Names with a slash
  // address nested fields: dailyReps/1_1_2027 ends up as that day's entry under dailyReps in the
  // stored record.
  totals.roundKey = key;
  totals.add = {{"totalPlayedTime", seconds},
                {"totalReps", reps},
                {"totalSessions", 1},
                {"dailyReps/1_1_2027", reps},
                {"dailySessions/1_1_2027", 1}};
  totals.bestPath = "highScores/g/easy";
  totals.bestJson = nlohmann::json{{"score", score}, {"timeStamp", 1}}.dump();
  QueuedWrite write;
  write.kind = WriteKind::ROUND;
  write.path = prescription;
  write.body = totals.ToJson();
  write.roundKey = key;
  return write;
}

class QueueStorageTest : public WriteQueueTest {
 protected:
  std::string QueueFile(const std::string& name = CloudApp::DEFAULT_NAME) {
    // The app's name is part of the file name, so the apps of one test keep separate queues; for
    // "hung" the file is cloud-writes-hung.sqlite.
    return server.Config().ResolvedDataFolder() + "/cloud-writes-" + name + ".sqlite";
  }
};

TEST_F(QueueStorageTest, ABatchIsOnDiskWhenTheCallReturnsAndTheFileIsPrivate) {
  auto app = App();
  const std::string uid = SignUp(app, "oda@example.org");
  server.Stop();
  const int64_t before = RowsOnDisk(QueueFile());
  std::vector<QueuedWrite> batch = {Put("users/" + uid + "/a", "1", "r1"),
                                    Put("users/" + uid + "/b", "2", "r1"),
                                    Put("users/" + uid + "/c", "3", "r2")};
  EXPECT_EQ(app->Writes().EnqueueBatch(uid, batch), Stored::ON_DISK);
  EXPECT_EQ(RowsOnDisk(QueueFile()), before + 3) << "stored on the caller's thread, not later";
  // Three writes with the keys r1, r1 and r2 count as two rounds.
  EXPECT_EQ(app->Writes().PendingRounds(uid), 2u);
  EXPECT_EQ(app->Writes().PendingRounds("someone-else"), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(QueueFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(QueueStorageTest, AFullDiskHoldsWritesInOrderLogsOnceAndStoresThemWhenThereIsRoom) {
  auto app = App();
  const std::string uid = SignUp(app, "pia@example.org");
  server.Stop();
  engine::LogCapture log;
  const int64_t onDisk = RowsOnDisk(QueueFile());
  app->Writes().LimitStorageForTest(1);  // no page more than the database has now
  // The small counter write travels in the same batch as this 64 KiB value; the unchanged row
  // count below shows that neither is stored without the other.
  const std::string large(64 * 1024, 'x');
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(app->Writes().EnqueueBatch(uid, {Put("users/" + uid + "/counter", std::to_string(i)),
                                               Put("users/" + uid + "/pad", "\"" + large + "\"")}),
              Stored::HELD_IN_MEMORY)
        << "never reported as stored";
  }
  EXPECT_TRUE(app->Writes().StorageFailing());
  EXPECT_EQ(RowsOnDisk(QueueFile()), onDisk);
  EXPECT_EQ(app->Writes().Pending(uid), 10u) << "held, and counted as waiting";
  EXPECT_EQ(log.Count("could not be stored"), 1) << "one line per cause, not one per attempt";

  app->Writes().LimitStorageForTest(0);
  EXPECT_EQ(app->Writes().EnqueueBatch(uid, {Put("users/" + uid + "/last", "true")}), Stored::ON_DISK);
  EXPECT_FALSE(app->Writes().StorageFailing());
  // Ten held writes plus this one make 11 new rows; storing a new batch is what moves the held
  // ones to disk.
  EXPECT_EQ(RowsOnDisk(QueueFile()), onDisk + 11) << "the held writes went first, with it";
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  app->Writes().NotifyReachable();
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 0u; }));
  EXPECT_EQ(server.AdminGet("users/" + uid + "/counter"), "5") << "sent in the order they were made";
  EXPECT_EQ(server.AdminGet("users/" + uid + "/last"), "true");
}

TEST_F(QueueStorageTest, ARoundCountsOnceHoweverOftenItIsSentAndTheBestOnlyRises) {
  auto app = App();
  const std::string uid = SignUp(app, "quin@example.org");
  const std::string prescription = "prescriptions/" + uid + "/p1";
  ASSERT_TRUE(Write([&](auto done) {
                app->RootReference()
                    .Child(prescription)
                    .SetRawJsonValueAsync(
                        R"({"expiration":9999999999,"totalPlayedTime":100,"totalReps":10,"totalSessions":2,)"
                        R"("highScores":{"g":{"easy":{"score":5,"timeStamp":0}}}})",
                        done);
              }).ok());
  server.Stop();
  // The same round twice (a batch sent again after a kill), then two more rounds.
  const std::vector<QueuedWrite> rounds = {
      Round(prescription, "round-a", 30, 4, 9), Round(prescription, "round-a", 30, 4, 9),
      Round(prescription, "round-b", 20, 3, 2), Round(prescription, "round-c", 1, 1, 7)};
  for (const QueuedWrite& round : rounds)
    ASSERT_EQ(app->Writes().EnqueueBatch(uid, {round}), Stored::ON_DISK);
  EXPECT_EQ(app->Writes().PendingRounds(uid), 3u);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  app->Writes().NotifyReachable();
  ASSERT_TRUE(orveltest::Eventually([&] { return app->Writes().Pending(uid) == 0u; }));
  const nlohmann::json stored = nlohmann::json::parse(*server.AdminGet(prescription));
  // The second round-a adds nothing: 100 + 30 + 20 + 1 gives 151 seconds, 10 + 4 + 3 + 1 gives 18
  // reps, and 2 + 3 gives 5 sessions. With the repeat counted, the time would be 181. The best
  // score is the highest of 5, 9, 2 and 7.
  EXPECT_EQ(stored["totalPlayedTime"], 151);
  EXPECT_EQ(stored["totalReps"], 18);
  EXPECT_EQ(stored["totalSessions"], 5);
  EXPECT_EQ(stored["dailySessions"]["1_1_2027"], 3);
  EXPECT_EQ(stored["highScores"]["g"]["easy"]["score"], 9) << "raised by round a, kept against b and c";
  EXPECT_EQ(stored["countedRounds"].size(), 3u);
}

TEST_F(QueueStorageTest, TwoDevicesAddTheirRoundsWhateverOrderTheyArriveIn) {
  // Device A plays offline; device B plays and delivers; A's round arrives last and still adds.
  auto a = App("device-a");
  // Two names give two apps with separate queues, both signed in to one account, which is how one
  // process plays two devices.
  auto b = App("device-b");
  const std::string uid = SignUp(a, "rae@example.org");
  ASSERT_TRUE(Run(b->Auth(), false, "rae@example.org", "secret-pass").error.ok());
  const std::string prescription = "prescriptions/" + uid + "/p1";
  ASSERT_TRUE(
      Write([&](auto done) {
        // The record starts without totals, so the first round must also create the fields it adds
        // to.
        a->RootReference().Child(prescription).SetRawJsonValueAsync(R"({"expiration":9999999999})", done);
      }).ok());
  server.Stop();
  ASSERT_EQ(a->Writes().EnqueueBatch(uid, {Round(prescription, "from-a", 60, 10, 1)}), Stored::ON_DISK);
  a->Auth().SignOut();  // A stays away with its round queued
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(b->Writes().EnqueueBatch(uid, {Round(prescription, "from-b", 70, 12, 1)}), Stored::ON_DISK);
  ASSERT_TRUE(orveltest::Eventually([&] { return b->Writes().Pending(uid) == 0u; }));
  ASSERT_TRUE(Run(a->Auth(), false, "rae@example.org", "secret-pass").error.ok());
  ASSERT_TRUE(orveltest::Eventually([&] { return a->Writes().Pending(uid) == 0u; }));
  const nlohmann::json stored = nlohmann::json::parse(*server.AdminGet(prescription));
  // Sums of both rounds: 10 + 12 reps, 60 + 70 seconds, one session each. Writing absolute totals
  // would instead let the later arrival wipe out the earlier one.
  EXPECT_EQ(stored["totalReps"], 22);
  EXPECT_EQ(stored["totalSessions"], 2);
  EXPECT_EQ(stored["totalPlayedTime"], 130);
  EXPECT_EQ(stored["dailyReps"]["1_1_2027"], 22);
}

// A server that takes connections and never answers.
class HungServer {
 public:
  HungServer() {
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    ::listen(mFd, 16);
    // Accepted connections are kept open and unread, so a client's request goes out but its read
    // blocks. The loop ends when the destructor's shutdown makes accept() fail.
    mThread = std::thread([this] {
      for (;;) {
        const int client = ::accept(mFd, nullptr, nullptr);
        if (client < 0) return;
        std::lock_guard lock(mMutex);
        mClients.push_back(client);
        ++mAccepted;
      }
    });
  }
  ~HungServer() {
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
    // Only after the join can mClients be read without the lock, as the thread is then done adding
    // to it.
    mThread.join();
    for (int client : mClients) ::close(client);
  }
  int port() const { return mPort; }
  int accepted() const { return mAccepted.load(); }

 private:
  int mFd = -1;
  int mPort = 0;
  std::thread mThread;
  std::mutex mMutex;
  std::vector<int> mClients;
  std::atomic<int> mAccepted{0};
};

TEST_F(QueueStorageTest, QuittingWhileTheServerHangsIsPromptAndKeepsTheWrites) {
  HungServer hung;
  CloudConfig config = server.Config();
  // Only the database address is redirected; accounts still go to the working server, so the
  // sign-up succeeds.
  config.cloudDatabaseUrl = "http://127.0.0.1:" + std::to_string(hung.port()) + "/db";
  config.readTimeoutSeconds = 30;
  auto app = CloudApp::GetInstance("hung", config, clock);
  const std::string uid = SignUp(app, "sol@example.org");
  ASSERT_EQ(app->Writes().EnqueueBatch(uid, {Put("users/" + uid + "/x", "1")}), Stored::ON_DISK);
  app->RootReference().Child("users/" + uid).GetValueAsync([](const CloudError&, DataSnapshot) {});
  // The sender and a reader are both waiting in their 30-second reads.
  ASSERT_TRUE(orveltest::Eventually([&] { return hung.accepted() >= 2; }));
  app.reset();
  const auto start = std::chrono::steady_clock::now();
  CloudApp::Dispose("hung");
  // Far below the 30-second read time-out, so a quit that waited for either read would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(RowsOnDisk(QueueFile("hung")), 1) << "the write waits on disk for the next start";
}

}  // namespace
}  // namespace platform
