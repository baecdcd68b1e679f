/*
 * Exercises the gateway against a local test server: account state, catalogue reads, user records,
 * push tokens and picture names. Gateway calls answer through callbacks, so tests collect answers
 * in inboxes and wait for them before checking. Log lines are checked too, since they carry the
 * request numbers and the counts of entries read. Some tests put entries straight into the
 * database with AdminPut to give the loaders input of a known shape.
 */
#include "data/FirebaseConnect.h"

#include "GatewayTestSupport.h"

namespace OrvelConnect {
namespace {

// Callbacks follow changes of the account, not the state events themselves: a repeated event for
// the same account, or a second signed-out event, must not call back again.
TEST_F(GatewayTest, SignInAndOutFollowTheAccountState) {
  engine::LogCapture log;
  // Registered after the gateway's own listener, so it hears each event after the gateway.
  gateway->auth->AddStateChangedListener(
      [this](std::optional<platform::CloudUser>) { stateEvents.Put(true); });
  const std::string uid = SignInClinician();
  EXPECT_FALSE(uid.empty());
  EXPECT_TRUE(log.Contains(std::string("--> (0) 000.00 SignIn ") + CLINICIAN_EMAIL));
  EXPECT_TRUE(log.Contains("<-- 000.00 SignIn " + uid));
  // The first sign-in used request number 0 and moved the counter to 1. The repeated sign-in below
  // takes 1, which is why the sign-out is logged with 2.
  EXPECT_EQ(gateway->reqIndex(), 1);

  // The same account again: the state event repeats, the callback does not.
  gateway->SignIn(CLINICIAN_EMAIL, CLINICIAN_PASSWORD);
  // The second event reaches this listener after the gateway's own, so once it is here the gateway
  // has already dealt with the repeat and the count below is final for it.
  ASSERT_TRUE(stateEvents.Wait(2));
  gateway->AuthStateChanged(platform::CloudUser{uid, CLINICIAN_EMAIL});
  EXPECT_EQ(signedIn.size(), 1u);
  EXPECT_EQ(gateway->userId(), uid);

  gateway->SignOut();
  ASSERT_TRUE(signedOut.Wait());
  EXPECT_EQ(gateway->userId(), "");
  EXPECT_TRUE(log.Contains("--> (2) 000.00 SignOut"));
  EXPECT_TRUE(log.Contains("<-- 000.00 SignOut"));
  // A signed-out state while already signed out leaves the inbox at one entry.
  gateway->AuthStateChanged(std::nullopt);
  EXPECT_EQ(signedOut.size(), 1u);
}

// A wrong password and an unknown address give the same fault, so the caller can't tell them
// apart. A server that can't be reached is sorted as UNKNOWN.
TEST_F(GatewayTest, SignInFailuresAreSorted) {
  struct Case {
    const char* email;
    const char* password;
    bool serverUp;
    SignInFaults fault;
  };
  const Case cases[] = {
      {CLINICIAN_EMAIL, "wrong-password", true, SignInFaults::WRONG_DETAILS},
      {"nobody@clinic.example", "whatever-1", true, SignInFaults::WRONG_DETAILS},
      {CLINICIAN_EMAIL, CLINICIAN_PASSWORD, false, SignInFaults::UNKNOWN},
  };
  size_t count = 0;
  for (const Case& c : cases) {
    // The server isn't started again, so the case that needs it down has to stay last in the
    // table.
    if (!c.serverUp) server.Stop();
    gateway->SignIn(c.email, c.password);
    // The count is raised before waiting, so it is the number of failures expected so far, and
    // count - 1 is the index of the newest one.
    ASSERT_TRUE(failures.Wait(++count)) << c.email;
    EXPECT_EQ(failures[count - 1], c.fault) << c.email;
  }
  EXPECT_EQ(signedIn.size(), 0u);
}

TEST_F(GatewayTest, CatalogueLoadersReadTheSeed) {
  engine::LogCapture log;
  orveltest::Inbox<std::optional<std::string>> version;
  gateway->LoadVersionValidity("2-5-1", [&](std::optional<std::string> v) { version.Put(v); });
  gateway->LoadVersionValidity("1-0-0", [&](std::optional<std::string> v) { version.Put(v); });
  orveltest::Inbox<GameInfo> info;
  gateway->LoadGameInfo("com-orvelrehab-hoopshot", [&](GameInfo g) { info.Put(g); });
  orveltest::Inbox<std::vector<std::pair<std::string, Workout>>> workouts;
  gateway->LoadWorkouts([&](auto list) { workouts.Put(list); });
  ASSERT_TRUE(version.Wait(2));
  ASSERT_TRUE(info.Wait());
  ASSERT_TRUE(workouts.Wait());

  std::vector<std::optional<std::string>> answers = version.values();
  // The two version requests may be answered in either order. An empty optional sorts before a
  // filled one, so after sorting the unknown version is at index 0 and the known one at index 1.
  std::sort(answers.begin(), answers.end());
  EXPECT_FALSE(answers[0]);
  EXPECT_EQ(answers[1], "https://www.youtube.com/watch?v=orvel-help-2-5-1");
  EXPECT_EQ(info[0].gameName, "Hoop Shot");
  EXPECT_EQ(info[0].androidLink, "com.orvelrehab.hoopshot");
  EXPECT_TRUE(log.Contains(") games/com-orvelrehab-hoopshot Hoop Shot"));
  EXPECT_TRUE(log.Contains(") pluginVersion/2-5-1 https://www.youtube.com/watch?v=orvel-help-2-5-1"));
  ASSERT_FALSE(workouts[0].empty());
  EXPECT_EQ(workouts[0].front().first, "1");
  EXPECT_EQ(workouts[0].front().second.exercises, "2, 3, 4, 5, 6");
  // The log gives entries read over entries found; equal numbers mean that no workout of the seed
  // was dropped.
  const std::string count = std::to_string(workouts[0].size());
  EXPECT_TRUE(log.Contains(") workouts/ " + count + "/" + count));
}

TEST_F(GatewayTest, ExercisesKeepTheCatalogueOrderAndSkipBrokenEntries) {
  // Here isPublic is text instead of a boolean, so entry 50 fails to parse. Entry 51 is sound and
  // follows it, which shows that one bad entry doesn't end the list.
  AdminPut("exercises/50", R"({"id":"50","isPublic":"yes"})");
  AdminPut("exercises/51", R"({"id":"51","isPublic":true,"instructions":[{"type":"video",)"
                           R"("url":"https://v.example/x","comment":"c1"},{"comment":"c2"}]})");
  engine::LogCapture log;
  orveltest::Inbox<std::vector<std::pair<std::string, Exercise>>> exercises;
  gateway->LoadExercises([&](auto list) { exercises.Put(list); });
  ASSERT_TRUE(exercises.Wait());
  const auto& list = exercises[0];
  std::vector<std::string> keys;
  for (const auto& [key, exercise] : list) keys.push_back(key);
  // Keys are compared as numbers: as text, "10" would come before "2".
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a) < std::stoi(b);
  }));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "50"), 0);
  ASSERT_EQ(keys.back(), "51");
  ASSERT_EQ(list.back().second.instructions.size(), 2u);
  EXPECT_EQ(list.back().second.instructions[0].url, "https://v.example/x");
  EXPECT_EQ(list.back().second.instructions[1].comment, "c2");
  EXPECT_TRUE(log.Contains("exercises/ - Error on parsing received data! - 50: field \"isPublic\""));
  // The total is one more than the list because the dropped entry 50 is still counted as found.
  EXPECT_TRUE(
      log.Contains("exercises/ " + std::to_string(list.size()) + "/" + std::to_string(list.size() + 1)));
  const Exercise& elbow =
      std::find_if(list.begin(), list.end(), [](const auto& e) { return e.first == "1"; })->second;
  EXPECT_EQ(elbow.GetJointName(), "Right Elbow");
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // picture address begins with the test server's storage address.
  EXPECT_EQ(elbow.exerciseImageUrl.rfind(server.baseUrl() + "/storage/", 0), 0u);
}

