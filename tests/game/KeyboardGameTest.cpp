// The game and its menu by keyboard alone: Tab visits every control once in reading order and
// Shift+Tab the other way, Enter presses the focused one, and Escape pauses, carries on and goes
// back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "engine/SceneManager.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Selectable.h"
#include "game/GameMenuScene.h"
#include "game/GameScene.h"
#include "game/MenuController.h"

namespace game_testing {
namespace {

using engine::EventSystem;
using engine::KeyCode;
using Names = std::vector<std::string>;

class KeyboardGameTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    EventSystem::Reset();
  }
  // Tabs round from no focus and back with Shift+Tab; answers the names visited.
  Names TabRound() {
    EventSystem::Select(nullptr);
    const std::vector<engine::Selectable*> order = EventSystem::FocusOrder();
    Names forth, back, expectedBack;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EventSystem::KeyDown(KeyCode::Tab);
      forth.push_back(EventSystem::selected()->gameObject()->name);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      EventSystem::KeyDown(KeyCode::Tab, true);
      back.push_back(EventSystem::selected()->gameObject()->name);
    }
    // From the last, Shift+Tab goes to the one before it, round to the last again.
    for (std::size_t i = 1; i <= order.size(); ++i)
      expectedBack.push_back(order[(order.size() - 1 - i + order.size()) % order.size()]->gameObject()->name);
    EXPECT_EQ(back, expectedBack);
    Names inOrder;
    for (const engine::Selectable* s : order) inOrder.push_back(s->gameObject()->name);
    EXPECT_EQ(forth, inOrder);
    EXPECT_EQ(std::set<std::string>(forth.begin(), forth.end()).size(), forth.size());
    EventSystem::Select(nullptr);
    return forth;
  }
  bool TabTo(const std::string& name) {
    EventSystem::Select(nullptr);
    for (std::size_t i = 0, n = EventSystem::FocusOrder().size(); i < n; ++i) {
      EventSystem::KeyDown(KeyCode::Tab);
      if (EventSystem::selected()->gameObject()->name == name) return true;
    }
    return false;
  }
};

TEST_F(KeyboardGameTest, TheMenuItsOptionsAndTheWayBackByKeys) {
  GameMenuScene::Register();
  engine::SceneManager::LoadSceneAsync(GameMenuScene::NAME);
  engine.RunFrames(2);
  auto* menu = engine::GameObject::Find("MenuController")->GetComponent<MenuController>();
  EXPECT_EQ(TabRound(), (Names{"BackToHubButton", "StartButton", "OptionsButton"}));
  ASSERT_TRUE(TabTo("OptionsButton"));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Return));
  engine.Advance(0.3);
  ASSERT_TRUE(menu->OptionsMenu->activeSelf());
  const Names options = TabRound();
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options.front(), "BackToMainButton");
  // Enter on the next-avatar arrow changes the avatar, as a click does.
  ASSERT_TRUE(TabTo("NextCharBtn"));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Return));
  EXPECT_EQ(links.synced["selectedAvatar"], 1);
  engine.Advance(0.3);
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Escape));
  engine.Advance(0.3);
  EXPECT_TRUE(menu->MainMenu->activeSelf());
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Escape));
  EXPECT_EQ(links.replaced, std::vector<std::string>{"1PrescriptionsScene"});
}

TEST_F(KeyboardGameTest, EscapePausesTheRoundAndCarriesOn) {
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  // The controls come with the round, after the count-down.
  engine.Advance(6);
  EXPECT_EQ(TabRound(), (Names{"PositionsButton", "SoundButton", "PauseButton", "NoPositionsButton"}));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Escape));
  engine.RunFrames(2);
  EXPECT_EQ(links.pauses, 1);
  EXPECT_EQ(TabRound(), (Names{"ResumeButton", "PausePositionsButton", "CustomiseButton", "MenuButton"}));
  EXPECT_TRUE(EventSystem::KeyDown(KeyCode::Escape));
  engine.RunFrames(2);
  EXPECT_EQ(links.resumes, 1);
  EXPECT_FALSE(UserInputManager::isPaused);
}

}  // namespace
}  // namespace game_testing
