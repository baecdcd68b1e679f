/*
 * Checks the records a clinician's gateway writes and reads back: clients, prescriptions,
 * preferences and pictures. The fixture signs in a clinician and registers one client, and each
 * test starts from those two accounts. Tests write through the gateway or put raw entries in the
 * database, call Flush so that pending writes land, then compare what the loaders return with the
 * stored nodes. The picture tests follow the files on disk instead, including what happens when
 * the server is gone or the gateway is made anew.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "GatewayTestSupport.h"
#include "data/Client.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/Texture2D.h"
#include "platform/cloud/PictureCache.h"

namespace OrvelConnect {
namespace {

const std::string GAME = "com-orvelrehab-hoopshot";

// The three load helpers turn a callback into a plain return value: they wait for the answer and
// hand it back.
class GatewayRecordsTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    clinicianId = SignInClinician();
    std::tie(clientId, defaultKey) = Register("dana.k", "Dana", "Kay");
    // Registration writes several records; they must land before a test reads or overwrites them.
    Flush();
  }

  std::vector<std::pair<std::string, Prescription>> Prescriptions(const std::string& uid) {
    orveltest::Inbox<std::vector<std::pair<std::string, Prescription>>> done;
    gateway->LoadPrescriptions(uid, GAME, [&](auto list) { done.Put(list); });
    EXPECT_TRUE(done.Wait());
    // EXPECT_TRUE doesn't end the function, so a missing answer gives an empty list rather than an
    // index into an empty inbox.
    return done.size() ? done[0] : std::vector<std::pair<std::string, Prescription>>{};
  }

  std::vector<std::pair<std::string, std::string>> Clients() {
    orveltest::Inbox<std::vector<std::pair<std::string, std::string>>> done;
    gateway->LoadClients([&](auto list) { done.Put(list); });
    EXPECT_TRUE(done.Wait());
    return done.size() ? done[0] : std::vector<std::pair<std::string, std::string>>{};
  }

  std::map<std::string, std::string> Prefs(const std::string& uid) {
    orveltest::Inbox<std::map<std::string, std::string>> done;
    gateway->LoadPlayerPrefs(uid, GAME, [&](auto map) { done.Put(map); });
    EXPECT_TRUE(done.Wait());
    return done.size() ? done[0] : std::map<std::string, std::string>{};
  }

  std::string clinicianId;
  std::string clientId;
  std::string defaultKey;
};

// Follows one registration through the places it writes to: the clinician's client list, the user
// record, the client record and the default prescription. It then signs in with the new account
// and tries to register the same name again.
TEST_F(GatewayRecordsTest, RegistrationMakesAClientThatCanSignIn) {
  EXPECT_EQ(gateway->userId(), clinicianId);
  // Creating an account must not replace the clinician as the signed-in user of the main auth
  // object.
  EXPECT_EQ(gateway->auth->CurrentUid(), clinicianId);
  ASSERT_NE(gateway->auth2, nullptr);
  // The second auth object ends up signed out, but that may come a little after the registration
  // callback, hence the wait.
  ASSERT_TRUE(orveltest::Eventually([&] { return !gateway->auth2->CurrentUser(); }));

  EXPECT_EQ(Node("clinicians/" + clinicianId + "/clients/" + clientId), "Dana Kay");
  const std::optional<Json> user = Node("users/" + clientId);
  ASSERT_TRUE(user);
  EXPECT_EQ((*user)["userType"], "client");
  EXPECT_EQ((*user)["registeredBy"], clinicianId);
  const std::optional<Json> client = Node("clients/" + clientId);
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)["firstName"], "Dana");
  EXPECT_EQ((*client)["clinician"], clinicianId);
  // The stored birth date is derived from an age: today's date moved back 30 years.
  EXPECT_EQ((*client)["dob"], DateTime::Now().AddYears(-30).DateText());
  const std::optional<Json> prescription = Node("prescriptions/" + clientId + "/" + defaultKey);
  ASSERT_TRUE(prescription);
  EXPECT_EQ((*prescription)["personalGoal"], "Play with Orvel Freestyle");
  EXPECT_EQ((*prescription)["clinician"], clinicianId);
  // Push keys made by the Realtime Database are 20 characters long.
  EXPECT_EQ(defaultKey.size(), 20u);

  // A separate app instance keeps this trial sign-in away from the accounts the gateway holds.
  auto probe = platform::CloudApp::GetInstance("probe", server.Config());
  orveltest::Inbox<platform::CloudError> signedInAsClient;
  probe->Auth().SignInWithEmailAndPasswordAsync(
      "dana.k@" + gateway->config().clientEmailDomain, gateway->config().clientAccountPassword,
      [&](const platform::CloudError& error, auto) { signedInAsClient.Put(error); });
  ASSERT_TRUE(signedInAsClient.Wait());
  EXPECT_TRUE(signedInAsClient[0].ok()) << signedInAsClient[0].message;

  orveltest::Inbox<std::string> errors;
  // The user name decides whether an account exists: the different first and last names don't
  // help, and the error callback runs instead of the success one.
  gateway->AddNewClient(
      "dana.k", "Other", "Person", 40, 0, [](auto, auto, auto) { ADD_FAILURE() << "registered twice"; },
      [&](std::string message) { errors.Put(message); });
  ASSERT_TRUE(errors.Wait());
  EXPECT_EQ(errors[0], "The username is already in use by another account.");
  EXPECT_EQ(gateway->userId(), clinicianId);
}

TEST_F(GatewayRecordsTest, PrescriptionsKeepEveryFieldAndOnlyThisGamesScores) {
  Prescription written = Prescription::CreateDefaultPrescription(clientId, clinicianId);
  written.dailyGoal = 12;
  // Zero has to survive the round trip as a value, not be taken for a missing field.
  written.repsGoal = 0;
  written.forgiveness = 3;
  written.workoutID = "2";
  written.exerciseID = "7";
  // Both times need more than 32 bits, so a narrower type on the way would change them. The played
  // time below stays just under the signed 32-bit limit of 2,147,483,647.
  written.expiration = 9'000'000'000'123;
  written.timeStamp = 1'700'000'000'456;
  written.totalPlayedTime = 2'000'000'000;
  written.comment = "ünïcode \"quoted\" comment";
  orveltest::Inbox<std::string> keys;
  gateway->AddNewPrescription(written, [&](std::string key) { keys.Put(key); });
  ASSERT_TRUE(keys.Wait());
  const std::string key = keys[0];
  Flush();  // the whole prescription lands before its day entries are added below
  const std::string base = "prescriptions/" + clientId + "/" + key;
  AdminPut(base + "/dailyReps", R"({"1_1_2030":7,"2_1_2030":9})");
  AdminPut(base + "/dailyActivity", R"({"1_1_2030":61})");
  AdminPut(base + "/dailySessions", R"({"1_1_2030":2})");
  AdminPut(base + "/highScores", R"({"com-orvelrehab-hoopshot":{"easy":{"score":5,"timeStamp":1700000001}},)"
                                 R"("other-game":{"hard":{"score":99,"timeStamp":1}}})");
  // Three entries that must not come back: one without an expiration, one long expired, and one
  // whose daily count is text. Together with the default prescription and the one written above
  // that makes five entries, of which two are returned, as the "2/5" in the log says.
  AdminPut("prescriptions/" + clientId + "/zz-no-expiration", R"({"dailyGoal":3})");
  AdminPut("prescriptions/" + clientId + "/zz-expired", R"({"expiration":1000})");
  AdminPut("prescriptions/" + clientId + "/zz-broken", R"({"expiration":0,"dailyReps":{"1_1_2030":"many"}})");
  Flush();

  engine::LogCapture log;
  const auto list = Prescriptions(clientId);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, defaultKey);  // push keys in the order they were made
  EXPECT_EQ(list[1].first, key);
  const Prescription& read = list[1].second;
  // The texts match although only the read record has day entries and scores, so those are not
  // part of the record text and need the separate checks below.
  EXPECT_EQ(RecordToJsonText(read), RecordToJsonText(written));
  EXPECT_EQ(read.dailyReps, (std::map<std::string, int32_t>{{"1_1_2030", 7}, {"2_1_2030", 9}}));
  EXPECT_EQ(read.dailyActivity.at("1_1_2030"), 61);
  EXPECT_EQ(read.dailySessions.at("1_1_2030"), 2);
  // The score of 99 belongs to another game and is left out; difficulties are keys directly,
  // without the game name above them.
  ASSERT_EQ(read.highScores.size(), 1u);
  EXPECT_EQ(read.highScores.at("easy").score, 5);
  EXPECT_EQ(read.highScores.at("easy").timeStamp, 1700000001);
  EXPECT_TRUE(log.Contains(") prescriptions/" + clientId + " 2/5"));
  EXPECT_TRUE(log.Contains("prescriptions/" + clientId +
                           " - Error on parsing received data! - zz-broken: dailyReps/1_1_2030"));
}

TEST_F(GatewayRecordsTest, ClientListsOfNamesOfTrueEntriesAndOfNone) {
  // An older entry: `true` instead of the name, the name in the client record.
  AdminPut("users/old-client", R"({"userType":"client","registeredBy":")" + clinicianId + R"("})");
  AdminPut("clients/old-client", R"({"firstName":"Olga","lastName":"Tim"})");
  AdminPut("clinicians/" + clinicianId + "/clients/old-client", "true");
  // An entry of `false` is no client, and "nameless" has no client record to take a name from. Of
  // the four entries, two remain.
  AdminPut("clinicians/" + clinicianId + "/clients/gone", "false");
  AdminPut("clinicians/" + clinicianId + "/clients/nameless", "true");
  engine::LogCapture log;
  auto list = Clients();
  EXPECT_EQ(list, (std::vector<std::pair<std::string, std::string>>{{clientId, "Dana Kay"},
                                                                    {"old-client", "Olga Tim"}}));
  EXPECT_TRUE(log.Contains(") clinicians/" + clinicianId + "/clients/ 2"));
  Flush();
  // Loading also repairs the old entry: the name found in the client record replaces `true`. The
  // Flush above lets that write land first.
  EXPECT_EQ(Node("clinicians/" + clinicianId + "/clients/old-client"), "Olga Tim");

  // Only `true` entries.
  AdminPut("clinicians/" + clinicianId + "/clients", R"({"old-client":true})");
  // With no named entry in the list, the result depends wholly on the names looked up in the
  // client records.
  EXPECT_EQ(Clients(), (std::vector<std::pair<std::string, std::string>>{{"old-client", "Olga Tim"}}));
  Flush();  // the entry's rewrite as a name lands before the list is emptied

  // None at all.
  AdminPut("clinicians/" + clinicianId + "/clients", "null");
  // Writing null removes a node in the Realtime Database, so this reads a list that doesn't exist.
  // The callback must still come, with an empty list.
  EXPECT_TRUE(Clients().empty());
}

TEST_F(GatewayRecordsTest, PreferencesLoadAndTheOldFormatMigratesOnce) {
  AdminPut("users/" + clientId + "/playerPrefs/" + GAME, R"({"selectedAvatar":"2","selectedSky":"1"})");
  EXPECT_EQ(Prefs(clientId),
            (std::map<std::string, std::string>{{"selectedAvatar", "2"}, {"selectedSky", "1"}}));

  const auto [second, secondKey] = Register("eli.m", "Eli", "Moss");
  // In the old format "gn" lists the games and "gd" holds their data at the same index, so this
  // game's data is the second block. Keys and values are parallel arrays, for text, whole numbers
  // and fractions. The key "unpaired" has no value and the 5 has no key, so both are dropped, and
  // "selectedAvatar" becomes the text "4". Empty arrays are spelled out because empty braces would
  // make a null.
  const Json old = {{"gn", {"other-game", GAME}},
                    {"gd",
                     {{{"sk", {"x"}},
                       {"sv", {"other"}},
                       {"ik", Json::array()},
                       {"iv", Json::array()},
                       {"fk", Json::array()},
                       {"fv", Json::array()}},
                      {{"sk", {"selectedGround", "unpaired"}},
                       {"sv", {"3"}},
                       {"ik", {"selectedAvatar"}},
                       {"iv", {4, 5}},
                       {"fk", {"volume"}},
                       {"fv", {0.75}}}}}};
  // Stored as text, wrapped in quotes with the inner quotes escaped, as older builds wrote it.
  std::string wrapped = old.dump();
  size_t at = 0;
  while ((at = wrapped.find('"', at)) != std::string::npos) {
    wrapped.insert(at, "\\");
    // The insertion moves the quote one place on. Stepping by two passes the backslash and the
    // quote; a step of one would find the same quote again without end.
    at += 2;
  }
  // The inner quotes are part of the stored text. The outer dump escapes that text once more to
  // make it a valid JSON body.
  AdminPut("interAppDatastore/" + second + "/playerPrefsJson", Json("\"" + wrapped + "\"").dump());
  engine::LogCapture log;
  const std::map<std::string, std::string> migrated = Prefs(second);
  EXPECT_EQ(migrated, (std::map<std::string, std::string>{
                          {"selectedGround", "3"}, {"selectedAvatar", "4"}, {"volume", "0.75"}}));
  EXPECT_TRUE(log.Contains(">>> No PlayerPrefs Found - Checking old interApp ..."));
  Flush();
  // The migrated values are stored under the user, with numbers turned into text.
  EXPECT_EQ(Node("users/" + second + "/playerPrefs/" + GAME),
            Json::parse(R"({"selectedAvatar":"4","selectedGround":"3","volume":"0.75"})"));
  EXPECT_EQ(Prefs(second), migrated);  // now from the new place
  // The first load logged that it looked in the old store; this line shows that the second found
  // its three values in the new one.
  EXPECT_TRUE(log.Contains(">>> PlayerPrefs Received 3"));

  const auto [third, thirdKey] = Register("fay.n", "Fay", "Nye");
  EXPECT_TRUE(Prefs(third).empty());  // nothing old either
}

TEST_F(GatewayRecordsTest, PicturesAreDownloadedOnceAndReadFromTheDevice) {
  const std::optional<Json> exercise = Node("exercises/1");
  ASSERT_TRUE(exercise);
  const std::string url = (*exercise)["exerciseImageUrl"].get<std::string>();
  engine::TestEngine engine;
  auto* holder = engine::GameObject::Create("pictures")->AddComponent<engine::Behaviour>();
  // The download is a coroutine, so it moves on only while frames run; waiting on the inbox alone
  // would never finish.
  auto fetch = [&](const std::string& address) {
    orveltest::Inbox<FirebaseConnect::Picture> done;
    holder->StartCoroutine(gateway->DownloadImage(address, [&](FirebaseConnect::Picture p) { done.Put(p); }));
    EXPECT_TRUE(orveltest::Eventually([&] {
      engine.RunFrames(1);
      return done.size() > 0;
    }));
    // A failed download also gives nullptr, but a missing answer has already failed the check
    // above.
    return done.size() ? done[0] : nullptr;
  };

  const FirebaseConnect::Picture first = fetch(url);
  ASSERT_NE(first, nullptr);
  // A width above the placeholder's shows that real picture data was decoded.
  EXPECT_GT(first->width(), engine::Texture2D::PLACEHOLDER_SIZE);
  // In the user's cache folder, the player's own; not in the data folder.
  const std::string file = platform::PictureCache::DefaultFolder() + "/1.png";
  EXPECT_TRUE(std::filesystem::exists(file));
  // The file may be read and written by its owner and by no one else.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(server.appDataDir() + "/1.png"));

  server.Stop();  // from now on only the cached file can serve it
  const FirebaseConnect::Picture cached = fetch(url);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->width(), first->width());

  // This picture was never fetched and the server is down, so neither the cache nor the network
  // can supply it.
  EXPECT_EQ(fetch(server.baseUrl() + "/storage/v0/b/orvel/o/exercises%2Fnone.png?alt=media"), nullptr);
  engine::LogCapture log;
  EXPECT_EQ(fetch(server.baseUrl() + "/storage/v0/b/orvel/o/a%2F..?alt=media"), nullptr);
  // The name in this address decodes to "..", which can't serve as a file name, so the picture is
  // not cached.
  EXPECT_TRUE(log.Contains("is not cached"));
}

TEST_F(GatewayRecordsTest, PicturesAnEarlierVersionLeftInTheDataFolderMoveToTheCacheAtTheStart) {
  const std::string old = server.appDataDir() + "/7.png";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // gateway starts again.
  std::ofstream(old, std::ios::binary) << "a picture";
  // The gateway goes first, then the cloud apps it used; the new gateway then starts afresh and
  // moves the old picture.
  gateway.reset();
  platform::CloudApp::DisposeAll();
  gateway = MakeGateway();
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(platform::PictureCache::DefaultFolder() + "/7.png"));
  EXPECT_TRUE(std::filesystem::exists(server.appDataDir() + "/device-id")) << "the app's own files stay";
}

}  // namespace
}  // namespace OrvelConnect
