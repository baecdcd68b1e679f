// The PostgreSQL store: its own guarantees (serial writes to overlapping nodes, the schema's
// upgrade rule) and several orvel-cloud processes sharing one database.

#include "PostgresStore.h"
#include "TreeRows.h"
#include "server_pg/PgCluster.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace orvelcloud::testing {
namespace {

const std::string kAdminToken = "pg-test-admin-token-0123456789abcdef0123";

#define REQUIRE_POSTGRES(db) \
  if ((db).url().empty()) GTEST_SKIP() << "ORVEL_TEST_POSTGRES_URL is not set (./test.sh sets it)"

// ASSERT needs a void function, so a failed open is only recorded here, with the store's own
// error. The caller must check the pointer before using it.
std::unique_ptr<PostgresStore> OpenStore(const PgDatabase& db) {
  std::string error;
  auto store = PostgresStore::Open(db.url(), 4, error);
  EXPECT_TRUE(store) << error;
  return store;
}

// Two kinds of write overlap: every third puts {"c": i} at a/b, the others replace the whole of
// "a". Thread 2, for example, writes a/b at i = 0 and sets "a" to {"t2": 1} at i = 1. If two
// replacements could interleave, keys of two threads, such as t2 and t5, would be left side by
// side.
TEST(PostgresStoreTest, ConcurrentWritesToOverlappingNodesStaySerial) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  // Two stores stand for two server processes.
  auto first = OpenStore(db);
  auto second = OpenStore(db);
  ASSERT_TRUE(first && second);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      // Odd threads write through one store and even ones through the other, so the order has to
      // come from the database; a lock inside one store object would not be enough.
      Store& store = t % 2 ? *first : *second;
      for (int i = 0; i < 60; ++i) {
        Status s = (i % 3 == 0) ? store.WriteTree({{{"a", "b"}, Json{{"c", i}}}})
                                : store.WriteTree({{{"a"}, Json{{"t" + std::to_string(t), i}}}});
        // Counted here and checked once after the joins, so a single failed write among the 480
        // fails the test.
        if (!s.ok) ++failures;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  auto a = first->ReadTree({"a"});
  ASSERT_TRUE(a.ok()) << a.error;
  // Every replacement of "a" is whole: one writer's key, possibly with "b" written after it.
  int writerKeys = 0;
  for (auto& [key, value] : a.value->items()) {
    // "b" may be there or not, depending on whether a write to a/b came after the last
    // replacement. {"t4": 59} and {"t4": 59, "b": {"c": 57}} both pass.
    if (key != "b") ++writerKeys;
  }
  EXPECT_EQ(writerKeys, 1) << a.value->dump();
}

TEST(PostgresStoreTest, TreeReadsAnswerSubtreesAndChildKeys) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store
                  ->WriteTree({{{"users", "u1"}, Json{{"name", "Ann"}, {"stats", {{"reps", 12}}}}},
                               {{"users", "u1-x"}, Json{{"name", "Bo"}}},
                               {{"usersX"}, Json(true)}})
                  .ok);
  auto users = store->ReadTree({"users"});
  ASSERT_TRUE(users.ok());
  EXPECT_EQ((*users.value)["u1"]["stats"]["reps"], 12);
  EXPECT_EQ((*users.value)["u1-x"]["name"], "Bo");
  EXPECT_FALSE(users.value->contains("usersX"));
  auto keys = store->ReadShallow({});
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(*keys.value, (Json{{"users", true}, {"usersX", true}}));
  // A value written below a leaf replaces the leaf; null removes.
  ASSERT_TRUE(store->WriteTree({{{"usersX", "deep"}, Json(1)}, {{"users", "u1"}, nullptr}}).ok);
  EXPECT_EQ(*store->ReadTree({"usersX"}).value, (Json{{"deep", 1}}));
  EXPECT_EQ(*store->ReadShallow({"users"}).value, (Json{{"u1-x", true}}));
}

