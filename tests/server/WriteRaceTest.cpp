// Writes whose permission depends on what is stored: a request that passed its checks must not
// write over data that changed after it looked. Each race is played deterministically (one
// request held between its checks and its write while another runs), and freely with threads.

#include "CloudFixture.h"
#include "GatedStore.h"

#include "cloudcommon/TreePath.h"

#include <atomic>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

// Puts a GatedStore between the server and mStore. Tests can then hold or disturb the server's
// writes through mGated, and change data behind its back by writing to mStore directly.
class WriteRaceTest : public CloudFixture {
 protected:
  Store& ServedStore() override {
    // Built once and then kept, so that the gate a test arms is the one the server writes through.
    // It wraps the mStore of that moment, so a repeated set-up has to reset mGated first.
    if (!mGated) mGated = std::make_unique<GatedStore>(*mStore);
    return *mGated;
  }

  void SetUp() override {
    CloudFixture::SetUp();
    // The base set-up may skip or fail; the sign-ups below need what it prepares.
    if (IsSkipped() || HasFatalFailure()) return;
    cA = Clinician("a@clinic.test");
    cB = Clinician("b@clinic.test");
    x = RegisterClient(cA, "x@clients.test");
    fresh = SignUp("n@clients.test");  // no users node yet
  }

  std::string Expand(std::string text) const {
    const std::map<std::string, std::string> names = {
        {"{A}", cA.uid}, {"{B}", cB.uid}, {"{X}", x.uid}, {"{N}", fresh.uid}};
    for (const auto& [name, value] : names) {
      // Searches again from the start after each replacement, which ends only because no value
      // contains its own placeholder.
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }

  std::string TokenOf(const std::string& who) const {
    if (who == "admin") return mAdminToken;
    const std::map<std::string, const Login*> logins = {{"A", &cA}, {"B", &cB}, {"X", &x}, {"N", &fresh}};
    // at() throws for a name not in the map, so a typo in a case table fails the test instead of
    // sending a request with a wrong token.
    return logins.at(who)->idToken;
  }

  std::unique_ptr<GatedStore> mGated;
  Login cA, cB, x, fresh;
};

// One request of a race and the status it must get. `who` is a name TokenOf knows; path and body
// may hold the placeholders Expand fills in.
struct Request {
  const char* who;
  const char* method;
  const char* path;
  const char* body;
  int status;
};

// The held request runs on its own thread until its write reaches the gate, the other request runs
// to its end, and then the gate opens. In the first case A's write passes its checks while
// users/{N} is absent, B registers N with 200, and A must then get 401 with B's record left
// intact.
TEST_F(WriteRaceTest, AWriteHeldAfterItsChecksIsJudgedAgainstWhatChangedMeanwhile) {
  // A and B are clinicians, X is A's client, N an account nobody has registered yet.
  struct Case {
    const char* what;
    // Expanded before arming. In the first case both requests write users/{N}, so the gate has to
    // stop only the first to arrive and let B's through.
    const char* gate;  // the held request's write
    // Its status is the verdict after the data changed: 401 where the change took the permission
    // away, 200 where the write is still allowed.
    Request held;
    Request meanwhile;
    const char* path;   // afterwards, read by the administrator
    // Compared as parsed JSON, so key order does not matter; "null" means that nothing is stored
    // at the path.
    const char* value;  // JSON
  };
  const Case cases[] = {
      {"two clinicians register the same new account",
       "tree:users/{N}",
       {"A", "PUT", "users/{N}", R"({"registeredBy":"{A}","userType":"client","firstName":"Nina"})", 401},
       {"B", "PUT", "users/{N}", R"({"registeredBy":"{B}","userType":"client","firstName":"Nia"})", 200},
       "users/{N}",
       R"({"firstName":"Nia","registeredBy":"{B}","userType":"client"})"},
      {"a clinician claims an account another clinician registers meanwhile",
       "tree:clinicians/{B}",
       {"B", "PUT", "clinicians/{B}/clients/{N}", R"("Nina")", 401},
       {"A", "PUT", "users/{N}", R"({"registeredBy":"{A}","userType":"client"})", 200},
       "clinicians/{B}/clients",
       "null"},
      {"a client's own write would put back the expiry its clinician just changed",
       "tree:users/{X}",
       {"X", "PUT", "users/{X}",
        R"({"email":"x@clients.test","firstName":"Xena","registeredBy":"{A}","subscriptionExpiration":4102444800,"userType":"client"})",
        401},
       {"A", "PATCH", "users/{X}", R"({"subscriptionExpiration":4102444999})", 200},
       "users/{X}/subscriptionExpiration",
       "4102444999"},
      {"a client's write of another field is decided again and kept",
       "tree:users/{X}/firstName",
       {"X", "PUT", "users/{X}/firstName", R"("Xena")", 200},
       {"A", "PATCH", "users/{X}", R"({"subscriptionExpiration":4102444999})", 200},
       "users/{X}/firstName",
       R"("Xena")"},
      {"the client is handed to another clinician",
       "tree:prescriptions/{X}/-Nnext",
       {"A", "PUT", "prescriptions/{X}/-Nnext", R"({"client":"{X}"})", 401},
       {"admin", "PUT", "users/{X}/registeredBy", R"("{B}")", 200},
       "prescriptions/{X}/-Nnext",
       "null"},
      {"the clinician is no longer a clinician",
       "tree:clients/{X}",
       {"A", "PUT", "clients/{X}/firstName", R"("Carl")", 401},
       {"admin", "PUT", "users/{A}/userType", R"("client")", 200},
       "clients/{X}/firstName",
       R"("Cal")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same data.
    TearDown();
    // Dropped after TearDown, because the server works through it, and before SetUp, because
    // ServedStore would otherwise hand out the old gate around the previous store.
    mGated.reset();
    // Empties the folder, so that the accounts signed up for the previous case are gone and the
    // same addresses can sign up again.
    for (const auto& entry : std::filesystem::directory_iterator(mData.path()))
      std::filesystem::remove_all(entry);
    SetUp();
    // SetUp is called by hand here, and a fatal failure inside it returns only from SetUp, so it
    // has to be checked.
    ASSERT_FALSE(HasFatalFailure());
    // Armed after SetUp, whose own writes must not be held, and before the thread starts, or the
    // write could slip past.
    mGated->gate().Arm(Expand(c.gate));
    Reply held;
    std::thread heldRequest(
        [&] { held = Db(c.held.method, Expand(c.held.path), Expand(c.held.body), TokenOf(c.held.who)); });
    const bool wasHeld = mGated->gate().WaitHeld();
    // Not fatal on purpose: returning here would destroy a thread that is still joinable, which
    // ends the whole process.
    EXPECT_TRUE(wasHeld) << "the first request never reached its write";
    const Reply meanwhile =
        Db(c.meanwhile.method, Expand(c.meanwhile.path), Expand(c.meanwhile.body), TokenOf(c.meanwhile.who));
    mGated->gate().Release();
    // `held` is filled by the thread without a lock, so it may be read only after this join.
    heldRequest.join();
    EXPECT_EQ(meanwhile.status, c.meanwhile.status) << meanwhile.raw;
    EXPECT_EQ(held.status, c.held.status) << held.raw;
    const Reply after = Db("GET", Expand(c.path), "", mAdminToken);
    EXPECT_EQ(after.body, Json::parse(Expand(c.value))) << after.raw;
  }
}

// The hook runs before each conditional write and changes the entry the decision was based on, so
// every try finds its condition broken. After the eighth the server answers 500, and the entry
// keeps the hook's last value, "Cal 8", not "Xena".
TEST_F(WriteRaceTest, AWriteWhoseChecksKeepChangingGivesUpAfterAFewTries) {
  // A's write of the entry of X is decided on that entry as stored; every time, the entry
  // changes (to another value that still allows it) before the write gets there.
  int attempts = 0;
  mGated->beforeConditionalWrite = [&] {
    ++attempts;
    // Goes to mStore and not through mGated, so the hook does not trigger itself. The counter
    // makes each value new; an unchanged value would not count as a change.
    mStore->WriteTree({{{"clinicians", cA.uid, "clients", x.uid}, Json("Cal " + std::to_string(attempts))}});
  };
  const Reply reply = Db("PUT", "clinicians/" + cA.uid + "/clients/" + x.uid, R"("Xena")", cA.idToken);
  // The hook refers to locals of this test and would also disturb later requests, so it is removed
  // as soon as the reply is in.
  mGated->beforeConditionalWrite = nullptr;
  EXPECT_EQ(reply.status, 500) << reply.raw;
  EXPECT_EQ(attempts, 8);
  EXPECT_EQ(Db("GET", "clinicians/" + cA.uid + "/clients/" + x.uid, "", mAdminToken).body, "Cal 8");
}

// The hook raises the expiry before each conditional write. If the write of firstName depended on
// the expiry, it would run out of tries as in the test above; the 200 shows that it does not.
TEST_F(WriteRaceTest, AClientsWriteOfAFieldTheChecksDoNotCoverDependsOnNoneOfThem) {
  // A client's write that leaves the fields only their clinician sets alone is made however
  // often they change meanwhile (it used to give up like the write above).
  int64_t expiry = 4102444800LL;
  mGated->beforeConditionalWrite = [&] {
    mStore->WriteTree({{{"users", x.uid, "subscriptionExpiration"}, Json(++expiry)}});
  };
  EXPECT_EQ(Db("PUT", "users/" + x.uid + "/firstName", R"("Xena")", x.idToken).status, 200);
  mGated->beforeConditionalWrite = nullptr;
  EXPECT_EQ(Db("GET", "users/" + x.uid + "/firstName", "", mAdminToken).body, "Xena");
  // Writing those fields as they are stored is allowed; anything else is not.
  const std::string stored = std::to_string(expiry);
  const std::string same = R"({"email":"x@clients.test","firstName":"Xia","registeredBy":")" + cA.uid +
                           R"(","subscriptionExpiration":)" + stored + R"(,"userType":"client"})";
  EXPECT_EQ(Db("PUT", "users/" + x.uid, same, x.idToken).status, 200);
  // The hook only counts up from 4102444800, so 4102444000 can never equal the stored expiry.
  const std::string other = R"({"firstName":"Xia","registeredBy":")" + cA.uid +
                            R"(","subscriptionExpiration":4102444000,"userType":"client"})";
  EXPECT_EQ(Db("PUT", "users/" + x.uid, other, x.idToken).status, 401);
  // A PUT replaces the whole node, so leaving the expiry out would delete it; that counts as
  // changing it and is refused too.
  const std::string none = R"({"firstName":"Xia","registeredBy":")" + cA.uid + R"(","userType":"client"})";
  EXPECT_EQ(Db("PUT", "users/" + x.uid, none, x.idToken).status, 401);
  EXPECT_EQ(Db("GET", "users/" + x.uid + "/subscriptionExpiration", "", mAdminToken).body, expiry);
  EXPECT_EQ(Db("GET", "users/" + x.uid + "/firstName", "", mAdminToken).body, "Xia");
}

