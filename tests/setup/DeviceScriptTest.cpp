#include "screens/setup/DeviceScript.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "data/GameManager.h"
#include "engine/ui/UiDriver.h"
#include "screens/setup/DevicePairUiScript.h"
#include "screens/setup/DeviceUIScript.h"

namespace OrvelConnect::testing {
namespace {

class DeviceScriptTest : public SetupTest {
 protected:
  void SetUp() override {
    // The rows follow the test's requests only.
    manager->setAutoConnect(false);
  }

  // Returns null after recording the failure, because ASSERT cannot be used in a function with a
  // result. Tests that go on to use the screen rely on it being there.
  DeviceScript* OpenScreen() {
    Open("2DevicesScene", true);
    auto* screen = engine::GameObject::Find("DevicesScreen");
    EXPECT_NE(screen, nullptr);
    return screen ? screen->GetComponent<DeviceScript>() : nullptr;
  }

  // What the list shows, top to bottom: "Player1[orvelSimA orvelSimB]" for a player row with its
  // devices, "free[orvelSimC]" for the panel of the devices of no player; anything else in the
  // list by its name.
  static std::vector<std::string> Listed(const DeviceScript& screen) {
    std::vector<std::string> rows;
    auto group = [](std::string name, const engine::GameObject* devices) {
      name += "[";
      for (engine::GameObject* device : devices->children())
        if (!device->isDestroyPending())
          name += (name.back() == '[' ? "" : " ") + device->GetComponent<DeviceUIScript>()->device()->Name();
      return name + "]";
    };
    for (engine::GameObject* child : screen.DevicesContainer->children()) {
      if (child->isDestroyPending() || !child->activeSelf()) continue;
      if (auto* pair = child->GetComponent<DevicePairUiScript>())
        rows.push_back(group(pair->Pair()->PlayerName(), pair->DevicesContainer));
      else if (child == screen.unassignedGroup)
        rows.push_back(group("free", screen.unassignedDevices));
      else
        rows.push_back(child->name);
    }
    return rows;
  }

  static float PairRowWidth(const DeviceScript& screen, int index) {
    return screen.shownPairs.at(index)->RowRect()->rect.width;
  }

  // Searches the manager's devices and not the rows, so it also works while no screen is open. It
  // gives null for an unknown name, and callers that dereference the result must have added the
  // device before.
  std::shared_ptr<Device> Listed(const std::string& name) const {
    for (const auto& device : manager->Devices())
      if (device->Name() == name) return device;
    return nullptr;
  }

  void ExpectPanelsApart(int players, const std::vector<const char*>& joined, std::size_t freeSensors);