TEST(PostgresStoreTest, SchemaIsCreatedOnceAndANewerOneIsRefused) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  // The store is a temporary and is closed at the end of this statement, so the next open is a
  // true second start and not a second user beside the first.
  ASSERT_TRUE(OpenStore(db));
  ASSERT_TRUE(OpenStore(db));  // a second start finds the schema in place
  EXPECT_EQ(db.Scalar("SELECT version FROM schema_version"), std::to_string(PostgresStore::SchemaVersion()));
  // Plays a database that a later build has upgraded. Opening it must fail, since this build
  // cannot know what the newer tables mean.
  db.Scalar("UPDATE schema_version SET version = 99");
  std::string error;
  EXPECT_FALSE(PostgresStore::Open(db.url(), 2, error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A database left by the previous version (everything but the write call) is upgraded in
// place when a server starts on it: its data stays, and writes go through the new call.
TEST(PostgresStoreTest, ADatabaseOfThePreviousVersionIsUpgradedInPlace) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  {
    auto store = OpenStore(db);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->WriteTree({{{"users", "me"}, Json{{"firstName", "Ann"}}}}).ok);
  }
  db.Scalar("DROP FUNCTION orvel_write");
  db.Scalar("UPDATE schema_version SET version = " + std::to_string(PostgresStore::SchemaVersion() - 1));
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  EXPECT_EQ(db.Scalar("SELECT version FROM schema_version"), std::to_string(PostgresStore::SchemaVersion()));
  ASSERT_TRUE(store->WriteTree({{{"users", "me", "stats", "k"}, Json(1)}}).ok);
  EXPECT_EQ(*store->ReadTree({"users", "me"}).value, (Json{{"firstName", "Ann"}, {"stats", {{"k", 1}}}}));
}

// A connection of the test's own, for holding locks against the store.
class RawConnection {
 public:
  explicit RawConnection(const std::string& url) : mConn(PQconnectdb(url.c_str())) {}
  ~RawConnection() { PQfinish(mConn); }
  bool ok() const { return PQstatus(mConn) == CONNECTION_OK; }
  // Runs one statement; the first column of the first row, or "" (a failure is a test failure).
  std::string Run(const std::string& sql) {
    PGresult* result = PQexec(mConn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string answer;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) answer = PQgetvalue(result, 0, 0);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    PQclear(result);
    return answer;
  }

 private:
  PGconn* mConn;
};