// The gate holds the refresh at its token write, when the refresh token has already been accepted.
// The sign-out completes in between, so the refresh must be judged again and refused rather than
// hand out a token that outlives the sign-out.
TEST_F(WriteRaceTest, ARefreshHeldWhileItsSignInIsSignedOutGivesNoLiveToken) {
  const Login& n = fresh;
  mGated->gate().Arm("token:id");
  Reply refreshed;
  std::thread refresh([&] {
    refreshed = Send("POST", "/auth/v1/token?key=test",
                     Json{{"grant_type", "refresh_token"}, {"refresh_token", n.refreshToken}}.dump());
  });
  ASSERT_TRUE(mGated->gate().WaitHeld());
  const Reply out = Send("POST", "/auth/v1/accounts:signOut?key=test", "", n.idToken);
  mGated->gate().Release();
  refresh.join();
  EXPECT_EQ(out.status, 200) << out.raw;
  EXPECT_EQ(refreshed.status, 400) << refreshed.raw;
  EXPECT_EQ(refreshed.body["error"]["message"], "INVALID_REFRESH_TOKEN") << refreshed.raw;
  if (refreshed.status == 200) {
    // Whatever it answered must not open anything.
    EXPECT_EQ(Db("GET", "users/" + n.uid, "", refreshed.body["id_token"]).status, 401);
  }
}