// A failed read reaches GetValue callers as an empty snapshot, but the typed loaders don't call
// back at all. Code waiting on a loader must therefore not count on an answer.
TEST_F(GatewayTest, AFailedReadCallsNoLoaderBack) {
  engine::LogCapture log;
  const std::string uid = SignInClinician();
  orveltest::Inbox<std::pair<int32_t, bool>> raw;
  gateway->GetValue("users/someone-else", [&](int32_t request, FirebaseConnect::Snapshot s) {
    raw.Put({request, s.has_value()});
  });
  ASSERT_TRUE(raw.Wait());
  EXPECT_FALSE(raw[0].second);
  EXPECT_TRUE(log.Contains("<-- (" + std::to_string(raw[0].first) + ") users/someone-else [failed]"));

  bool called = false;
  gateway->LoadUser("someone-else", [&](User) { called = true; });
  gateway->LoadPrescriptions("someone-else", "g", [&](auto) { called = true; });
  gateway->LoadPlayerPrefs("someone-else", "g", [&](auto) { called = true; });
  // One failure comes from the raw read and one from each of the three loaders. Waiting for the
  // fourth line makes sure the reads have ended before `called` is checked.
  ASSERT_TRUE(orveltest::Eventually([&] { return log.Count("[failed]") == 4; }));
  EXPECT_FALSE(called);
}

