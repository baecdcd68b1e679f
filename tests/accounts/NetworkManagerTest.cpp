/*
 * Exercises the account manager from start-up through sign-in, client and prescription selection,
 * game results, failures and push messages. Tests built on AccountStory talk to a real server and
 * must wait with Until, because answers arrive through the main loop while frames are stepped.
 * Others use a bare TestEngine and hand answers to the manager directly, or call its static rules.
 * The server is shared by the whole program, so tests that look at client lists create a clinician
 * of their own and use user names no other test registers.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AccountStory.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"

namespace OrvelConnect {
namespace {

using testing::AccountStory;
using testing::CloudSide;
using testing::GAME;

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// content.
std::vector<std::string> Names(const NetworkManager::ClientList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.second);
  return names;
}

// Like Names, keeps the list order, here for the prescription keys.
std::vector<std::string> Keys(const NetworkManager::PrescriptionList& list) {
  std::vector<std::string> keys;
  for (const auto& entry : list) keys.push_back(entry.first);
  return keys;
}

// Only the client and the timestamp vary, so prescriptions made here differ in nothing else that
// could affect their order. The client id is pasted in unescaped and must not contain quotes or
// backslashes.
std::string PrescriptionJson(int64_t timeStamp, const std::string& client) {
  return R"({"client":")" + client + R"(","timeStamp":)" + std::to_string(timeStamp) +
         R"(,"expiration":4102444800,"exerciseID":"0","forgiveness":25})";
}

TEST(NetworkManagerTest, StartUpLoadsCataloguesGameInfoAndThePublicAddress) {
  int loginScenes = 0;
  AccountStory story("com.orvelrehab.hoopshot", [&] {
    // Passing a first-run function makes the story leave FIRST_OPENING_KEY unset and run this
    // before the first frame, so the scene is registered by the time the manager asks for it.
    engine::SceneManager::Register(NetworkManager::LOGIN_SCENE, [&] {
      ++loginScenes;
      engine::GameObject::Create("LoginCanvas");
    });
  });
  NetworkManager& account = *story.account;
  // The very first run goes straight to the login scene, once.
  story.engine.RunFrames(3);
  EXPECT_TRUE(engine::SceneManager::IsLoaded(NetworkManager::LOGIN_SCENE));
  // The story did not write this key, and the default asked for is 0, so a 1 shows that the
  // manager recorded the first opening itself.
  EXPECT_EQ(1, engine::Settings::GetInt(NetworkManager::FIRST_OPENING_KEY, 0));
  EXPECT_EQ(1, loginScenes);
  EXPECT_EQ(GAME, account.gameName);
  // The catalogues, the game info, the version answer and the address are separate reads with no
  // fixed order, so the wait covers all of them before any value is checked.
  ASSERT_TRUE(story.Until([&] {
    return account.exercises && account.workouts && account.gameInfo &&
           account.pluginVersionValidityChecked && !account.IPAddress.empty();
  }));
  EXPECT_TRUE(account.pluginVersionValid);
  EXPECT_EQ("https://www.youtube.com/watch?v=orvel-help-2-5-1", account.GetHelpVideoUrl());
  EXPECT_EQ("Hoop Shot", account.gameInfo->gameName);
  EXPECT_EQ("https://www.orvelrehab.com/hoopshot/how-to-play", account.GetGameHowToLink());
  EXPECT_EQ("127.0.0.1", account.IPAddress);
  EXPECT_TRUE(account.GetExercise("0").has_value());
  EXPECT_FALSE(account.GetExercise("no-such-exercise").has_value());

  // Pictures: downloaded once, then served from the cache at once.
  const std::string url = account.GetExercise("1")->exerciseImageUrl;
  NetworkManager::Picture first;
  bool arrived = false;
  account.GetImage(url, [&](NetworkManager::Picture picture) {
    first = std::move(picture);
    arrived = true;
  });
  ASSERT_TRUE(story.Until([&] { return arrived; }));
  ASSERT_NE(nullptr, first);
  NetworkManager::Picture second;
  // No frame runs between this request and the comparison, so the callback must have been called
  // inside GetImage itself. An answer that came through the main loop would leave second null.
  account.GetImage(url, [&](NetworkManager::Picture picture) { second = std::move(picture); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(1u, account.images.size());
  arrived = false;
  // The server has no such picture. The variable first still holds the earlier one, so the null
  // checked below must come from this callback; the unchanged cache size shows that a failed
  // download is not stored.
  account.GetImage(CloudSide::Server().baseUrl() + "/storage/v0/b/orvel/o/exercises%2Fnone.png?alt=media",
                   [&](NetworkManager::Picture picture) {
                     arrived = true;
                     first = std::move(picture);
                   });
  ASSERT_TRUE(story.Until([&] { return arrived; }));
  EXPECT_EQ(nullptr, first);
  EXPECT_EQ(1u, account.images.size());
}

TEST(NetworkManagerTest, AClinicianSignsInSelectsAClientAndAPrescription) {
  AccountStory story;
  NetworkManager& account = *story.account;
  ASSERT_TRUE(CloudSide::Server().CreateClinician("cleo@clinic.example", "cleo-pass-1", "Cleo"));
  // The account was created with a lower-case address; signing in with capitals must reach the
  // same one.
  account.SignIn("Cleo@Clinic.Example", "cleo-pass-1");
  ASSERT_TRUE(story.Until([&] { return account.clientNames.has_value(); }));
  EXPECT_EQ(1, story.signIns);
  EXPECT_TRUE(account.clinician);
  EXPECT_EQ("Cleo", account.userName);
  EXPECT_TRUE(account.clientNames->empty());

  // Registration makes the new client the player at once, with only the default prescription.
  const std::string zed = story.Register("Zed.Q", "zed", "Quinn");
  ASSERT_FALSE(zed.empty());
  EXPECT_EQ("zed Quinn", account.playerName);
  ASSERT_TRUE(account.prescriptions.has_value());
  EXPECT_EQ(1u, account.prescriptions->size());
  const std::string anna = story.Register("anna", "Anna", "Berg");
  const std::string bob = story.Register("bob", "bob", "Adams");
  // The clients were registered in the order zed, Anna, bob, so this order comes from sorting and
  // not from insertion.
  EXPECT_EQ((std::vector<std::string>{"Anna Berg", "bob Adams", "zed Quinn"}), Names(*account.clientNames));

  // A fresh sign-in reads the list from the cloud, sorted by name whatever the case.
  story.SignOutAndWait();
  // Signing out must empty the list, otherwise the wait after the next sign-in would be satisfied
  // by the old one.
  EXPECT_FALSE(account.clientNames.has_value());
  EXPECT_EQ("", account.userId);
  account.SignIn("cleo@clinic.example", "cleo-pass-1");
  ASSERT_TRUE(story.Until([&] { return account.clientNames.has_value(); }));
  EXPECT_EQ((std::vector<std::string>{"Anna Berg", "bob Adams", "zed Quinn"}), Names(*account.clientNames));

  // Bob's prescriptions in the cloud: timestamps sort as texts, so "1000" comes before "200".
  CloudSide::Put("prescriptions/" + bob + "/p-old", PrescriptionJson(900, bob));
  CloudSide::Put("prescriptions/" + bob + "/p-long", PrescriptionJson(1000, bob));
  CloudSide::Put("prescriptions/" + bob + "/p-mid", PrescriptionJson(200, bob));
  CloudSide::Put("users/" + bob + "/playerPrefs/" + GAME, R"({"selectedSky":"3"})");

  bool loaded = false;
  bool expired = true;
  // The callback reports whether the client was loaded and whether the subscription has expired.
  // Both variables start at the opposite of the expected answer, so a callback that never ran
  // cannot pass.
  account.SelectClient(bob, [&](bool l, bool e) {
    loaded = l;
    expired = e;
  });
  ASSERT_TRUE(story.Until([&] { return account.prescriptions.has_value() && loaded; }));
  EXPECT_FALSE(expired);
  EXPECT_EQ(bob, account.playerId);
  EXPECT_EQ("bob Adams", account.playerName);
  // With the registration's default prescription, stamped now: ten digits, "17..." or so.
  const std::vector<std::string> keys = Keys(*account.prescriptions);
  // As texts, "1000" comes before "17...", which comes before "200" and "900". The registration's
  // own prescription therefore sits at index 1, and since its key is generated, the comparison
  // skips that index.
  ASSERT_EQ(4u, keys.size());
  EXPECT_EQ((std::vector<std::string>{"p-long", "p-mid", "p-old"}),
            (std::vector<std::string>{keys[0], keys[2], keys[3]}));
  // The preferences can arrive later than the prescriptions, hence a wait of their own. The cloud
  // holds the value as the text "3", and GetInt must still read it as the number 3.
  ASSERT_TRUE(story.Until([&] { return PlayerPrefs::HasKey("selectedSky"); }));
  EXPECT_EQ(3, PlayerPrefs::GetInt("selectedSky", 0));

  // Selecting the same client again answers at once, without a reload.
  int again = 0;
  // Adds 1 only for the answer (loaded, not expired). As no frame is run before the check, the
  // call has to answer synchronously and exactly once.
  account.SelectClient(bob, [&](bool l, bool e) { again += l && !e; });
  EXPECT_EQ(1, again);
  EXPECT_TRUE(account.prescriptions.has_value());

  // Selecting a prescription resets player 1's positions.
  DeviceManager& devices = *story.manager;
  // Both positions are set and confirmed first; without that, the reset checked after the
  // selection would prove nothing.
  devices.SetStartPosition(engine::Quaternion::identity(), 0);
  devices.SetEndPosition(engine::Quaternion::AngleAxis(80.0f, engine::Vector3{0, 0, 1}), 0);
  ASSERT_TRUE(devices.GetDevicePair(0).IsStartEndSet());
  account.SelectPrescription("p-mid");
  EXPECT_FALSE(devices.GetDevicePair(0).IsStartEndSet());
  EXPECT_EQ("p-mid", account.mPrescriptionId);
  ASSERT_TRUE(account.mPrescription.has_value());
  EXPECT_EQ(200, account.mPrescription->timeStamp);
  // An unknown key does not keep the previous choice: it clears both the prescription and its key.
  account.SelectPrescription("no-such-key");
  EXPECT_FALSE(account.mPrescription.has_value());
  EXPECT_EQ("", account.mPrescriptionId);

  // An expired client calls back (true, true) and nobody is selected.
  CloudSide::Put("users/" + anna + "/subscriptionExpiration", "1");
  bool answered = false;
  account.SelectClient(anna, [&](bool l, bool e) {
    answered = true;
    loaded = l;
    expired = e;
  });
  // Waits on its own flag because loaded is still true from Bob's selection and would end the wait
  // at once.
  ASSERT_TRUE(story.Until([&] { return answered; }));
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(expired);
  EXPECT_EQ("", account.playerId);
  EXPECT_FALSE(account.prescriptions.has_value());
  // Bob's preferences must not remain on the device once another selection has replaced him, even
  // one that ends with nobody selected.
  EXPECT_FALSE(PlayerPrefs::HasKey("selectedSky"));

  // Two selections in a row: only the later one answers and becomes the player.
  std::vector<std::string> answered2;
  // Both requests go out with no frame between them, so the first is still unanswered when the
  // second replaces it.
  account.SelectClient(zed, [&](bool, bool) { answered2.push_back(zed); });
  account.SelectClient(bob, [&](bool, bool) { answered2.push_back(bob); });
  ASSERT_TRUE(story.Until([&] { return account.prescriptions.has_value(); }));
  // Further frames give the answer for the superseded selection time to arrive, so that a stray
  // callback or a switch of player would be caught.
  story.engine.RunFrames(30);
  EXPECT_EQ(std::vector<std::string>{bob}, answered2);
  EXPECT_EQ(bob, account.playerId);
  EXPECT_EQ(4u, account.prescriptions->size());
}

TEST(NetworkManagerTest, ANewPrescriptionIsSelectedAndTakesTheNextResult) {
  AccountStory story;
  NetworkManager& account = *story.account;
  ASSERT_TRUE(CloudSide::Server().CreateClinician("nell@clinic.example", "nell-pass-1", "Nell"));
  account.SignIn("nell@clinic.example", "nell-pass-1");
  ASSERT_TRUE(story.Until([&] { return account.clientNames.has_value(); }));
  const std::string client = story.Register("cal", "Cal", "Dunn");

  // The client and the clinician are left blank on purpose: AddNewPrescription fills them from the
  // current player and the signed-in user.
  Prescription made;
  made.exerciseID = "0";
  made.dailyGoal = 10;
  account.AddNewPrescription(made);
  // The key is read with no wait, so it has to exist as soon as the call returns, before the cloud
  // has confirmed the write.
  const std::string key = account.mPrescriptionId;
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(client, account.mPrescription->client);
  EXPECT_EQ(account.userId, account.mPrescription->clinician);
  EXPECT_EQ(2u, account.prescriptions->size());
  EXPECT_EQ(key, account.prescriptions->back().first);

  PlaySession session;
  session.client = client;
  session.prescriptionID = key;
  account.AddGameResult(75, 12, "easy", 340, session);
  // The totals are checked both on the selected prescription and through the list by key, because
  // both views have to show the new result. The local values change at once; the cloud value is
  // waited for below.
  EXPECT_EQ(75, account.mPrescription->totalPlayedTime);
  EXPECT_EQ(75, account.GetPrescription(key)->totalPlayedTime);
  EXPECT_EQ(340, account.GetPrescription(key)->GetHighScore("easy"));
  ASSERT_TRUE(story.Until([&] {
    auto total = CloudSide::Node("prescriptions/" + client + "/" + key + "/totalPlayedTime");
    return total && *total == 75;
  }));

  // Deleting removes the selected one, here and in the cloud.
  account.DeleteCurrentPrsc();
  // The local selection and list change immediately, while the node in the cloud disappears only
  // after an exchange with the server.
  EXPECT_FALSE(account.mPrescription.has_value());
  EXPECT_EQ(1u, account.prescriptions->size());
  ASSERT_TRUE(
      story.Until([&] { return !CloudSide::Node("prescriptions/" + client + "/" + key).has_value(); }));
  // With nothing selected there is nothing to delete: the player's other prescriptions stay.
  account.DeleteCurrentPrsc();
  story.engine.RunFrames(5);
  // Looks at the parent node because a path built with an empty key would address it, and deleting
  // there would take the remaining default prescription along.
  EXPECT_TRUE(CloudSide::Node("prescriptions/" + client).has_value());

  // A result for a prescription that has no key in the cloud (the default one of an offline
  // game) is refused rather than written over the player's node.
  engine::LogCapture log;
  // Assigned directly, so there is a prescription object with no key from a selection. This is the
  // state in which an offline game plays.
  account.mPrescription = Prescription::CreateDefaultPrescription(client, account.userId);
  account.AddGameResult(30, 5, "easy", 10, session);
  EXPECT_EQ(0, account.mPrescription->totalPlayedTime);
  EXPECT_TRUE(log.Contains("no stored prescription is selected"));
  // Without a player a new prescription has nowhere to go.
  account.DeselectClient();
  account.AddNewPrescription(made);
  EXPECT_TRUE(log.Contains("no client is selected"));
  EXPECT_EQ("", account.mPrescriptionId);
  story.engine.RunFrames(10);
  // This is where a result written with an empty key would land: directly under the player instead
  // of under one of the prescriptions.
  EXPECT_FALSE(CloudSide::Node("prescriptions/" + client + "/totalPlayedTime").has_value());
}

TEST(NetworkManagerTest, AClientSignsInWithTheUserNameAlone) {
  AccountStory story;
  NetworkManager& account = *story.account;
  ASSERT_TRUE(CloudSide::Server().CreateClinician("cora@clinic.example", "cora-pass-1"));
  account.SignIn("cora@clinic.example", "cora-pass-1");
  ASSERT_TRUE(story.Until([&] { return account.clientNames.has_value(); }));
  engine::LogCapture registration;
  const std::string uid = story.Register("dana.k", "Dana", "Kerr");
  // A registration that goes through tells its four steps as debug lines, none as an error.
  EXPECT_TRUE(story.Until([&] { return registration.Count("- Done") == 4; }));
  for (const engine::LogCapture::Line& line : registration.lines()) {
    if (line.text.find("AddNewClient") != std::string::npos) {
      EXPECT_EQ(engine::LogLevel::INFO, line.level) << line.text;
    }
  }
  CloudSide::Put("users/" + uid + "/playerPrefs/" + GAME, R"({"selectedGround":"1"})");
  story.SignOutAndWait();

  // An empty password marks the input as a client's user name, and its case does not matter: the
  // account was registered as "dana.k".
  account.SignIn("Dana.K", "");
  ASSERT_TRUE(story.Until([&] { return account.prescriptions.has_value(); }));
  EXPECT_FALSE(account.clinician);
  EXPECT_EQ(uid, account.userId);
  // A client is their own player, so the user id and the player id are the same and no client has
  // to be selected.
  EXPECT_EQ(uid, account.playerId);
  // Clients who sign in themselves are shown by first name alone, whereas a clinician sees first
  // and last name, as in "bob Adams".
  EXPECT_EQ("Dana", account.playerName);
  EXPECT_EQ(1u, account.prescriptions->size());
  ASSERT_TRUE(story.Until([&] { return PlayerPrefs::HasKey("selectedGround"); }));
  EXPECT_TRUE(story.faults.empty());
  // A client account deletes no prescription: the selection and the cloud keep it.
  {
    engine::LogCapture refused;
    const std::string key = account.prescriptions->front().first;
    account.SelectPrescription(key);
    account.DeleteCurrentPrsc();
    EXPECT_TRUE(refused.Contains("only a clinician deletes a prescription"));
    EXPECT_EQ(key, account.mPrescriptionId);
    EXPECT_EQ(1u, account.prescriptions->size());
    // The frames leave time for a wrongly sent delete to take effect in the cloud before the node
    // is read.
    story.engine.RunFrames(30);
    EXPECT_TRUE(CloudSide::Node("prescriptions/" + uid + "/" + key).has_value());
  }
  // A client account registers nobody.
  bool registered = false;
  // The refusal must also cope with a missing failure callback, which is null here.
  account.AddNewClient(
      "gil", "Gil", "Hale", 30, [&] { registered = true; }, nullptr);
  story.engine.RunFrames(30);
  EXPECT_FALSE(registered);
  EXPECT_FALSE(account.clientNames.has_value());
  story.SignOutAndWait();

  // With a password the same input goes out unchanged, as an e-mail, which the cloud refuses.
  engine::LogCapture log;
  // The clinician and the client have already signed in during this test, so the count is compared
  // with its present value and not with zero.
  const int signIns = story.signIns;
  account.SignIn("dana.k", "OrvelPlay24");
  ASSERT_TRUE(story.Until([&] { return !story.faults.empty(); }));
  EXPECT_EQ(SignInFaults::UNKNOWN, story.faults[0]);
  EXPECT_EQ(signIns, story.signIns);
  EXPECT_TRUE(log.Contains(" SignIn dana.k"));
  // With an empty password a domain for clients would be appended to the name; the absence of
  // "dana.k@" shows that the given password prevented that.
  EXPECT_FALSE(log.Contains("dana.k@"));
}

TEST(NetworkManagerTest, OfflineSignInOnlyInTheThreeGames) {
  struct Case {
    const char* packageId;
    bool offline;
  };
  // The accepted ids include one with an ".ios" ending and one with capitals, so the rule has to
  // work on the adjusted package name and not on the raw text.
  const std::array<Case, 4> cases{{{"com.orvelrehab.hoopshot", true},
                                   {"com.orvelrehab.hopbunny.ios", true},
                                   {"com.orvelrehab.IronClad", true},
                                   {"com.orvelrehab.foxtrail", false}}};
  for (const Case& c : cases) {
    AccountStory story(c.packageId);
    NetworkManager& account = *story.account;
    engine::LogCapture log;
    // Switched off first, so that finding it on afterwards shows that the offline sign-in enabled
    // it.
    story.manager->setAutoConnect(false);
    account.SignIn("OFFLINE", "");
    EXPECT_EQ(c.offline, account.offlineMode) << c.packageId;
    if (c.offline) {
      // No frame has run since SignIn, so offline mode must be entered and reported within the
      // call, with no cloud request in the log.
      EXPECT_EQ(1, story.signIns) << c.packageId;
      EXPECT_TRUE(account.mPrescription.has_value()) << c.packageId;
      // The offline prescription exists only on the device and has no key, which is how
      // AddGameResult recognises that there is nothing to store.
      EXPECT_EQ("", account.mPrescriptionId) << c.packageId;
      EXPECT_TRUE(story.manager->ShouldAutoConnect()) << c.packageId;
      EXPECT_FALSE(log.Contains(" SignIn ")) << c.packageId;
    } else {
      // Any other game takes it for a client's user name.
      EXPECT_TRUE(log.Contains(" SignIn offline@clients.orvel.local")) << c.packageId;
      // No client called "offline" is registered, so the cloud turns the sign-in down and the
      // fault callback runs.
      ASSERT_TRUE(story.Until([&] { return !story.faults.empty(); })) << c.packageId;
      EXPECT_EQ(0, story.signIns) << c.packageId;
    }
  }
}

TEST(NetworkManagerTest, AnExpiredAccountIsToldExpiredAfterSigningIn) {
  AccountStory story;
  NetworkManager& account = *story.account;
  // The last argument is an expiry that has long passed. Authentication does not look at it; the
  // manager learns of it when it reads the user's record.
  ASSERT_TRUE(
      CloudSide::Server().CreateClinician("old@clinic.example", "old-pass-1", "Olga", "Ward", "2001-01-01"));
  account.SignIn("old@clinic.example", "old-pass-1");
  ASSERT_TRUE(story.Until([&] { return !story.faults.empty(); }));
  EXPECT_EQ(1, story.signIns);  // sign-in succeeds before the expiry is known
  EXPECT_EQ(std::vector<SignInFaults>{SignInFaults::EXPIRED}, story.faults);
  // Leaves time for any later loading step to show up, since the checks below are about things
  // that must not happen.
  story.engine.RunFrames(30);
  // The user step stopped: no clinician state, no client list.
  EXPECT_FALSE(account.clinician);
  EXPECT_EQ("", account.userName);
  EXPECT_FALSE(account.clientNames.has_value());
}

TEST(NetworkManagerTest, TheUpdateRequestFiresOnceWhicheverAnswerComesLast) {
  engine::TestEngine engine;
  // Marks the app as opened before, which keeps the manager off the first-run path to the login
  // scene.
  engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
  auto* account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  GameInfo info;
  info.iosLink = "id42";
  struct Case {
    bool versionFirst;
    std::optional<std::string> version;
    int requests;
  };
  // An empty version answer means the plug-in version is not accepted and an update is needed; a
  // link means it is accepted. Each answer is tried in both orders, since the two reads can finish
  // either way round.
  const std::array<Case, 4> cases{{{true, std::nullopt, 1},
                                   {false, std::nullopt, 1},
                                   {true, "https://help.example/video", 0},
                                   {false, "https://help.example/video", 0}}};
  for (const Case& c : cases) {
    account->gameInfo.reset();
    account->pluginVersionValidityChecked = false;
    std::vector<std::string> links;
    // A fresh manager state per row: the one-shot rule lives with each manager.
    engine::GameObject::Destroy(account->gameObject());
    // Lets the destruction take effect before the next manager is created under the same name.
    engine.RunFrames(1);
    // No frame follows for this manager, so it starts no cloud reads and sees only the answers
    // handed to it below.
    account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
    account->needUpdateCallback = [&](std::string link) { links.push_back(std::move(link)); };
    if (c.versionFirst) {
      account->OnVersionAnswer(c.version);
      // One answer alone decides nothing: the request needs the verdict on the version as well as
      // the store link from the game info.
      EXPECT_TRUE(links.empty());
      account->OnGameInfo(info);
    } else {
      account->OnGameInfo(info);
      EXPECT_TRUE(links.empty());
      account->OnVersionAnswer(c.version);
    }
    account->OnGameInfo(info);  // a repeated answer asks no second time
    ASSERT_EQ(static_cast<size_t>(c.requests), links.size());
    EXPECT_EQ(c.version.has_value(), account->pluginVersionValid);
    if (c.requests) {
      // The link is the store prefix followed by the game's own id, here the prefix plus "id42".
      EXPECT_EQ(AccountSettings{}.iosStoreLinkPrefix + "id42", links[0]);
    }
  }
}

TEST(NetworkManagerTest, ARefusedVersionAsksForTheUpdateThroughTheCloud) {
  AccountStory story;
  // The start-up reads went out with the valid version; a manager built for a refused one:
  engine::GameObject::Destroy(story.account->gameObject());
  story.engine.RunFrames(1);
  auto* account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  // The version and the callback have to be set before the frame below, because that frame starts
  // the manager and sends the version to the cloud.
  account->pluginVersion = "1-0-0";
  std::vector<std::string> links;
  account->needUpdateCallback = [&](std::string link) { links.push_back(std::move(link)); };
  // The story destroys whatever account points to when it ends, so it must be given the
  // replacement for the manager destroyed above.
  story.account = account;
  story.engine.RunFrames(1);
  ASSERT_TRUE(story.Until([&] { return account->gameInfo && account->pluginVersionValidityChecked; }));
  // Extra frames would reveal a second request; the comparison below accepts exactly one link.
  story.engine.RunFrames(5);
  EXPECT_FALSE(account->pluginVersionValid);
  EXPECT_EQ((std::vector<std::string>{AccountSettings{}.iosStoreLinkPrefix + "com.orvelrehab.hoopshot"}),
            links);
}

TEST(NetworkManagerTest, OnlyAClinicianMessageReachesTheCallback) {
  engine::TestEngine engine;
  engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
  auto* account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  std::vector<std::string> shown;
  account->clinicianMessageCallback = [&](std::string text) { shown.push_back(std::move(text)); };
  using Data = std::map<std::string, std::string>;
  // Of the four messages only this one has both the expected type, spelled exactly so, and a text.
  // A missing text is dropped and not shown as an empty message.
  account->OnMessageReceived(Data{{"type", "clinitian-message"}, {"message", "Well done today"}});
  account->OnMessageReceived(Data{{"type", "news"}, {"message", "New game"}});
  account->OnMessageReceived(Data{{"type", "clinitian-message"}});
  account->OnMessageReceived(Data{{"message", "no type"}});
  EXPECT_EQ(std::vector<std::string>{"Well done today"}, shown);
}

// A database address that refuses every connection, or one that takes connections and never
// answers (closing it resets them).
class BrokenDatabase {
 public:
  // The port in the address is left at 0, so the system picks a free one and getsockname reads
  // back which. Binding to loopback keeps the socket off the network.
  explicit BrokenDatabase(bool silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length));
    EXPECT_EQ(0, ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length));
    port_ = ntohs(address.sin_port);
    if (silent) {
      // Connections are queued by the system without any accept, so a client connects and sends
      // its request but gets no reply. The backlog of 64 leaves room for many reads at the same
      // time.
      EXPECT_EQ(0, ::listen(fd_, 64));
    } else {
      Close();  // nothing listens on the port now
    }
  }
  ~BrokenDatabase() { Close(); }
  // Can be called repeatedly: the descriptor becomes -1 after the first call, so the destructor
  // does nothing after an explicit close.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/db"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(NetworkManagerTest, AReadThatFailsOrDoesNotAnswerEndsWithinTheDeadline) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "never answers" : "refused");
    // Declared before the story so that it outlives it; the port stays reserved in the silent case
    // while the manager may still be reading.
    BrokenDatabase database(silent);
    engine::LogCapture log;
    // Accounts answer; the database does not.
    AccountStory story("com.orvelrehab.hoopshot", [&] {
      // A story with a first-run function does not set this key itself, and this test does not
      // want the login scene.
      engine::Settings::SetInt(NetworkManager::FIRST_OPENING_KEY, 1);
      platform::CloudConfig config = platform::CloudConfig::Current();
      // Replaces the database address alone, after the story has installed its configuration and
      // before the first frame starts the manager. Sign-in still goes to the real server.
      config.cloudDatabaseUrl = database.Url();
      platform::CloudConfig::SetCurrent(config);
    });
    NetworkManager& account = *story.account;
    account.SignIn(testing::CLINICIAN_EMAIL, testing::CLINICIAN_PASSWORD);
    ASSERT_TRUE(story.Until([&] { return story.signIns == 1; }));
    std::vector<std::pair<bool, bool>> answers;
    account.SelectClient("someone",
                         [&](bool loaded, bool expired) { answers.emplace_back(loaded, expired); });
    account.LoadClients();
    // The selection cannot complete without the database, so the player is set by hand to give
    // LoadPrescriptions someone to read for.
    account.playerId = "someone";
    account.LoadPrescriptions();
    // Requires exactly one answer from SelectClient along with the three flags, so a callback that
    // ran twice would not count as success.
    const auto allFailed = [&] {
      return account.userLoadFailed && account.clientNamesFailed && account.prescriptionsFailed &&
             answers.size() == 1;
    };
    if (silent) {
      // Nothing is said before the deadline, everything at it.
      story.engine.Advance(NetworkManager::READ_DEADLINE_SECONDS - 0.5);
      EXPECT_FALSE(account.userLoadFailed || account.clientNamesFailed || account.prescriptionsFailed);
      EXPECT_TRUE(answers.empty());
      // Together the two steps end half a second past the deadline. This is engine time, so the
      // test does not really wait that long.
      story.engine.Advance(1.0);
      EXPECT_TRUE(allFailed());
    } else {
      // A refused read is said at once, long before the deadline.
      ASSERT_TRUE(story.Until(allFailed));
      // The catalogues nobody waits on are read again, later each time.
      ASSERT_TRUE(story.Until([&] { return log.Contains("LoadExercises failed; again in 1 s"); }));
      // Just over the announced delay of 1 s, so the second attempt is made; it fails too, and the
      // delay announced next is 2 s.
      story.engine.Advance(1.1);
      ASSERT_TRUE(story.Until([&] { return log.Contains("LoadExercises failed; again in 2 s"); }));
    }
    ASSERT_EQ(1u, answers.size());
    // A failed read is reported as not loaded and not expired, so the caller can tell it from an
    // expired subscription, which answers (true, true).
    EXPECT_EQ(std::make_pair(false, false), answers[0]);
    EXPECT_FALSE(account.clientNames.has_value());
    EXPECT_FALSE(account.prescriptions.has_value());
    // A new load clears its flag; signing out clears them all.
    account.LoadClients();
    EXPECT_FALSE(account.clientNamesFailed);
    account.SignOut();
    EXPECT_FALSE(account.userLoadFailed || account.prescriptionsFailed);
    // Resets the connections still hanging on the silent socket, so their reads end before the
    // story is torn down.
    database.Close();
  }
}

TEST(NetworkManagerTest, BeforeTheFirstFrameCloudCallsAreRefused) {
  engine::TestEngine engine;
  // No frame is run in this test, so the manager exists but its cloud gateway has not been
  // started.
  auto* account = engine::GameObject::Create("NetworkManager")->AddComponent<NetworkManager>();
  engine::LogCapture log;
  int answers = 0;
  account->SignIn("dana", "");
  account->SelectClient("client-1", [&](bool, bool) { ++answers; });
  // The weights tell the outcomes apart: a null picture adds 1, a real one would add 10, and a
  // callback from SelectClient would raise the sum to 2.
  account->GetImage("http://127.0.0.1:1/none.png",
                    [&](NetworkManager::Picture picture) { answers += picture ? 10 : 1; });
  EXPECT_EQ(1, answers);  // the picture request answers "nothing"
  EXPECT_EQ(3, log.Count("the cloud gateway starts with the first frame"));
  EXPECT_EQ("", account->playerId);
}

TEST(NetworkManagerTest, AClinicianPushMessageArrivesThroughTheCloud) {
  AccountStory story;
  NetworkManager& account = *story.account;
  std::vector<std::string> shown;
  account.clinicianMessageCallback = [&](std::string text) { shown.push_back(std::move(text)); };
  ASSERT_TRUE(CloudSide::Server().CreateClinician("pia@clinic.example", "pia-pass-1"));
  account.SignIn("pia@clinic.example", "pia-pass-1");
  ASSERT_TRUE(story.Until([&] { return account.clientNames.has_value(); }));
  const std::string client = story.Register("eli", "Eli", "Fox");
  const std::string clinicianId = account.userId;
  story.SignOutAndWait();
  account.SignIn("eli", "");
  ASSERT_TRUE(story.Until([&] { return account.prescriptions.has_value(); }));
  auto app = platform::CloudApp::Find(platform::CloudApp::DEFAULT_NAME);
  // The client's device must have its messaging token before anything is sent to it, otherwise
  // there would be nowhere to deliver the message.
  ASSERT_TRUE(story.Until([&] { return !app->Messaging().token().empty(); }));

  // The clinician sends from a second instance of their own.
  platform::CloudConfig config = CloudSide::Server().Config();
  // A separate folder keeps the second instance's stored data apart from that of the client's app,
  // which runs in the same process under a different sign-in.
  config.dataFolder = story.engine.folder().string() + "/clinician";
  auto clinicianApp = platform::CloudApp::GetInstance("clinician-device", config);
  // Answers from the cloud client's threads: -1 none yet, 0 refused, 1 done.
  std::atomic<int> signedIn{-1};
  clinicianApp->Auth().SignInWithEmailAndPasswordAsync(
      "pia@clinic.example", "pia-pass-1",
      [&](const platform::CloudError& error, std::optional<platform::CloudUser>) {
        signedIn = error ? 0 : 1;
      });
  ASSERT_TRUE(story.Until([&] { return signedIn.load() >= 0; }));
  ASSERT_EQ(1, signedIn.load());
  // The message that must be ignored goes first, so it has had its chance to arrive by the time
  // the second one is shown.
  for (const char* type : {"news", "clinitian-message"}) {
    std::atomic<int> sent{-1};
    clinicianApp->Messaging().SendAsync(client, {{"type", type}, {"message", std::string("From ") + type}},
                                        [&](const platform::CloudError& error) { sent = error ? 0 : 1; });
    ASSERT_TRUE(story.Until([&] { return sent.load() >= 0; }));
    EXPECT_EQ(1, sent.load()) << type;
  }
  ASSERT_TRUE(story.Until([&] { return !shown.empty(); }));
  story.engine.RunFrames(10);
  EXPECT_EQ(std::vector<std::string>{"From clinitian-message"}, shown);
  (void)clinicianId;
}

TEST(NetworkManagerTest, NamesAndRules) {
  struct Game {
    const char* packageId;
    const char* gameName;
  };
  // The names are lower-cased, lose an ".ios" ending and get dashes for dots. The last row is an
  // exception: the game name has an extra "s" that the package id lacks.
  for (const Game g : std::array<Game, 3>{{{"com.orvelrehab.hoopshot", "com-orvelrehab-hoopshot"},
                                           {"com.OrvelRehab.HopBunny.ios", "com-orvelrehab-hopbunny"},
                                           {"com.orvelrehab.foxtrail", "com-orvelrehab-foxstrail"}}}) {
    EXPECT_EQ(g.gameName, NetworkManager::GameNameOf(NetworkManager::AdjustPackageName(g.packageId)));
  }

  struct Address {
    const char* text;
    bool email;
  };
  // The last part of the domain must have two or three letters: "com" and "uk" pass, "c" and
  // "info" do not. A plus sign before the @ is not accepted either.
  const std::array<Address, 10> addresses{{{"ann@mail.com", true},
                                           {"a.b-c_d@my-host.co.uk", true},
                                           {"ann@mail.c", false},
                                           {"ann@mail.info", false},
                                           {"ann@mail", false},
                                           {"@mail.com", false},
                                           {"ann@.com", false},
                                           {"ann@mail.com.", false},
                                           {"an+n@mail.com", false},
                                           {"dana.k", false}}};
  for (const Address& a : addresses) EXPECT_EQ(a.email, NetworkManager::LooksLikeEmail(a.text)) << a.text;

  struct Location {
    bool editor, android;
    int apiLevel;
    bool serviceOn;
    int permission;
    bool allowed;
    bool asked;
  };
  // The editor and Android below API level 23 are allowed without a question. From 23 on the
  // permission alone decides, 0 for granted and -1 for denied, even when the location service says
  // otherwise. Elsewhere the service state decides and the permission is not queried.
  const std::array<Location, 6> rows{{{true, true, 30, false, -1, true, false},
                                      {false, true, 22, false, -1, true, false},
                                      {false, true, 23, false, 0, true, true},
                                      {false, true, 30, true, -1, false, true},
                                      {false, false, 0, true, -1, true, false},
                                      {false, false, 0, false, 0, false, false}}};
  for (const Location& r : rows) {
    bool asked = false;
    const bool allowed = NetworkManager::LocationAllowed(
        r.editor, r.android, r.apiLevel, [&] { return r.serviceOn; },
        [&](const std::string& permission) {
          // Becomes true only if the rule asks for exactly this permission, so asking for a
          // different one would fail the rows that expect a question.
          asked = permission == "android.permission.ACCESS_COARSE_LOCATION";
          return r.permission;
        });
    EXPECT_EQ(r.allowed, allowed) << r.apiLevel;
    EXPECT_EQ(r.asked, asked) << r.apiLevel;
  }
}

}  // namespace
}  // namespace OrvelConnect