// Both uploads start while the object does not exist. The first is held at its write, the second
// finishes and has its token, and then the first writes over it. Were the second's token lost in
// that write, the address its uploader already holds would stop working.
TEST_F(WriteRaceTest, TwoFirstUploadsOfOneObjectBothAnswerTheTokenThatOpensIt) {
  const std::string name = "sessions/" + x.uid + "/take.data";
  const std::string target = "/storage/v0/b/orvel/o?name=" + cloudcommon::PercentEncodeSegment(name);
  // The gate knows the object by its plain name, while the URLs need it percent-encoded because it
  // contains slashes.
  mGated->gate().Arm("object:" + name);
  Reply first;
  std::thread upload([&] { first = Send("POST", target, "first take", x.idToken, "text/plain"); });
  ASSERT_TRUE(mGated->gate().WaitHeld());
  const Reply second = Send("POST", target, "second take", x.idToken, "text/plain");
  mGated->gate().Release();
  upload.join();
  ASSERT_EQ(first.status, 200) << first.raw;
  ASSERT_EQ(second.status, 200) << second.raw;
  // The object is the first upload's bytes (written last), and the address each uploader was
  // given opens it.
  const std::string media =
      "/storage/v0/b/orvel/o/" + cloudcommon::PercentEncodeSegment(name) + "?alt=media&token=";
  for (const Reply* reply : std::vector<const Reply*>{&first, &second}) {
    const Reply download = Send("GET", media + reply->body["downloadTokens"].get<std::string>());
    EXPECT_EQ(download.status, 200) << download.raw;
    EXPECT_EQ(download.raw, "first take");
  }
}

