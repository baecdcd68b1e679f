/*
 * Checks which scene the play functions ask for as sensors connect, positions are set and
 * positions grow old, and how extra players are removed. The fixture brings the device manager
 * into each state, and Request records the navigation's pending change before letting it finish.
 * Later steps build on earlier ones, so their order matters.
 */
#include "screens/setup/UIFuncs.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "SetupFixture.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace OrvelConnect::testing {
namespace {

class UIFuncsTest : public SetupTest {
 protected:
  // What the gate asked the navigation for, the request finished afterwards.
  std::pair<std::string, bool> Request(const std::function<void()>& play) {
    play();
    // Read before Settle, while the change is still pending. An empty name stands for no
    // transition, so a call that asks for nothing cannot pass for a scene left over from before.
    std::pair<std::string, bool> asked{navigation->isTransitioning ? navigation->destinationScene : "",
                                       navigation->shouldReplace};
    // Finishing the change leaves the navigation idle for the next request.
    Settle();
    return asked;
  }
};

TEST_F(UIFuncsTest, TheGateSendsEachStateToItsScreen) {
  struct Case {
    const char* state;
    std::function<void()> arrange;
    const char* scene;
    bool replace;
  };
  // Each row builds on the one before.
  const std::array<Case, 5> cases{{
      {"not connected", [] {}, "2DevicesScene", false},
      {"connected, no positions", [this] { ConnectPlayers(); }, "3PositionsScene", false},
      {"ready and fresh", [this] { SetPositions(0); }, "GameScene", true},
      {"ready, set 601 s ago", [this] { engine.Advance(601.0, 0.25); }, "3PositionsScene", false},
      {"set again", [this] { SetPositions(0); }, "GameScene", true},
  }};
  for (const Case& c : cases) {
    c.arrange();
    // Capture starts after arrange, so the message checked below comes from the play call and not
    // from the setup.
    engine::LogCapture log;
    EXPECT_EQ(std::make_pair(std::string(c.scene), c.replace), Request([] { UIFuncs::TryPlay(); }))
        << c.state;
    // TryPlay was called, yet the single player message is logged: with one player it takes that
    // path.
    EXPECT_TRUE(log.Contains("UIFunc TryPlaySinglePlayer()")) << c.state;
  }
}

TEST_F(UIFuncsTest, MultiplayerRequestsOpenTheChoiceFirst) {
  // The player must be added before ConnectPlayers, which creates two sensors for each player
  // present at that time.
  manager->AddPlayer();
  ConnectPlayers();
  SetPositions(0);
  SetPositions(1);
  ASSERT_TRUE(manager->ArePairsReady());
  // All ready, but the choice screen is not loaded: it opens on top and nothing else happens.
  EXPECT_EQ(std::make_pair(std::string("4MultiPlayerScene"), false), Request([] { UIFuncs::TryPlay(); }));
  // Request has already settled, so the scene it asked for is loaded by now.
  EXPECT_TRUE(engine::SceneManager::IsLoaded("4MultiPlayerScene"));
  // Loaded now: the gate decides.
  EXPECT_EQ(std::make_pair(std::string("GameScene"), true), Request([] { UIFuncs::TryPlayMultiPlayer(); }));
}

TEST_F(UIFuncsTest, MakeSinglePlayerRemovesFromTheLast) {
  manager->AddPlayer();
  manager->AddPlayer();
  ASSERT_EQ(3, manager->NumberOfPlayers());
  UIFuncs::MakeSinglePlayer();
  ASSERT_EQ(1, manager->NumberOfPlayers());
  EXPECT_EQ("Player1", manager->DevicePairs()[0]->PlayerName());
  // With one player left, a further call must change nothing.
  UIFuncs::MakeSinglePlayer();
  EXPECT_EQ(1, manager->NumberOfPlayers());
}

}  // namespace
}  // namespace OrvelConnect::testing
