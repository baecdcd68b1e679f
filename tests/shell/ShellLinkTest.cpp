// The shell against the running account manager: without hooks, the offline redirect, the
// location check, the update request and the clinician's push message go through NetworkManager
// itself. The account manager is kept disabled so that it never reaches for the cloud.
#include "shell/ShellLink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ShellFixture.h"
#include "data/NetworkManager.h"
#include "data/PlayerPrefs.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "shell/AlertBoxManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/TransitionManager.h"
#include "shell/TranslationManager.h"

namespace OrvelConnect::testing {
namespace {

// ShellTest has just reset ShellLink and the tests here install no hook of their own, so the
// answers read through the link come from the managers built in SetUp(). The pointers are
// borrowed: the components belong to their game objects.
class ShellLinkTest : public ShellTest {
 protected:
  void SetUp() override {
    engine::GameObject* object = engine::GameObject::Create("NetworkManager");
    account = object->AddComponent<NetworkManager>();
    // Disabled before the first frame runs below, since a frame with it enabled could start its
    // cloud work.
    account->enabled(false);
    ASSERT_EQ(NetworkManager::instance, account);
    TranslationManager::Create();
    OrvelAudioManager::Create();
    alerts = AlertBoxManager::Create();
    navigation = TransitionManager::Create();
    engine.RunFrames(1);
  }
  // The preferences are static and outlive the test, so the selectedSky stored by the last test
  // would otherwise be found by the next one.
  void TearDown() override { PlayerPrefs::ReplaceMap({}); }

  NetworkManager* account = nullptr;
  AlertBoxManager* alerts = nullptr;
  TransitionManager* navigation = nullptr;
};

// The link is asked before and after the field flips, which shows that it reads offlineMode at the
// time of the call and keeps no earlier answer. A request for the prescription scene must then end
// in the difficulty scene.
TEST_F(ShellLinkTest, TheAccountManagersOfflineModeRedirectsTheHub) {
  engine::SceneManager::Register(std::string(TransitionManager::OFFLINE_DIFFICULTY_SCENE), [] {});
  engine::SceneManager::Register(std::string(TransitionManager::PRESCRIPTION_SCENE), [] {});
  EXPECT_FALSE(ShellLink::instance().OfflineMode());
  account->offlineMode = true;
  EXPECT_TRUE(ShellLink::instance().OfflineMode());
  navigation->NavigateReplace(std::string(TransitionManager::PRESCRIPTION_SCENE));
  engine.Advance(1.0);
  EXPECT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::OFFLINE_DIFFICULTY_SCENE));
  EXPECT_FALSE(engine::SceneManager::IsLoaded(TransitionManager::PRESCRIPTION_SCENE));
}

TEST_F(ShellLinkTest, PushMessagesAndUpdateRequestsOfTheAccountManagerReachTheDialogs) {
  ASSERT_TRUE(account->clinicianMessageCallback);
  ASSERT_TRUE(account->needUpdateCallback);
  // The text must hold the end of a sized heading, a line break and then the message. Searching
  // for that join leaves the wording of the heading, which depends on the language, out of the
  // test.
  account->OnMessageReceived(
      {{"type", NetworkManager::CLINICIAN_MESSAGE_TYPE}, {"message", "Well done this week!"}});
  engine.RunFrames(1);
  ASSERT_NE(alerts->_alertBox, nullptr);
  EXPECT_TRUE(alerts->_alertBox->IsShown());
  EXPECT_NE(alerts->_alertBox->alertText->text.find("</Size>\nWell done this week!"), std::string::npos);

  account->needUpdateCallback("https://apps.example.org/orvel");
  engine.RunFrames(1);
  EXPECT_TRUE(alerts->updateDialogue->activeSelf());
  EXPECT_EQ(alerts->appStoreLink, "https://apps.example.org/orvel");
}

TEST_F(ShellLinkTest, LocationAndSyncedChoicesComeFromTheirOwners) {
  // The location check is a static function shared by all tests, so it is saved and put back. The
  // check in between is an EXPECT, which lets the test go on to the restoring line even when it
  // fails.
  const auto saved = NetworkManager::locationServiceEnabled;
  NetworkManager::locationServiceEnabled = [] { return false; };
  EXPECT_FALSE(ShellLink::instance().IsLocationOn());
  NetworkManager::locationServiceEnabled = saved;
  EXPECT_TRUE(ShellLink::instance().IsLocationOn());

  PlayerPrefs::ReplaceMap({{"selectedSky", "2"}});
  // The preference is stored as the text "2" and comes back as the number 2. selectedGround is
  // absent from the map, so the fallback 0 is returned.
  EXPECT_EQ(ShellLink::instance().GetSyncedInt("selectedSky", 0), 2);
  EXPECT_EQ(ShellLink::instance().GetSyncedInt("selectedGround", 0), 0);
}

}  // namespace
}  // namespace OrvelConnect::testing