TEST_F(GatewayTest, UserRecordsComeBackWithEveryField) {
  const std::string clinicianId = SignInClinician();
  orveltest::Inbox<User> users;
  gateway->LoadUser(clinicianId, [&](User u) { users.Put(u); });
  ASSERT_TRUE(users.Wait());
  EXPECT_EQ(users[0].userType, "clinician");
  EXPECT_EQ(users[0].email, CLINICIAN_EMAIL);
  EXPECT_GT(users[0].subscriptionExpiration, UnixTimeNow());

  // From here on the record is that of a client registered by the signed-in clinician; its email
  // is built from the user name and the configured domain.
  const auto [uid, key] = Register("dana.k", "Dana", "Kay");
  orveltest::Inbox<User> client;
  gateway->LoadUser(uid, [&](User u) { client.Put(u); });
  ASSERT_TRUE(client.Wait());
  EXPECT_EQ(client[0].userType, "client");
  EXPECT_EQ(client[0].userName, "dana.k");
  EXPECT_EQ(client[0].email, "dana.k@" + gateway->config().clientEmailDomain);
  EXPECT_EQ(client[0].registeredBy, clinicianId);
  EXPECT_EQ(client[0].profilePhotoUrl, gateway->config().defaultProfilePhotoUrl);
  // The time is set during the test, so it is compared with a margin of 30 seconds.
  EXPECT_NEAR(static_cast<double>(client[0].lastSignIn), static_cast<double>(UnixTimeNow()), 30.0);
}

TEST_F(GatewayTest, PushTokensAreStoredAndNeverLoggedWhole) {
  const std::string uid = SignInClinician();
  const std::string token = "abcdef0123456789secret-part-of-the-token";
  gateway->SetFcmToken("com-orvelrehab-hoopshot");  // no token yet: nothing written
  gateway->fcmToken(token);
  engine::LogCapture log;
  // An empty game name must write nothing; the size check on the node below would see a second
  // entry.
  gateway->SetFcmToken("");
  gateway->SetFcmToken("com-orvelrehab-hoopshot");
  Flush();
  const std::string device = gateway->deviceUniqueIdentifier();
  ASSERT_EQ(device.size(), 32u);
  const std::optional<Json> node = Node("users/" + uid + "/fcmTokens/" + device);
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["com-orvelrehab-hoopshot"]["token"], token);
  EXPECT_NEAR((*node)["com-orvelrehab-hoopshot"]["time"].get<double>(), static_cast<double>(UnixTimeNow()),
              30.0);
  // One entry proves that neither the call before the token was known nor the one with an empty
  // name left anything behind.
  EXPECT_EQ(node->size(), 1u);
  // The log shows the first six characters and the length: 16 characters of hex digits plus 24 of
  // text make 40.
  EXPECT_TRUE(log.Contains("deviceId: " + device + ", fcmToken: abcdef... (40 characters)"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find("secret-part"), std::string::npos) << line.text;
  }
}

TEST_F(GatewayTest, PictureFileNames) {
  struct Case {
    const char* url;
    const char* name;  // "" when refused
  };
  // The name is what follows the last slash once the escapes are decoded and the query is cut off,
  // so "..%2F..%2Fetc%2Fpasswd" comes down to "passwd". The query starts at the last question
  // mark: "b?x=1?y=2" gives "b?x=1". Empty names, "." and "..", backslashes and control characters
  // are refused.
  const Case cases[] = {
      {"http://h/storage/v0/b/orvel/o/exercises%2F1.png?alt=media&token=t", "1.png"},
      {"https://h/images/plain.jpg", "plain.jpg"},
      {"https://h/a/b?x=1?y=2", "b?x=1"},
      {"https://h/o/..%2F..%2Fetc%2Fpasswd?alt=media", "passwd"},
      {"https://h/o/a%2F..?alt=media", ""},
      {"https://h/o/a%2F.?alt=media", ""},
      {"https://h/o/?alt=media", ""},
      {"https://h/dir/", ""},
      {"https://h/o/evil\\name.png", ""},
      {"https://h/o/bad\x01name.png", ""},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<std::string> name = FirebaseConnect::ImageFileName(c.url, &why);
    if (*c.name == '\0') {
      EXPECT_FALSE(name) << c.url << " -> " << name.value_or("");
      EXPECT_FALSE(why.empty());
    } else {
      // If a name is refused by mistake, the reason shows up in the failure message in place of
      // the name.
      EXPECT_EQ(name.value_or("<refused: " + why + ">"), c.name) << c.url;
    }
  }
  // The length is given because a plain literal would end at the zero byte and leave the harmless
  // name "a". The 19 characters are 13 up to the "a", the zero byte, and 5 for "b.png".
  const std::string withNul("https://h/o/a\0b.png", 19);
  EXPECT_FALSE(FirebaseConnect::ImageFileName(withNul));
}

}  // namespace
}  // namespace OrvelConnect