// All threads walk the same accounts in the same order, so they keep meeting at the same one. For
// each account exactly one may be answered 200, and the stored owner must be that one.
TEST_F(WriteRaceTest, ClinicianThreadsRacingToRegisterTheSameAccountsLeaveOneOwnerEach) {
  constexpr int kClinicians = 6;
  constexpr int kAccounts = 40;
  std::vector<Login> clinicians = {cA, cB};
  // Starts at 2 because A and B already fill the first two places.
  for (int c = 2; c < kClinicians; ++c)
    clinicians.push_back(Clinician("c" + std::to_string(c) + "@clinic.test"));
  std::mutex mutex;
  std::map<int, std::vector<std::string>> winners;  // account → clinicians answered 200
  // Its count must equal the number of threads: each one waits here until all have arrived, so
  // that they begin together.
  std::latch start(kClinicians);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClinicians; ++c) {
    // `c` is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, c] {
      const Login& me = clinicians[static_cast<size_t>(c)];
      start.arrive_and_wait();
      for (int i = 0; i < kAccounts; ++i) {
        const Json user = {
            {"registeredBy", me.uid}, {"userType", "client"}, {"firstName", "R" + std::to_string(i)}};
        const Reply reply = Db("PUT", "users/race" + std::to_string(i), user.dump(), me.idToken);
        // Losing the race must read as a plain refusal; a 500 from running out of tries would fail
        // here.
        EXPECT_TRUE(reply.status == 200 || reply.status == 401) << reply.status << " " << reply.raw;
        if (reply.status == 200) {
          // winners[i] may insert into the map, so even threads working on different accounts need
          // the lock.
          std::lock_guard lock(mutex);
          winners[i].push_back(me.uid);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kAccounts; ++i) {
    // Catches both two winners and none, and makes front() below valid.
    ASSERT_EQ(winners[i].size(), 1u) << "account " << i << " was registered by " << winners[i].size()
                                     << " clinicians";
    const Reply owner = Db("GET", "users/race" + std::to_string(i) + "/registeredBy", "", mAdminToken);
    EXPECT_EQ(owner.body, winners[i].front()) << "account " << i;
  }
}

TEST_F(WriteRaceTest, NoClinicianWriteLandsAfterTheClientIsHandedOver) {
  // A's threads keep writing X's record; the administrator hands X to B. Whatever is in the
  // record right after the handover must be all that ever lands there.
  constexpr int kWriters = 8;
  std::atomic<bool> stop{false};
  // Counts accepted writes, so that the handover starts only after 40 have landed and the writers
  // are in full swing.
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        // Each write uses a key of its own, such as w3-17, so a late one adds an entry and shows
        // up in the comparison instead of hiding under an old one.
        const Reply reply =
            Db("PUT", "clients/" + x.uid + "/log/w" + std::to_string(t) + "-" + std::to_string(i), "1",
               cA.idToken);
        EXPECT_TRUE(reply.status == 200 || reply.status == 401) << reply.raw;
        if (reply.status == 200) ++written;
        // After the handover A stays refused, so a writer ends at its first 401; `stop` ends any
        // that has not met one yet.
        if (reply.status == 401) return;
      }
    });
  }
  while (written < 40) std::this_thread::yield();
  ASSERT_EQ(Db("PUT", "users/" + x.uid + "/registeredBy", Json(cB.uid).dump(), mAdminToken).status, 200);
  // Read after the handover was answered but before `stop` is set, so writers may still be trying;
  // anything they land from here on makes the two readings differ.
  const Reply atHandover = Db("GET", "clients/" + x.uid + "/log", "", mAdminToken);
  stop = true;
  for (auto& writer : writers) writer.join();
  const Reply after = Db("GET", "clients/" + x.uid + "/log", "", mAdminToken);
  EXPECT_EQ(after.body, atHandover.body) << "writes by A landed after X was handed to B";
}

}  // namespace
}  // namespace orvelcloud::testing
