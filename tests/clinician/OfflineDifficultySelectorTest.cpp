/*
 * Tests the screen a clinician gets by signing in as "offline": where its buttons lead, what quit
 * and logout do there, and how the hub behaves in that mode. Each test starts from an
 * OfflineStory, which signs in and finds the OfflineDifficultySelector, and asserts `ready` before
 * it goes on, since `selector` may be null otherwise. The buttons open scenes on top of the
 * offline screen, which stays loaded. Offline mode lasts until the logout question is answered
 * with yes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClinicianStory.h"
#include "engine/App.h"
#include "screens/clinician/OfflineDifficultySelector.h"
#include "shell/SoundClips.h"

namespace OrvelConnect {
namespace {

using testing::ClinicianStory;
using S = PrscUIController::States;

class OfflineStory : public ClinicianStory {
 public:
  // The steps cannot be asserted here, since a gtest ASSERT returns from its function and is not
  // allowed in a constructor; their outcome is kept in `ready` instead. The scene is awaited only
  // if the sign-in was started.
  OfflineStory() {
    ready = SignInThroughScreen("offline", "") && UntilScene(TransitionManager::OFFLINE_DIFFICULTY_SCENE);
    engine::GameObject* screen = engine::GameObject::Find("OfflineDifficultyScreen");
    selector = screen ? screen->GetComponent<OfflineDifficultySelector>() : nullptr;
    ready = ready && selector;
  }
  bool ready = false;
  OfflineDifficultySelector* selector = nullptr;
};

TEST(OfflineDifficultySelectorTest, EachButtonOpensItsScreenOnTopOfTheOfflineScreen) {
  OfflineStory story;
  ASSERT_TRUE(story.ready);
  struct Case {
    const char* button;
    std::string_view scene;
  };
  // Without connected sensors every play button leads to the devices screen first.
  const Case cases[] = {{"EasyButton", TransitionManager::DEVICES_SCENE},
                        {"MediumButton", TransitionManager::DEVICES_SCENE},
                        {"HardButton", TransitionManager::DEVICES_SCENE},
                        {"DevicesButton", TransitionManager::DEVICES_SCENE},
                        {"PositionsButton", TransitionManager::POSITIONS_SCENE}};
  for (const Case& c : cases) {
    // The sounds of the round before are dropped, so that the count below belongs to this click.
    story.audio->Clear();
    ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find(c.button))) << c.button;
    story.engine.Advance(1.0);
    EXPECT_TRUE(engine::SceneManager::IsLoaded(c.scene)) << c.button;
    EXPECT_TRUE(engine::SceneManager::IsLoaded(TransitionManager::OFFLINE_DIFFICULTY_SCENE)) << c.button;
    EXPECT_GE(story.audio->PlayCount(SoundClips::Click()->name), 1) << c.button;
    story.navigation->RemoveAddition(std::string(c.scene));
    story.engine.Advance(1.0);
    // Asserted and not just expected: four cases lead to the same scene, and one left loaded would
    // let the next case's check pass without its button doing anything.
    ASSERT_FALSE(engine::SceneManager::IsLoaded(c.scene)) << c.button;
  }
}

TEST(OfflineDifficultySelectorTest, TheHubAskedForWhileOfflineIsTheOfflineScreen) {
  OfflineStory story;
  ASSERT_TRUE(story.ready);
  // Asks for the hub by name; while offline mode is on, the navigation ends at the offline screen
  // instead.
  story.navigation->NavigateReplace(std::string(TransitionManager::PRESCRIPTION_SCENE));
  story.engine.Advance(1.0);
  EXPECT_EQ(TransitionManager::OFFLINE_DIFFICULTY_SCENE, ClinicianStory::ActiveScene());
  EXPECT_EQ(nullptr, ClinicianStory::Hub());

  // Loaded by hand, the hub shows the offline prescription's view with logout and no back.
  engine::SceneManager::LoadSceneAsync(TransitionManager::PRESCRIPTION_SCENE);
  story.engine.RunFrames(3);
  PrscUIController* hub = ClinicianStory::Hub();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(S::PRSC_VIEW, hub->state);
  EXPECT_EQ("(Offline)", hub->nameTxt->text);
  EXPECT_FALSE(ClinicianStory::Shown(hub->backBtn));
  EXPECT_TRUE(ClinicianStory::Shown(hub->logoutBtn));
  // The back button is hidden, but its handler still answers and asks about logout here.
  hub->OnBackBtn();
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("logout-alert"), ClinicianStory::SharedAlertText());
}

TEST(OfflineDifficultySelectorTest, QuitOnTheDesktopOnlyExplainsTheDevicesOwnControls) {
  OfflineStory story;
  ASSERT_TRUE(story.ready);
  EXPECT_FALSE(story.selector->androidExitBtn->activeSelf());
  // Unlike the login screen's quit, which asks first, this one only explains: no quit is requested
  // even once the alert is answered.
  story.selector->OnQuit();
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("hardware-btn-exit-alert"), ClinicianStory::SharedAlertText());
  EXPECT_TRUE(story.AnswerAlert("ok"));
  story.engine.RunFrames(1);
  EXPECT_FALSE(engine::App::quitRequested());
}

TEST(OfflineDifficultySelectorTest, LogoutAnsweredYesLeavesOfflineModeForAFreshLoginScreen) {
  OfflineStory story;
  ASSERT_TRUE(story.ready);
  // No keeps the screen.
  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("LogoutButton")));
  story.engine.RunFrames(1);
  EXPECT_EQ(ClinicianStory::Phrase("logout-alert"), ClinicianStory::SharedAlertText());
  ASSERT_TRUE(story.AnswerAlert("no"));
  story.engine.Advance(1.0);
  EXPECT_EQ(TransitionManager::OFFLINE_DIFFICULTY_SCENE, ClinicianStory::ActiveScene());
  EXPECT_TRUE(story.account->offlineMode);

  ASSERT_TRUE(engine::UiDriver::Click(engine::GameObject::Find("LogoutButton")));
  story.engine.RunFrames(1);
  ASSERT_TRUE(story.AnswerAlert("yes"));
  // Offline mode and the held prescription are dropped as soon as yes is answered, before time is
  // advanced for the scene change.
  EXPECT_FALSE(story.account->offlineMode);
  EXPECT_FALSE(story.account->mPrescription.has_value());
  story.engine.Advance(1.0);
  EXPECT_EQ(TransitionManager::LOGIN_SCENE, ClinicianStory::ActiveScene());
  LoginScript* login = ClinicianStory::Login();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ("", login->emailInput->text());

  // The next sign-in starts from a cleared account.
  ASSERT_TRUE(story.SignInThroughScreen(testing::CLINICIAN_EMAIL, testing::CLINICIAN_PASSWORD));
  ASSERT_TRUE(story.UntilScene(TransitionManager::PRESCRIPTION_SCENE));
  EXPECT_FALSE(story.account->offlineMode);
}

}  // namespace
}  // namespace OrvelConnect