// A write below a leaf must delete the leaf row. Here the test's connection holds that row
// FOR SHARE and then waits for the writer's node lock: a real deadlock, and the database
// aborts the writer (whose deadlock check runs first). The store runs the write again once
// the other transaction is through.
TEST(PostgresStoreTest, AWriteAbortedByADeadlockRunsAgain) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  // The store's sessions give up waiting sooner than the checker, so the writer is the victim.
  db.Scalar(
      "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET deadlock_timeout = %L', current_database(), "
      "'100ms'); END $$");
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  const TreePath leaf = {"users", "me", "userType"};
  struct Case {
    const char* name;
    std::function<bool(Store&)> write;
  };
  const Case cases[] = {
      {"plain",
       [&](Store& s) {
         return s.WriteTree({{{"users", "me", "userType", "x"}, Json(1)}}).ok;
       }},
      {"conditional",
       [&](Store& s) {
         auto written =
             s.WriteTreeIf({{{"other"}, Json(false), true}}, {{{"users", "me", "userType", "x"}, Json(1)}});
         return written.ok() && *written.value == WriteOutcome::WRITTEN;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->WriteTree({{leaf, Json("clinician")}}).ok);
    RawConnection checker(db.url());
    ASSERT_TRUE(checker.ok());
    checker.Run("SET deadlock_timeout = '60s'");
    const std::string myPid = checker.Run("SELECT pg_backend_pid()");
    checker.Run("BEGIN");
    checker.Run("SELECT value FROM tree WHERE path = '" + RowKey(leaf) + "' FOR SHARE");

    std::atomic<bool> written{false};
    std::thread writer([&] { written = c.write(*store); });
    // Bounded wait until the writer is blocked on the leaf row.
    std::string writerPid;
    for (int i = 0; i < 500 && writerPid.empty(); ++i) {
      // pg_locks covers every database of the server: only this test's sessions count.
      writerPid = checker.Run(
          "SELECT pid FROM pg_locks WHERE NOT granted AND locktype = 'transactionid' AND pid <> " + myPid +
          " AND pid IN (SELECT pid FROM pg_stat_activity WHERE datname = current_database()) "
          "LIMIT 1");
      if (writerPid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(writerPid.empty()) << "the writer never waited on the checked leaf";
    const std::string nodeLock = checker.Run(
        "SELECT (classid::bigint << 32) | objid::bigint FROM pg_locks WHERE locktype = 'advisory' AND "
        "mode = 'ExclusiveLock' AND granted AND pid = " +
        writerPid);
    ASSERT_FALSE(nodeLock.empty());
    // Waits for the writer, which waits for this transaction: the database aborts the writer.
    checker.Run("SELECT pg_advisory_xact_lock(" + nodeLock + ")");
    checker.Run("COMMIT");
    writer.join();
    EXPECT_TRUE(written) << "a deadlock victim's write is run again, not given up";
    auto value = store->ReadTree(leaf);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value.value, (Json{{"x", 1}}));
  }
}

// A conditional write kept from committing (the test holds a row it replaces) while other
// writes come: those that cannot change what it checked run beside it, those that can wait
// for it. A check of a leaf's value or of a field's absence is shared between writers.
TEST(PostgresStoreTest, WritesWaitForAConditionalWriteOnlyWhenTheyCouldChangeWhatItChecked) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  const TreePath field = {"users", "me", "userType"};
  struct Case {
    const char* name;
    Json stored;  // the checked field's value (null: absent)
    std::function<bool(Store&)> other;
    bool waits;
  };
  auto write = [](TreePath path, Json value) {
    return [path, value](Store& s) { return s.WriteTree({{path, value}}).ok; };
  };
  auto checked = [&](Json expected, TreePath path) {
    return [&field, expected, path](Store& s) {
      auto written = s.WriteTreeIf({{field, expected, false}}, {{path, Json(2)}});
      return written.ok() && *written.value == WriteOutcome::WRITTEN;
    };
  };
  const Case cases[] = {
      {"absent: the same check, another field", nullptr, checked(nullptr, {"users", "me", "stats", "b"}),
       false},
      {"absent: a sibling", nullptr, write({"users", "me", "firstName"}, Json("Ann")), false},
      {"absent: another account", nullptr, write({"users", "you", "userType"}, Json("client")), false},
      {"absent: the field", nullptr, write(field, Json("client")), true},
      {"absent: below the field", nullptr, write({"users", "me", "userType", "x"}, Json(1)), true},
      {"absent: the account", nullptr, write({"users", "me"}, Json{{"firstName", "Bo"}}), true},
      {"leaf: the same check, another field", "client", checked("client", {"users", "me", "stats", "b"}),
       false},
      {"leaf: a sibling", "client", write({"users", "me", "firstName"}, Json("Ann")), false},
      {"leaf: the field", "client", write(field, Json("clinician")), true},
      {"leaf: its removal", "client", write(field, nullptr), true},
      {"leaf: below the field", "client", write({"users", "me", "userType", "x"}, Json(1)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        store->WriteTree({{{"users"}, Json{{"me", {{"stats", {{"a", 1}}}}}, {"you", {{"email", "y"}}}}}}).ok);
    if (!c.stored.is_null()) {
      ASSERT_TRUE(store->WriteTree({{field, c.stored}}).ok);
    }
    RawConnection holder(db.url());
    ASSERT_TRUE(holder.ok());
    holder.Run("BEGIN");
    holder.Run("SELECT value FROM tree WHERE path = 'users/me/stats/a' FOR SHARE");
    std::atomic<bool> firstDone{false};
    std::thread first([&] { firstDone = checked(c.stored, {"users", "me", "stats", "a"})(*store); });
    // Bounded wait until the first write holds its locks and waits on the held row.
    auto waitingOn = [&](const char* type) {
      // pg_locks covers every database of the server: only this test's sessions count.
      return holder.Run(std::string("SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype = '") +
                        type +
                        "' AND pid IN (SELECT pid FROM pg_stat_activity WHERE datname = current_database())");
    };
    for (int i = 0; i < 500 && waitingOn("transactionid") == "0"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waitingOn("transactionid"), "1") << "the first write never reached the held row";

    std::atomic<bool> otherDone{false};
    std::atomic<bool> otherOk{false};
    std::thread other([&] {
      otherOk = c.other(*store);
      otherDone = true;
    });
    // Either it finishes or it queues behind the first write's locks (bounded).
    for (int i = 0; i < 1000 && !otherDone && waitingOn("advisory") == "0"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(!otherDone, c.waits) << (otherDone ? "ran beside the check" : "waited for the check");
    EXPECT_FALSE(firstDone);
    holder.Run("COMMIT");
    first.join();
    other.join();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(otherOk);
    ASSERT_TRUE(store->WriteTree({{{"users"}, nullptr}}).ok);
  }
}

// A write creating a node keeps the nearest ancestor that has rows from emptying under it by
// holding one of that ancestor's rows. Here that row belongs to a sibling object that other
// writers keep replacing whole (its rows deleted and written anew, over and over): the held row
// is gone again and again, yet every write below the ancestor lands.
TEST(PostgresStoreTest, WritesBelowANodeWhoseFirstRowKeepsBeingReplacedAllLand) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  // "a/x" is the first row of "users/me", ahead of every "s…" node created below.
  ASSERT_TRUE(store->WriteTree({{{"users", "me", "a"}, Json{{"x", 0}}}}).ok);
  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  // Two replacers, so that one of them nearly always holds the row deleted.
  std::vector<std::thread> replacers;
  for (int r = 0; r < 2; ++r) {
    replacers.emplace_back([&] {
      for (int i = 1; !stop; ++i) {
        if (store->WriteTree({{{"users", "me", "a"}, Json{{"x", i}}}}).ok) ++replaced;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (replaced < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool started = replaced >= 3;
  constexpr int kCreated = 40;
  int failed = 0;
  std::string firstError;
  for (int i = 0; started && i < kCreated; ++i) {
    Status s = store->WriteTree({{{"users", "me", "s" + std::to_string(i), "k"}, Json(i)}});
    if (!s.ok && failed++ == 0) firstError = s.error;
  }
  stop = true;
  for (auto& replacer : replacers) replacer.join();
  ASSERT_TRUE(started) << "the replacing writer never got going";
  EXPECT_EQ(failed, 0) << "first failure: " << firstError;
  auto me = store->ReadTree({"users", "me"});
  ASSERT_TRUE(me.ok()) << me.error;
  for (int i = 0; i < kCreated; ++i) EXPECT_EQ((*me.value)["s" + std::to_string(i)]["k"], i) << i;
  EXPECT_TRUE((*me.value)["a"].contains("x"));
}

// The one-trip check compares a leaf's stored text; a value stored in another spelling (an
// escaped character, an exponent) is still the same value, and a changed one is a conflict.
TEST(PostgresStoreTest, AConditionOnALeafComparesValuesNotTheirSpelling) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  auto store = OpenStore(db);
  ASSERT_TRUE(store);
  struct Case {
    const char* stored;  // the row's text as another writer left it
    Json expected;
    WriteOutcome outcome;
  };
  const Case cases[] = {
      {R"("client")", "client", WriteOutcome::WRITTEN},
      {R"("cli\u0065nt")", "client", WriteOutcome::WRITTEN},
      {"1E2", 100.0, WriteOutcome::WRITTEN},
      {R"("clinician")", "client", WriteOutcome::CONFLICT},
      {"true", nullptr, WriteOutcome::CONFLICT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(store->WriteTree({{{"users", "me"}, nullptr}}).ok);
    db.Scalar(std::string("INSERT INTO tree(path, value) VALUES ('users/me/userType', '") + c.stored + "')");
    auto written = store->WriteTreeIf({{{"users", "me", "userType"}, c.expected, false}},
                                      {{{"users", "me", "firstName"}, Json("Ann")}});
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(*written.value, c.outcome);
    EXPECT_EQ(*store->ReadTree({"users", "me", "firstName"}).value,
              c.outcome == WriteOutcome::WRITTEN ? Json("Ann") : Json(nullptr));
  }
}

// Status 0 stands for no reply at all, with a null Json beside it. A body that is not JSON gives a
// discarded value and no exception, so callers can look at the status first.
Json Post(httplib::Client client, const std::string& path, const Json& body, int& status,
          const std::string& bearer = "") {
  httplib::Headers headers;
  if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
  auto reply = client.Post(path.c_str(), headers, body.dump(), "application/json");
  status = reply ? reply->status : 0;
  return reply ? Json::parse(reply->body, nullptr, false) : Json();
}

// The client is moved on because httplib::Client cannot be copied.
Json SignIn(httplib::Client client, const std::string& email, const std::string& password, int& status) {
  return Post(std::move(client), "/auth/v1/accounts:signInWithPassword?key=k",
              {{"email", email}, {"password", password}, {"returnSecureToken", true}}, status);
}

// Two server processes on one database, each with a folder of its own, so whatever one knows of
// the other's work has come through the database. TearDown also runs after a skipped SetUp and
// then meets null processes and no folders, which it has to bear.
class TwoServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (db.url().empty()) GTEST_SKIP() << "ORVEL_TEST_POSTGRES_URL is not set (./test.sh sets it)";
    folders = {TempFolder(), TempFolder()};
    a = std::make_unique<CloudProcess>(db.url(), folders[0], kAdminToken, extra);
    b = std::make_unique<CloudProcess>(db.url(), folders[1], kAdminToken, extra);
    ASSERT_TRUE(a->Start());
    ASSERT_TRUE(b->Start());
  }
  void TearDown() override {
    // The processes end before their folders are deleted and before the database member is
    // destroyed, which happens only after TearDown.
    a.reset();
    b.reset();
    std::error_code ignored;
    for (const std::string& folder : folders) std::filesystem::remove_all(folder, ignored);
  }
  PgDatabase db;
  std::vector<std::string> folders;
  // The tests of failed sign-ins count on this limit of three; changing it changes the numbers
  // they expect.
  std::vector<std::string> extra = {"--account-failures", "3"};
  std::unique_ptr<CloudProcess> a;
  std::unique_ptr<CloudProcess> b;
};

TEST_F(TwoServersTest, AClientAlternatingBetweenThemSeesOneDatabase) {
  int status = 0;
  Json up =
      Post(a->Client(), "/auth/v1/accounts:signUp?key=k",
           {{"email", "ann@example.org"}, {"password", "secret-pass"}, {"returnSecureToken", true}}, status);
  ASSERT_EQ(status, 200) << up.dump();
  const std::string uid = up["localId"];
  // Tokens made by one process are good on the other.
  Json in = SignIn(b->Client(), "ann@example.org", "secret-pass", status);
  ASSERT_EQ(status, 200) << in.dump();
  const std::string path = "/db/users/" + uid + "/firstName.json?auth=" + up["idToken"].get<std::string>();
  auto put = b->Client().Put(path.c_str(), "\"Ann\"", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;
  auto get = a->Client().Get(
      ("/db/users/" + uid + "/firstName.json?auth=" + in["idToken"].get<std::string>()).c_str());
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "\"Ann\"");
  Json refreshed = Post(a->Client(), "/auth/v1/token?key=k",
                        {{"grant_type", "refresh_token"}, {"refresh_token", in["refreshToken"]}}, status);
  EXPECT_EQ(status, 200) << refreshed.dump();

  // Failed sign-ins count across both processes.
  for (CloudProcess* server : {a.get(), b.get(), a.get()}) {
    Json wrong = SignIn(server->Client(), "ann@example.org", "wrong-pass", status);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(wrong["error"]["message"], "INVALID_LOGIN_CREDENTIALS");
  }
  Json throttled = SignIn(b->Client(), "ann@example.org", "secret-pass", status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(throttled["error"]["message"], "TOO_MANY_ATTEMPTS_TRY_LATER");
}

TEST_F(TwoServersTest, APushSentThroughOneReachesAStreamHeldByTheOther) {
  int status = 0;
  Json up =
      Post(a->Client(), "/auth/v1/accounts:signUp?key=k",
           {{"email", "bo@example.org"}, {"password", "secret-pass"}, {"returnSecureToken", true}}, status);
  ASSERT_EQ(status, 200);
  const std::string uid = up["localId"];
  Json registered = Post(a->Client(), "/push/v1/register", Json::object(), status, up["idToken"]);
  ASSERT_EQ(status, 200) << registered.dump();
  const std::string pushToken = registered["token"];

  std::mutex mutex;
  std::string received;
  std::atomic<bool> done{false};
  std::thread listener([&] {
    httplib::Client client = b->Client();
    client.set_read_timeout(30, 0);
    client.Get(("/push/v1/stream?token=" + pushToken).c_str(), [&](const char* data, size_t length) {
      std::lock_guard lock(mutex);
      received.append(data, length);
      return !done.load();
    });
  });
  // Send until the stream is registered (the answer counts the streams reached), then wait
  // for the message to arrive on the other process's stream.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool arrived = false;
  int sent = 0;
  while (!arrived && std::chrono::steady_clock::now() < deadline) {
    Json reply =
        Post(a->Client(), "/push/v1/send",
             {{"to", uid}, {"data", {{"type", "clinician"}, {"message", "hello " + std::to_string(sent)}}}},
             status, kAdminToken);
    ASSERT_EQ(status, 200) << reply.dump();
    ++sent;
    for (int i = 0; i < 50 && !arrived; ++i) {
      {
        std::lock_guard lock(mutex);
        arrived = received.find("\"message\":\"hello") != std::string::npos;
      }
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  done = true;
  // One more message wakes the listener so it can see `done`.
  Post(a->Client(), "/push/v1/send", {{"to", uid}, {"data", {{"type", "x"}, {"message", "bye"}}}}, status,
       kAdminToken);
  listener.join();
  EXPECT_TRUE(arrived) << received;
  EXPECT_NE(received.find("data: {\"data\":{\"type\":\"clinician\""), std::string::npos) << received;
}

// Each server remembers the tokens it found far longer than the test lasts: whatever stops a
// token must reach the other process through the database.
class TwoServersRememberingTokensTest : public TwoServersTest {
 protected:
  TwoServersRememberingTokensTest() { extra = {"--token-cache-seconds", "3600"}; }

  int Answer(CloudProcess& server, const std::string& uid, const std::string& token) {
    auto reply = server.Client().Get(("/db/users/" + uid + "/firstName.json?auth=" + token).c_str());
    return reply ? reply->status : 0;
  }
  // The answer `server` gives once the change has reached it: at most a few seconds, however
  // long it may remember a token.
  int AnswerOnceSettled(CloudProcess& server, const std::string& uid, const std::string& token) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = Answer(server, uid, token);
    while (status == 200 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      status = Answer(server, uid, token);
    }
    return status;
  }
};

TEST_F(TwoServersRememberingTokensTest, SigningOutOrDisablingThroughOneStopsTheTokenOnBoth) {
  int status = 0;
  struct User {
    std::string uid, idToken;
  };
  auto signUp = [&](const std::string& email) {
    Json up = Post(a->Client(), "/auth/v1/accounts:signUp?key=k",
                   {{"email", email}, {"password", "secret-pass"}, {"returnSecureToken", true}}, status);
    EXPECT_EQ(status, 200) << up.dump();
    return User{up.value("localId", ""), up.value("idToken", "")};
  };
  const User ann = signUp("ann@example.org");
  const User bob = signUp("bob@example.org");
  const User cy = signUp("cy@example.org");
  // Both servers have found (and remember) every token.
  for (CloudProcess* server : {a.get(), b.get(), a.get(), b.get()}) {
    for (const User* user : {&ann, &bob, &cy}) ASSERT_EQ(Answer(*server, user->uid, user->idToken), 200);
  }

  // Ann signs out through A: B refuses her token too.
  Post(a->Client(), "/auth/v1/accounts:signOut?key=k", {{"idToken", ann.idToken}}, status);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(Answer(*a, ann.uid, ann.idToken), 401) << "the server that signed her out, at once";
  EXPECT_EQ(AnswerOnceSettled(*b, ann.uid, ann.idToken), 401);

  // Bob is disabled by hand in the database: neither server takes his token any more.
  db.Scalar("UPDATE accounts SET disabled = true WHERE uid = '" + bob.uid + "'");
  EXPECT_EQ(AnswerOnceSettled(*a, bob.uid, bob.idToken), 401);
  EXPECT_EQ(AnswerOnceSettled(*b, bob.uid, bob.idToken), 401);

  // Cy, untouched, still gets in through both; Ann signs in again and does too.
  EXPECT_EQ(Answer(*a, cy.uid, cy.idToken), 200);
  EXPECT_EQ(Answer(*b, cy.uid, cy.idToken), 200);
  Json again = SignIn(b->Client(), "ann@example.org", "secret-pass", status);
  ASSERT_EQ(status, 200) << again.dump();
  EXPECT_EQ(Answer(*a, ann.uid, again["idToken"]), 200);

  // Tokens emptied by hand: nothing remembered is taken.
  db.Scalar("TRUNCATE tokens");
  EXPECT_EQ(AnswerOnceSettled(*a, cy.uid, cy.idToken), 401);
  EXPECT_EQ(AnswerOnceSettled(*b, cy.uid, cy.idToken), 401);
}

// A clinician: a signed-up account whose users node the administrator marks "clinician".
std::pair<std::string, std::string> MakeClinician(CloudProcess& server, const std::string& email) {
  int status = 0;
  Json up = Post(server.Client(), "/auth/v1/accounts:signUp?key=k",
                 {{"email", email}, {"password", "secret-pass"}, {"returnSecureToken", true}}, status);
  EXPECT_EQ(status, 200) << up.dump();
  const std::string uid = up.value("localId", "");
  auto put = server.Client().Put(("/db/users/" + uid + ".json?auth=" + kAdminToken).c_str(),
                                 R"({"userType":"clinician"})", "application/json");
  EXPECT_TRUE(put && put->status == 200);
  // The ID token dates from before the account was marked, so callers that write with it count on
  // the server finding the mark in the database.
  return {uid, up.value("idToken", "")};
}

TEST_F(TwoServersTest, CliniciansRacingThroughBothToRegisterTheSameAccountsLeaveOneOwnerEach) {
  constexpr int kClinicians = 6;
  constexpr int kAccounts = 30;
  std::vector<std::pair<std::string, std::string>> clinicians;
  for (int c = 0; c < kClinicians; ++c)
    clinicians.push_back(MakeClinician(*a, "c" + std::to_string(c) + "@clinic.test"));
  std::mutex mutex;
  std::map<int, std::vector<std::string>> winners;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClinicians; ++c) {
    threads.emplace_back([&, c] {
      const auto& [uid, token] = clinicians[static_cast<size_t>(c)];
      httplib::Client client = (c % 2 ? *a : *b).Client();
      ++ready;
      while (ready < kClinicians) std::this_thread::yield();
      for (int i = 0; i < kAccounts; ++i) {
        const Json user = {{"registeredBy", uid}, {"userType", "client"}};
        auto reply = client.Put(("/db/users/race" + std::to_string(i) + ".json?auth=" + token).c_str(),
                                user.dump(), "application/json");
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->status == 200 || reply->status == 401) << reply->status << " " << reply->body;
        if (reply->status == 200) {
          std::lock_guard lock(mutex);
          winners[i].push_back(uid);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kAccounts; ++i) {
    ASSERT_EQ(winners[i].size(), 1u) << "account " << i << " was registered by " << winners[i].size()
                                     << " clinicians";
    auto owner = b->Client().Get(
        ("/db/users/race" + std::to_string(i) + "/registeredBy.json?auth=" + kAdminToken).c_str());
    ASSERT_TRUE(owner);
    EXPECT_EQ(Json::parse(owner->body, nullptr, false), winners[i].front()) << "account " << i;
  }
}

TEST_F(TwoServersTest, NoClinicianWriteThroughEitherLandsAfterTheClientIsHandedOver) {
  const auto [aUid, aToken] = MakeClinician(*a, "a@clinic.test");
  const auto [bUid, bToken] = MakeClinician(*a, "b@clinic.test");
  auto registered =
      b->Client().Put(("/db/users/client-x.json?auth=" + aToken).c_str(),
                      Json{{"registeredBy", aUid}, {"userType", "client"}}.dump(), "application/json");
  ASSERT_TRUE(registered && registered->status == 200);
  const auto setOwner = [&](const std::string& uid) {
    auto reply = a->Client().Put(("/db/users/client-x/registeredBy.json?auth=" + kAdminToken).c_str(),
                                 Json(uid).dump(), "application/json");
    return reply && reply->status == 200;
  };
  // Each round: A's threads write through both processes until the administrator hands the
  // client to B; what the log holds right after the handover must be all it ever holds.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string log = "/db/clients/client-x/log" + std::to_string(round);
    ASSERT_TRUE(setOwner(aUid));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 12; ++t) {
      writers.emplace_back([&, t] {
        httplib::Client client = (t % 2 ? *a : *b).Client();
        for (int i = 0; !stop; ++i) {
          const std::string path =
              log + "/w" + std::to_string(t) + "-" + std::to_string(i) + ".json?auth=" + aToken;
          auto reply = client.Put(path.c_str(), "1", "application/json");
          ASSERT_TRUE(reply);
          EXPECT_TRUE(reply->status == 200 || reply->status == 401) << reply->body;
          if (reply->status == 200) ++written;
          if (reply->status == 401) return;
        }
      });
    }
    while (written < 40) std::this_thread::yield();
    const bool handedOver = setOwner(bUid);
    const auto read = [&] {
      auto reply = b->Client().Get((log + ".json?auth=" + kAdminToken).c_str());
      return reply ? Json::parse(reply->body, nullptr, false) : Json();
    };
    const Json atHandover = read();
    stop = true;
    for (auto& writer : writers) writer.join();
    ASSERT_TRUE(handedOver);
    EXPECT_EQ(read(), atHandover) << "writes by A landed after the client was handed to B";
  }
}

TEST_F(TwoServersTest, ConcurrentSignUpsOfOneEmailThroughBothMakeOneAccount) {
  constexpr int kTries = 12;
  std::atomic<int> created{0};
  std::atomic<int> taken{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> tries;
  for (int t = 0; t < kTries; ++t) {
    tries.emplace_back([&, t] {
      httplib::Client client = (t % 2 ? *a : *b).Client();
      ++ready;
      while (ready < kTries) std::this_thread::yield();
      int status = 0;
      const Json reply =
          Post(std::move(client), "/auth/v1/accounts:signUp?key=k",
               {{"email", "Same@Example.org"}, {"password", "secret-" + std::to_string(t)}}, status);
      if (status == 200) ++created;
      if (reply.is_object() && reply.contains("error") && reply["error"]["message"] == "EMAIL_EXISTS")
        ++taken;
    });
  }
  for (auto& attempt : tries) attempt.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(taken, kTries - 1);
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM accounts WHERE email = 'same@example.org'"), "1");
}

TEST_F(TwoServersTest, ConcurrentWrongGuessesThroughBothTryNoMoreThanTheLimit) {
  int status = 0;
  Post(a->Client(), "/auth/v1/accounts:signUp?key=k",
       {{"email", "guessed@example.org"}, {"password", "secret-pass"}, {"returnSecureToken", true}}, status);
  ASSERT_EQ(status, 200);
  constexpr int kGuesses = 24;
  std::atomic<int> tried{0};
  std::atomic<int> throttled{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < kGuesses; ++g) {
    guessers.emplace_back([&, g] {
      httplib::Client client = (g % 2 ? *a : *b).Client();
      ++ready;
      while (ready < kGuesses) std::this_thread::yield();
      int answer = 0;
      const Json reply =
          SignIn(std::move(client), "guessed@example.org", "wrong-" + std::to_string(g), answer);
      const std::string code = reply.is_object() ? reply["error"].value("message", "") : "";
      if (code == "INVALID_LOGIN_CREDENTIALS") ++tried;
      if (code == "TOO_MANY_ATTEMPTS_TRY_LATER") ++throttled;
    });
  }
  for (auto& guesser : guessers) guesser.join();
  // The fixture's limit is three failures per account and hour, whichever process counts them.
  EXPECT_EQ(tried, 3);
  EXPECT_EQ(throttled, kGuesses - 3);
}

TEST_F(TwoServersTest, KillingOneDuringABurstLosesNoAcknowledgedWrite) {
  std::mutex mutex;
  std::map<std::string, int> acknowledged;
  std::atomic<int> count{0};
  std::atomic<bool> killed{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 80; ++i) {
        // Every thread switches between the servers from write to write, so all eight have work on
        // the one that is killed, and the other keeps taking its share.
        CloudProcess& server = (i + t) % 2 ? *a : *b;
        const std::string key = "w" + std::to_string(t) + "-" + std::to_string(i);
        httplib::Client client = server.Client();
        auto reply = client.Put(("/db/games/burst/" + key + ".json?auth=" + kAdminToken).c_str(),
                                std::to_string(i), "application/json");
        // Only an answered 200 is a promise. A write whose reply was lost in the kill may be
        // stored or not, and the test asks nothing about it.
        if (reply && reply->status == 200) {
          std::lock_guard lock(mutex);
          acknowledged[key] = i;
          ++count;
        }
      }
    });
  }
  std::thread killer([&] {
    while (count < 150) std::this_thread::yield();
    // Killed from a thread of its own once 150 writes are acknowledged, so it falls among requests
    // still running. The 640 writes leave ample room to reach that number.
    a->Kill();
    killed = true;
  });
  for (auto& writer : writers) writer.join();
  killer.join();
  ASSERT_TRUE(killed);
  ASSERT_TRUE(a->Start());  // the killed process comes back on the same database
  auto reply = a->Client().Get(("/db/games/burst.json?auth=" + kAdminToken).c_str());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  const Json stored = Json::parse(reply->body);
  // Keeps the loop below from passing on an empty map.
  EXPECT_GE(acknowledged.size(), 150u);
  // Checked in this direction only: the store may hold more than was acknowledged, never less.
  for (const auto& [key, value] : acknowledged) {
    ASSERT_TRUE(stored.contains(key)) << key << " was acknowledged but is gone";
    EXPECT_EQ(stored[key], value);
  }
}

// Writers that all wait (here on a lock held by hand, as they would on a slow disk or on one
// another) hold every one of the server's write threads; a read still answers at once.
TEST(ReadsBesideWaitingWritersTest, AGetAnswersWhileEveryWriteThreadWaits) {
  PgDatabase db;
  REQUIRE_POSTGRES(db);
  const std::string folder = TempFolder();
  constexpr int kWriteThreads = 4;
  CloudProcess server(db.url(), folder, kAdminToken, {"--threads", std::to_string(kWriteThreads)});
  ASSERT_TRUE(server.Start());
  auto put = [&](const std::string& key, const std::string& value) {
    auto reply = server.Client().Put(("/db/games/held/" + key + ".json?auth=" + kAdminToken).c_str(), value,
                                     "application/json");
    return reply ? reply->status : 0;
  };
  ASSERT_EQ(put("before", "1"), 200);

  // Reads (ACCESS SHARE) pass this lock; every write to the tree waits for it.
  PGconn* holder = PQconnectdb(db.url().c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN; LOCK TABLE tree IN EXCLUSIVE MODE"));
  std::vector<std::thread> writers;
  std::atomic<int> written{0};
  for (int w = 0; w < kWriteThreads + 2; ++w) {
    writers.emplace_back([&, w] {
      if (put("w" + std::to_string(w), std::to_string(w)) == 200) ++written;
    });
  }
  // Until every write thread is stuck behind the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto waiting = [&] {
    return std::atoi(db.Scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                               "AND wait_event_type = 'Lock'")
                         .c_str());
  };
  while (waiting() < kWriteThreads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(waiting(), kWriteThreads);

  httplib::Client reader = server.Client();
  reader.set_read_timeout(3, 0);
  const auto asked = std::chrono::steady_clock::now();
  auto reply = reader.Get(("/db/games/held.json?auth=" + kAdminToken).c_str());
  const auto took = std::chrono::steady_clock::now() - asked;
  const int writtenWhileHeld = written;

  PQclear(PQexec(holder, "COMMIT"));
  PQfinish(holder);
  for (auto& writer : writers) writer.join();
  ASSERT_TRUE(reply) << "the read waited behind the writers";
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(Json::parse(reply->body), Json::parse(R"({"before":1})"));
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(writtenWhileHeld, 0);
  EXPECT_EQ(written, kWriteThreads + 2);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace orvelcloud::testing
