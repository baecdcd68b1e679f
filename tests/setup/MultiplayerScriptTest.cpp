/*
 * Checks the choice between one and two players and the buttons of the settings menu by clicking
 * them and reading where navigation is headed. Players are added to the manager before the choice
 * opens, so each click has a known number to correct. A click only requests the new scene; Settle
 * lets the change finish before the next case begins.
 */
#include "screens/setup/MultiplayerScript.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "SetupFixture.h"
#include "engine/Log.h"
#include "engine/ui/UiDriver.h"
#include "screens/setup/SettingsScript.h"

namespace OrvelConnect::testing {
namespace {

using engine::UiDriver;

class MultiplayerScriptTest : public SetupTest {
 protected:
  MultiplayerScript* OpenChoice() {
    Open("4MultiPlayerScene", true);
    auto* screen = engine::GameObject::Find("MultiplayerScreen");
    EXPECT_NE(screen, nullptr);
    return screen ? screen->GetComponent<MultiplayerScript>() : nullptr;
  }
};

TEST_F(MultiplayerScriptTest, OnePlayerRemovesTheOthersAndGoesOn) {
  manager->AddPlayer();
  manager->AddPlayer();
  OpenChoice();
  engine::LogCapture log;
  ASSERT_TRUE(UiDriver::Click(engine::GameObject::Find("OnePlayerButton")));
  EXPECT_EQ(1, manager->NumberOfPlayers());
  EXPECT_EQ("Player1", manager->DevicePairs()[0]->PlayerName());
  EXPECT_TRUE(log.Contains("UIFunc TryPlaySinglePlayer()"));
  EXPECT_EQ("2DevicesScene", navigation->destinationScene);
  engine.RunFrames(1);
  EXPECT_EQ(1, audio->PlayCount("click"));
}

// Starting from two players is the case that matters: adding one without looking would give three.
// The first case already leaves two behind, so the loop adds none for the second.
TEST_F(MultiplayerScriptTest, TwoPlayersAddsOnlyTheMissingPlayer) {
  struct Case {
    int before;
  };
  for (const Case c : std::array<Case, 2>{{{1}, {2}}}) {
    while (manager->NumberOfPlayers() < c.before) manager->AddPlayer();
    OpenChoice();
    ASSERT_TRUE(UiDriver::Click(engine::GameObject::Find("TwoPlayersButton")));
    EXPECT_EQ(2, manager->NumberOfPlayers()) << c.before;
    // The choice is loaded, so the gate decides: nobody is connected.
    EXPECT_EQ("2DevicesScene", navigation->destinationScene) << c.before;
    Settle();
  }
}

TEST_F(MultiplayerScriptTest, BackAndTheSettingsMenuReplaceTheScene) {
  Open("1PrescriptionsScene");
  auto* settings = SettingsScript::Build();
  engine.RunFrames(1);
  struct Case {
    const char* button;
    const char* scene;
  };
  const std::array<Case, 4> cases{{{"DevicesButton", "2DevicesScene"},
                                   {"PositionsButton", "3PositionsScene"},
                                   {"PlayersButton", "4MultiPlayerScene"},
                                   {"BackButton", "1PrescriptionsScene"}}};
  for (const Case& c : cases) {
    // Clears the counts so that a sound from an earlier button is not charged to this one.
    audio->Clear();
    ASSERT_TRUE(UiDriver::Click(settings->gameObject()->FindChild(c.button))) << c.button;
    EXPECT_EQ(c.scene, navigation->destinationScene);
    EXPECT_TRUE(navigation->shouldReplace);
    // Plain navigation: no click of its own.
    engine.RunFrames(1);
    EXPECT_EQ(0, audio->PlayCount("click")) << c.button;
    Settle();
    // Exactly one loaded scene shows that the old one was replaced and not covered.
    EXPECT_EQ(std::vector<std::string>{c.scene}, LoadedScenes());
    // The menu went with the scene it was in; the next one is made in the new scene.
    settings = SettingsScript::Build();
    engine.RunFrames(1);
  }
  OpenChoice();
  // Searched from the screen, by path, because the settings menu built above has a BackButton too.
  ASSERT_TRUE(UiDriver::Click(engine::GameObject::Find("MultiplayerScreen")->FindChild("Card/BackButton")));
  EXPECT_EQ("1PrescriptionsScene", navigation->destinationScene);
  EXPECT_TRUE(navigation->shouldReplace);
}

}  // namespace
}  // namespace OrvelConnect::testing