  // shownDevices also holds the devices inside player rows, so a sensor is found here whether or
  // not it is connected.
  static DeviceUIScript* RowOf(const DeviceScript& screen, const std::string& name) {
    for (DeviceUIScript* row : screen.shownDevices)
      if (row->device()->Name() == name) return row;
    return nullptr;
  }
};

TEST_F(DeviceScriptTest, RowsFollowSensorsFoundJoinedAndDropped) {
  DeviceScript* screen = OpenScreen();
  ASSERT_NE(screen, nullptr);
  using Rows = std::vector<std::string>;
  struct Step {
    const char* what;
    std::function<void()> act;
    Rows rows;
    float pairWidth;
    // The player's panel says how to get a sensor while it has none.
    bool hint = false;
  };
  const std::array<Step, 7> steps{{
      {"opened", [] {}, {"Player1[]"}, 0, true},
      {"two found",
       [&] {
         manager->AddSimulatedDevice("orvelSimA");
         manager->AddSimulatedDevice("orvelSimB");
       },
       {"Player1[]", "free[orvelSimA orvelSimB]"},
       0,
       true},
      {"B joins",
       [&] { manager->ConnectToDevice(Listed("orvelSimB")); },
       {"Player1[orvelSimB]", "free[orvelSimA]"},
       275},
      {"A joins",
       [&] { manager->ConnectToDevice(Listed("orvelSimA")); },
       {"Player1[orvelSimB orvelSimA]"},
       550},
      {"B disconnected",
       [&] { manager->DisconnectDevice(*Listed("orvelSimB")); },
       {"Player1[orvelSimA]", "free[orvelSimB]"},
       275},
      {"B dropped",
       [&] { manager->ErrorDisconnectDevice(*Listed("orvelSimB")); },
       {"Player1[orvelSimA]"},
       275},
      {"A disconnected",
       [&] { manager->DisconnectDevice(*Listed("orvelSimA")); },
       {"Player1[]", "free[orvelSimA]"},
       0,
       true},
  }};
  for (const Step& step : steps) {
    step.act();
    engine.RunFrames(2);
    EXPECT_EQ(step.rows, Listed(*screen)) << step.what;
    EXPECT_EQ(step.pairWidth, PairRowWidth(*screen, 0)) << step.what;
    EXPECT_EQ(step.hint, screen->shownPairs.at(0)->emptyHint->activeInHierarchy()) << step.what;
    EXPECT_FALSE(screen->deviceListChanged) << step.what;
  }
  // The pair lost its first device and keeps the second: one device, one width.
  ASSERT_EQ(nullptr, manager->GetDevicePair(0).Device2());
  EXPECT_EQ(1u, screen->shownDevices.size());
}

// Two players and sensors of no player: every row stays inside the list's card and no two
// overlap; the players stand side by side, the free sensors in their own panel below, wholly
// apart from the players' panels (also with one player, whose panel is as wide as two sensors).
// Six sensors found, `joined` of them taken by the players: every panel inside the list, apart
// from the others, and each sensor's tile inside its own panel only.
void DeviceScriptTest::ExpectPanelsApart(int players, const std::vector<const char*>& joined,
                                         std::size_t freeSensors) {
  while (manager->DevicePairs().size() < static_cast<std::size_t>(players)) manager->AddPlayer();
  DeviceScript* screen = OpenScreen();
  ASSERT_NE(screen, nullptr);
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC", "orvelSimD", "orvelSimE", "orvelSimF"})
    manager->AddSimulatedDevice(name);
  for (const char* name : joined) manager->ConnectToDevice(Listed(name));
  engine.RunFrames(2);
  const engine::Rect list = engine::RectTransform::Of(screen->DevicesContainer)->WorldRect();
  // Each panel as drawn, with the sensor tiles that belong in it.
  struct Panel {
    engine::Rect rect;
    std::vector<engine::GameObject*> sensors;
  };
  std::vector<Panel> panels;
  for (DevicePairUiScript* pair : screen->shownPairs)
    panels.push_back({engine::RectTransform::Of(pair->gameObject()->FindChild("Panel"))->WorldRect(),
                      pair->DevicesContainer->children()});
  ASSERT_TRUE(screen->unassignedGroup->activeSelf());
  panels.push_back({engine::RectTransform::Of(screen->unassignedGroup->FindChild("Panel"))->WorldRect(),
                    screen->unassignedDevices->children()});
  EXPECT_EQ(panels.back().sensors.size(), freeSensors);
  auto inside = [](const engine::Rect& r, const engine::Rect& in) {
    return r.x >= in.x && r.y >= in.y && r.xMax() <= in.xMax() && r.yMax() <= in.yMax();
  };
  auto overlap = [](const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
  };
  for (std::size_t i = 0; i < panels.size(); ++i) {
    EXPECT_TRUE(inside(panels[i].rect, list)) << "panel " << i;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(overlap(panels[i].rect, panels[j].rect)) << i << "/" << j;
    for (engine::GameObject* sensor : panels[i].sensors) {
      const engine::Rect tile = engine::RectTransform::Of(sensor->FindChild("Tile"))->WorldRect();
      for (std::size_t j = 0; j < panels.size(); ++j)
        EXPECT_EQ(inside(tile, panels[j].rect), i == j) << sensor->name << " in panel " << i << " vs " << j;
    }
  }
  // The players side by side, the free sensors' panel below them.
  EXPECT_GE(panels.back().rect.y, panels.front().rect.yMax());
  if (panels.size() == 3) {
    EXPECT_EQ(panels[0].rect.y, panels[1].rect.y);
  }
}

TEST_F(DeviceScriptTest, OnePlayersPanelHoldsOnlyItsSensors) { ExpectPanelsApart(1, {"orvelSimA"}, 5); }

TEST_F(DeviceScriptTest, TwoPlayersPanelsHoldOnlyTheirSensors) {
  ExpectPanelsApart(2, {"orvelSimA", "orvelSimB", "orvelSimC"}, 3);
}

TEST_F(DeviceScriptTest, APairWithOneDeviceIsOneDeviceWide) {
  // The pair moves a remaining second device up, so one device is always its first.
  DevicePair pair(nullptr, "Player9");
  auto first = ConnectedSensor("A");
  auto second = ConnectedSensor("B");
  pair.AddDeviceToPair(first);
  pair.AddDeviceToPair(second);
  // Taking out the first device is the harder case, since the second has to move up into its
  // place.
  pair.RemoveDeviceFromPair(*first);
  ASSERT_EQ(second, pair.Device1());
  ASSERT_EQ(nullptr, pair.Device2());

  // The rows are built under a bare object without the screen, so the widths below come from the
  // pair's row alone.
  engine::GameObject* list = engine::GameObject::Create("List");
  list->AddComponent<engine::RectTransform>();
  DevicePairUiScript* row = DevicePairUiScript::Build(list);
  DeviceUIScript* deviceRow = DeviceUIScript::Build(list);
  deviceRow->SetOrvelDevice(second);
  row->SetPair(&pair);
  EXPECT_EQ("Player9", row->pairName->text->text);  // no phrase: the key itself
  row->AddDeviceUIToPairUI(deviceRow);
  EXPECT_EQ(row->DevicesContainer, deviceRow->gameObject()->parent());
  EXPECT_EQ(275, row->RowRect()->rect.width);
  pair.RemoveDeviceFromPair(*second);
  // The pair was changed behind the row's back, so the row keeps its old width until it is told to
  // measure again.
  row->ResizeUI();
  EXPECT_EQ(0, row->RowRect()->rect.width);
}

TEST_F(DeviceScriptTest, PlayersAreListedFirstInTheirOrder) {
  manager->AddPlayer();
  DeviceScript* screen = OpenScreen();
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC", "orvelSimD", "orvelSimE"})
    manager->AddSimulatedDevice(name);
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC"}) manager->ConnectToDevice(Listed(name));
  engine.RunFrames(2);
  EXPECT_EQ((std::vector<std::string>{"Player1[orvelSimA orvelSimB]", "Player2[orvelSimC]",
                                      "free[orvelSimD orvelSimE]"}),
            Listed(*screen));
  // The last player leaves: its row goes, its device is listed below the players.
  manager->RemovePlayer(1);
  engine.RunFrames(2);
  EXPECT_EQ(1u, screen->shownPairs.size());
  EXPECT_EQ(std::string("Player1[orvelSimA orvelSimB]"), Listed(*screen).front());
  // Removed and added again between two frames: the new player's row stands for the new pair.
  manager->AddPlayer();
  manager->RemovePlayer(1);
  manager->AddPlayer();
  manager->ConnectToDevice(Listed("orvelSimE"));
  engine.RunFrames(2);
  ASSERT_EQ(2u, screen->shownPairs.size());
  EXPECT_EQ(&manager->GetDevicePair(1), screen->shownPairs[1]->Pair());
  EXPECT_EQ(std::string("Player2[orvelSimE]"), Listed(*screen)[1]);
}

TEST_F(DeviceScriptTest, ARowShowsItsDeviceAndTogglesTheConnection) {
  DeviceScript* screen = OpenScreen();
  for (const char* name : {"orvelSimA", "orvelSimB", "orvelSimC"}) manager->AddSimulatedDevice(name);
  engine.RunFrames(4);
  DeviceUIScript* row = RowOf(*screen, "orvelSimA");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ("Sensor orvelSimA", row->nameText->text->text);
  EXPECT_FALSE(row->ConnectedElements->activeSelf());
  EXPECT_EQ("connect-btn", row->connectButtonText->key);
  EXPECT_EQ(row->ConnectButtonSprite, row->ButtonImage->sprite);

  // The click acts at once: the connection and the connected elements are checked before another
  // frame runs. The button's label and picture are checked only after the frames below.
  ASSERT_TRUE(engine::UiDriver::Click(row->ConnectButton->gameObject()));
  EXPECT_TRUE(Listed("orvelSimA")->IsConnected());
  EXPECT_TRUE(row->ConnectedElements->activeSelf());
  manager->ConnectToDevice(Listed("orvelSimB"));
  // Within three frames every row has caught up.
  engine.RunFrames(3);
  // Looked up again because the list has changed since, and the earlier pointer may belong to a
  // row that was replaced.
  row = RowOf(*screen, "orvelSimA");
  EXPECT_EQ("disconnect-btn", row->connectButtonText->key);
  EXPECT_EQ(row->DisconnectButtonSprite, row->ButtonImage->sprite);
  EXPECT_EQ("Battery " + std::to_string(Listed("orvelSimA")->BatteryPercentage()) + "%",
            row->batteryLevelText->text->text);
  // Two sensors for one player: a third cannot be connected, the connected can be let go.
  EXPECT_TRUE(row->ConnectButton->interactable);
  // The only player already has two sensors, so C has nowhere to go. Letting A go further down
  // frees a place, and the button can be pressed again.
  EXPECT_FALSE(RowOf(*screen, "orvelSimC")->ConnectButton->interactable);

  ASSERT_TRUE(engine::UiDriver::Click(row->ConnectButton->gameObject()));
  EXPECT_FALSE(Listed("orvelSimA")->IsConnected());
  EXPECT_FALSE(row->ConnectedElements->activeSelf());
  engine.RunFrames(3);
  EXPECT_TRUE(RowOf(*screen, "orvelSimC")->ConnectButton->interactable);
  EXPECT_EQ("connect-btn", RowOf(*screen, "orvelSimA")->connectButtonText->key);
}

TEST_F(DeviceScriptTest, PlayIsShownOnlyAfterADifficultyAndPressableOnlyWhenConnected) {
  struct Case {
    const char* difficulty;
    bool shown;
  };
  for (const Case c : std::array<Case, 2>{{{"", false}, {"easy", true}}}) {
    auto* round =
        engine::GameObject::Create(std::string("Round-") + c.difficulty)->AddComponent<GameManager>();
    engine.RunFrames(1);
    ASSERT_EQ(round, GameManager::instance);
    round->difficulty = c.difficulty;
    DeviceScript* screen = OpenScreen();
    EXPECT_EQ(c.shown, screen->playbutton->gameObject()->activeInHierarchy()) << c.difficulty;
    EXPECT_FALSE(screen->playbutton->interactable) << c.difficulty;
    // Still searching: the scan button says so.
    EXPECT_EQ(DeviceScript::SEARCHING_KEY, screen->refreshLabel->key);
    screen->BackToMenu();
    Settle();
    engine::GameObject::Destroy(round->gameObject());
    engine.RunFrames(1);
  }
  auto* round = engine::GameObject::Create("Round")->AddComponent<GameManager>();
  engine.RunFrames(1);
  round->difficulty = "hard";
  ConnectPlayers();
  DeviceScript* screen = OpenScreen();
  EXPECT_TRUE(screen->playbutton->interactable);
  // Every sensor is in: pressing the scan button would look again, and it says so.
  EXPECT_EQ(DeviceScript::SEARCH_AGAIN_KEY, screen->refreshLabel->key);
  // Play goes through the gate: positions are not set yet.
  ASSERT_TRUE(engine::UiDriver::Click(screen->playbutton->gameObject()));
  EXPECT_EQ("3PositionsScene", navigation->destinationScene);
}

TEST_F(DeviceScriptTest, TheNoDeviceAlertComesAfterTenSecondsAndAgainAfterOk) {
  DeviceScript* screen = OpenScreen();
  AlertBox* box = AlertBoxManager::Instance->_alertBox;
  ASSERT_NE(box, nullptr);
  const std::string phrase = TranslationManager::instance->Translate("device-turn-on-alert");
  // An empty phrase would make the comparison below pass against an empty box.
  ASSERT_FALSE(phrase.empty());
  for (int round = 0; round < 2; ++round) {
    // Nine seconds are too few and 10.5 are enough. The second round starts from the same nine,
    // which shows that OK sets the count back to zero.
    engine.Advance(9.0);
    EXPECT_FALSE(box->IsShown()) << round;
    engine.Advance(1.5);
    ASSERT_TRUE(box->IsShown()) << round;
    EXPECT_EQ(phrase, box->alertText->text);
    EXPECT_FALSE(screen->noDeviceYet);
    // OK re-arms it while no device is listed.
    ASSERT_TRUE(engine::UiDriver::Click(box->okButton->gameObject()));
    EXPECT_TRUE(screen->noDeviceYet);
    EXPECT_EQ(0.0f, screen->noDeviceYetTimer);
  }
  // A listed device disarms it for good.
  manager->AddSimulatedDevice("orvelSimA");
  engine.RunFrames(2);
  EXPECT_FALSE(screen->noDeviceYet);
  manager->ErrorDisconnectDevice(*Listed("orvelSimA"));
  // Longer than the ten-second wait, so the alert would have come by now if losing the only device
  // had armed it again.
  engine.Advance(12.0);
  EXPECT_FALSE(box->IsShown());
}

TEST_F(DeviceScriptTest, AClosedScreenIsNeverReachedByTheListCallback) {
  DeviceScript* screen = OpenScreen();
  ASSERT_NE(screen, nullptr);
  screen->BackToMenu();
  Settle();
  ASSERT_EQ(nullptr, engine::GameObject::Find("DevicesScreen"));
  // The manager still holds the closed screen's callback and calls it: nothing is reached.
  manager->AddSimulatedDevice("orvelSimA");
  manager->ConnectToDevice(Listed("orvelSimA"));
  engine.RunFrames(2);
  // The next screen's registration takes over.
  DeviceScript* next = OpenScreen();
  ASSERT_NE(next, nullptr);
  manager->AddSimulatedDevice("orvelSimB");
  engine.RunFrames(2);
  EXPECT_EQ((std::vector<std::string>{"Player1[orvelSimA]", "free[orvelSimB]"}), Listed(*next));
}

TEST_F(DeviceScriptTest, TheAutoConnectSwitchShowsTheManagerAndRestartsTheScan) {
  // Undoes the fixture's setting before the screen opens, so that the switch has something to show
  // as on.
  manager->setAutoConnect(true);
  DeviceScript* screen = OpenScreen();
  EXPECT_TRUE(screen->autoConnectToggle->isOn());
  engine.RunFrames(2);
  // The flag has to be down first; otherwise the checks after the clicks could not tell who raised
  // it.
  ASSERT_FALSE(screen->deviceListChanged);
  const int clicks = audio->PlayCount("click");
  ASSERT_TRUE(engine::UiDriver::Click(screen->autoConnectToggle->gameObject()));
  EXPECT_FALSE(screen->autoConnectToggle->isOn());
  // Switching off leaves the manager's choice as it is and the list alone.
  EXPECT_TRUE(manager->ShouldAutoConnect());
  EXPECT_FALSE(screen->deviceListChanged);
  engine.RunFrames(1);
  ASSERT_TRUE(engine::UiDriver::Click(screen->autoConnectToggle->gameObject()));
  // Only switching on marks the list for rebuilding. Both clicks make a sound, though, which is
  // why the count below grows by two.
  EXPECT_TRUE(screen->deviceListChanged);
  engine.RunFrames(1);
  EXPECT_EQ(clicks + 2, audio->PlayCount("click"));
}

}  // namespace
}  // namespace OrvelConnect::testing
