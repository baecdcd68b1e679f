/*
 * Drives the transition manager through replacing, adding and removing scenes, using empty scenes
 * that count their loads. A request sets the fields of the manager at once; the cover, the load
 * and the uncovering follow as frames run. The tests therefore check the fields right after a call
 * and the scenes after advancing the clock. A request made while another is running is dropped, so
 * Settle() stands between requests that are both meant to take effect.
 */
#include "shell/TransitionManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiDriver.h"

namespace OrvelConnect::testing {
namespace {

using engine::SceneManager;

// A screen whose state lives only in its scene's objects.
class ScreenState : public engine::Behaviour {
 public:
  // A reload would create a new component with page 0, so a value set by a test shows whether the
  // scene was really kept.
  int page = 0;
};

class TransitionManagerTest : public ShellTest {
 protected:
  void SetUp() override {
    for (std::string_view name :
         {TransitionManager::LOGIN_SCENE, TransitionManager::PRESCRIPTION_SCENE,
          TransitionManager::OFFLINE_DIFFICULTY_SCENE, TransitionManager::DEVICES_SCENE,
          TransitionManager::POSITIONS_SCENE, TransitionManager::GAME_SCENE}) {
      std::string scene(name);
      // The loader runs long after this loop has ended, so it holds its own copy of the name.
      // Counting the loads lets a test tell a scene that was activated from one that was loaded
      // again.
      SceneManager::Register(scene, [this, scene] {
        ++loads[scene];
        engine::GameObject::Create(scene + "-root")->AddComponent<ScreenState>();
      });
    }
    manager = TransitionManager::Create();
    engine.RunFrames(1);
  }

  // The names come in the order of the scene list, and the tests compare that order too: a scene
  // added later stands behind the hub.
  std::vector<std::string> LoadedScenes() const {
    std::vector<std::string> names;
    for (int i = 0; i < SceneManager::sceneCount(); ++i) names.push_back(SceneManager::GetSceneAt(i).name);
    return names;
  }

  // Long enough for a whole transition: cover, load, uncover.
  void Settle() { engine.Advance(1.0); }

  // Reading a scene that was never loaded adds it with the count 0, which is what the tests expect
  // of such scenes.
  std::map<std::string, int> loads;
  TransitionManager* manager = nullptr;
};

TEST_F(TransitionManagerTest, ReplaceLoadsBehindTheCoverAndUncoversAfterwards) {
  // The capture must exist before the request, or the message about the transition sound would be
  // missed.
  engine::LogCapture log;
  manager->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  EXPECT_TRUE(manager->isTransitioning);
  EXPECT_TRUE(manager->shouldReplace);

  // Covering takes about 0.3 s; nothing is loaded before the screen is covered.
  engine.Advance(0.25);
  // At 0.25 s the cover is more than half closed but not complete, so the loader must not have
  // run.
  EXPECT_EQ(loads[std::string(TransitionManager::LOGIN_SCENE)], 0);
  EXPECT_GT(manager->Coverage(), 0.5f);
  EXPECT_LT(manager->Coverage(), 1.0f);
  EXPECT_TRUE(log.Contains("Play transition sound"));

  // This makes 0.35 s in all, just past the covering time. The frames after it let the load
  // finish.
  engine.Advance(0.1);
  EXPECT_EQ(manager->Coverage(), 1.0f);
  engine.RunFrames(2);
  EXPECT_EQ(LoadedScenes(), std::vector<std::string>{std::string(TransitionManager::LOGIN_SCENE)});
  // Navigation is free once the load is done, without waiting for the cover to open again.
  EXPECT_FALSE(manager->isTransitioning);

  Settle();
  EXPECT_EQ(manager->Coverage(), 0.0f);
  EXPECT_TRUE(manager->animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  // The manager survives the replacement; fields of the request stay as they were.
  EXPECT_EQ(TransitionManager::Instance, manager);
  EXPECT_EQ(manager->destinationScene, TransitionManager::LOGIN_SCENE);
  EXPECT_TRUE(manager->shouldReplace);
}

TEST_F(TransitionManagerTest, TwoQuickTapsStartOneTransition) {
  manager->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  // One frame puts the first transition under way, so the second request meets a busy manager and
  // must not overwrite the destination.
  engine.RunFrames(1);
  manager->NavigateReplace(std::string(TransitionManager::GAME_SCENE));
  EXPECT_EQ(manager->destinationScene, TransitionManager::LOGIN_SCENE);
  Settle();
  EXPECT_EQ(LoadedScenes(), std::vector<std::string>{std::string(TransitionManager::LOGIN_SCENE)});
  EXPECT_EQ(loads[std::string(TransitionManager::LOGIN_SCENE)], 1);
  EXPECT_EQ(loads[std::string(TransitionManager::GAME_SCENE)], 0);

  // Once free, the next request is taken.
  manager->NavigateReplace(std::string(TransitionManager::GAME_SCENE));
  Settle();
  EXPECT_EQ(LoadedScenes(), std::vector<std::string>{std::string(TransitionManager::GAME_SCENE)});
}

TEST_F(TransitionManagerTest, OfflineModeSendsTheHubToTheDifficultyScreenForBothForms) {
  bool offline = true;
  // Captured by reference, so that each case can switch the mode without a new hook.
  ShellLink::instance().offlineMode = [&offline] { return offline; };
  struct Case {
    bool additive;
    bool offline;
    std::string expected;
  };
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  const std::string difficulty(TransitionManager::OFFLINE_DIFFICULTY_SCENE);
  for (const Case& c : {Case{false, true, difficulty}, Case{true, true, difficulty}, Case{false, false, hub},
                        Case{true, false, hub}}) {
    SCOPED_TRACE(std::string(c.additive ? "additive" : "replace") + (c.offline ? ", offline" : ", online"));
    // Each case starts from the login scene alone. Without this the hub loaded by the third case
    // would still be there in the fourth, and the check would pass without a load.
    SceneManager::LoadSceneAsync(std::string(TransitionManager::LOGIN_SCENE));
    engine.RunFrames(1);
    offline = c.offline;
    if (c.additive)
      manager->NavigateAdditive(hub);
    else
      manager->NavigateReplace(hub);
    // No frame has run since the request, so the redirect must happen inside the call itself.
    EXPECT_EQ(manager->destinationScene, c.expected);
    Settle();
    EXPECT_TRUE(SceneManager::IsLoaded(c.expected));
    EXPECT_FALSE(SceneManager::IsLoaded(c.expected == hub ? difficulty : hub));
  }
}

TEST_F(TransitionManagerTest, RedirectHappensEvenWhenTheRequestIsDropped) {
  // A busy manager drops the request after the redirect; the running request is untouched.
  ShellLink::instance().offlineMode = [] { return true; };
  manager->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  manager->NavigateAdditive(std::string(TransitionManager::PRESCRIPTION_SCENE));
  EXPECT_EQ(manager->destinationScene, TransitionManager::LOGIN_SCENE);
  // Removing an addition never redirects.
  Settle();
  // Loaded directly through the scene manager, because a request to the transition manager would
  // be redirected in offline mode and the hub would never be there to remove.
  SceneManager::LoadSceneAsync(std::string(TransitionManager::PRESCRIPTION_SCENE),
                               engine::LoadSceneMode::Additive);
  engine.RunFrames(1);
  manager->RemoveAddition(std::string(TransitionManager::PRESCRIPTION_SCENE));
  // The hub itself stays the destination: sending the removal to the difficulty scene would leave
  // the hub loaded.
  EXPECT_EQ(manager->destinationScene, TransitionManager::PRESCRIPTION_SCENE);
  Settle();
  EXPECT_EQ(LoadedScenes(), std::vector<std::string>{std::string(TransitionManager::LOGIN_SCENE)});
}

TEST_F(TransitionManagerTest, AdditiveLoadOfALoadedSceneActivatesItAndFreesNavigationAtOnce) {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  const std::string devices(TransitionManager::DEVICES_SCENE);
  manager->NavigateReplace(hub);
  Settle();
  manager->NavigateAdditive(devices);
  Settle();
  EXPECT_EQ(LoadedScenes(), (std::vector<std::string>{hub, devices}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, hub) << "a newly added scene is not made active";

  manager->NavigateAdditive(hub);
  engine.Advance(0.35);  // covered: the routine finds the scene loaded and finishes in that frame
  EXPECT_FALSE(manager->isTransitioning);
  EXPECT_EQ(SceneManager::GetActiveScene().name, hub);
  // Still one load, from the first request: the hub was made active and not loaded a second time.
  EXPECT_EQ(loads[hub], 1);
  EXPECT_EQ(LoadedScenes(), (std::vector<std::string>{hub, devices}));
  Settle();
  EXPECT_EQ(manager->Coverage(), 0.0f);
}

TEST_F(TransitionManagerTest, RemovalEdgeCasesLeaveNavigationFree) {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  manager->NavigateReplace(hub);
  Settle();

  // The last scene is never removed, and nothing starts.
  manager->RemoveAddition(hub);
  // The refusal comes inside the call, before any frame. Had the flag been raised with no
  // transition to lower it, later requests would be dropped.
  EXPECT_FALSE(manager->isTransitioning);
  EXPECT_FALSE(manager->shouldRemove);
  engine.RunFrames(2);
  EXPECT_EQ(manager->Coverage(), 0.0f);

  // A name that is not loaded: the transition runs and finishes without unloading anything.
  manager->NavigateAdditive(std::string(TransitionManager::DEVICES_SCENE));
  Settle();
  manager->RemoveAddition(std::string(TransitionManager::POSITIONS_SCENE));
  // Unlike the refusal above, this request is accepted because two scenes are loaded; that the
  // name is not among them is found out later.
  EXPECT_TRUE(manager->isTransitioning);
  Settle();
  EXPECT_FALSE(manager->isTransitioning);
  EXPECT_EQ(manager->Coverage(), 0.0f);
  // The hub and the devices scene are both still there.
  EXPECT_EQ(SceneManager::sceneCount(), 2);
}

TEST_F(TransitionManagerTest, HubKeepsItsStateWhileTheDevicesScreenComesAndGoes) {
  const std::string hub(TransitionManager::PRESCRIPTION_SCENE);
  const std::string devices(TransitionManager::DEVICES_SCENE);
  manager->NavigateReplace(hub);
  Settle();
  engine::GameObject* hubRoot = engine::GameObject::Find(hub + "-root");
  ASSERT_NE(hubRoot, nullptr);
  // The weak pointer does not keep the object alive, so it tells whether the hub's root was
  // destroyed. It must be checked before hubRoot is used again, as that plain pointer would then
  // dangle.
  std::weak_ptr<engine::GameObject> alive = hubRoot->weak();
  hubRoot->GetComponent<ScreenState>()->page = 3;

  manager->NavigateAdditive(devices);
  Settle();
  ASSERT_TRUE(SceneManager::IsLoaded(devices));
  manager->RemoveAddition(devices);
  EXPECT_TRUE(manager->shouldRemove);
  Settle();

  EXPECT_EQ(LoadedScenes(), std::vector<std::string>{hub});
  ASSERT_FALSE(alive.expired());
  // The page set before the visit is still 3 and the hub was loaded once, so the same object lived
  // through both transitions.
  EXPECT_EQ(hubRoot->GetComponent<ScreenState>()->page, 3);
  EXPECT_EQ(loads[hub], 1);
  EXPECT_EQ(engine::GameObject::Find(devices + "-root"), nullptr);
}

TEST_F(TransitionManagerTest, UnknownSceneEndsItsTransition) {
  engine::LogCapture log;
  manager->NavigateReplace("NoSuchScene");
  Settle();
  // The failed load must still release the manager and open the cover, or the user would be left
  // behind it with every further request dropped.
  EXPECT_FALSE(manager->isTransitioning);
  EXPECT_EQ(manager->Coverage(), 0.0f);
  EXPECT_TRUE(log.Contains(engine::LogLevel::ERROR, "Transition to scene \"NoSuchScene\" failed"));
  // Navigation is not frozen.
  manager->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  Settle();
  EXPECT_TRUE(SceneManager::IsLoaded(TransitionManager::LOGIN_SCENE));
}

TEST_F(TransitionManagerTest, NavigationRunsWhileTheGameIsPaused) {
  // With a time scale of 0 scaled time stands still, so the transition has to run on unscaled time
  // to finish at all.
  engine::Time::timeScale(0.0f);
  manager->NavigateReplace(std::string(TransitionManager::GAME_SCENE));
  Settle();
  EXPECT_TRUE(SceneManager::IsLoaded(TransitionManager::GAME_SCENE));
  EXPECT_FALSE(manager->isTransitioning);
  // The scale is static, so it is set back for whatever runs next.
  engine::Time::timeScale(1.0f);
}

TEST_F(TransitionManagerTest, CoverTakesTheClicksOfTheScreenBelow) {
  // A button of the screen stays unpressable while the cover is up.
  engine::GameObject* canvas = engine::GameObject::Create("screen");
  canvas->AddComponent<engine::RectTransform>()->fillParent = true;
  engine::GameObject* buttonObject = engine::GameObject::Create("play", canvas);
  // The centre is at 800 + 160 = 960 and 400 + 80 = 480, the point clicked below.
  buttonObject->AddComponent<engine::RectTransform>()->rect = {800, 400, 320, 160};
  int clicks = 0;
  buttonObject->AddComponent<engine::Button>()->onClick.AddListener([&clicks] { ++clicks; });
  engine.RunFrames(1);
  EXPECT_TRUE(engine::UiDriver::ClickAt({960, 480}));
  // Added and not replaced, so that the button is still there after the transition.
  manager->NavigateAdditive(std::string(TransitionManager::DEVICES_SCENE));
  // At 0.2 s the cover is still closing, and it must already take the click.
  engine.Advance(0.2);
  EXPECT_FALSE(engine::UiDriver::ClickAt({960, 480}));
  Settle();
  EXPECT_TRUE(engine::UiDriver::ClickAt({960, 480}));
  // Three clicks were tried; the first and the last reached the button.
  EXPECT_EQ(clicks, 2);
}

TEST_F(TransitionManagerTest, ASecondManagerRemovesItself) {
  // Create() hands back the new component even though one exists; the duplicate goes away when the
  // next frame runs.
  std::weak_ptr<engine::GameObject> second = TransitionManager::Create()->gameObject()->weak();
  engine.RunFrames(1);
  EXPECT_EQ(TransitionManager::Instance, manager);
  EXPECT_TRUE(second.expired());
  manager->NavigateReplace(std::string(TransitionManager::LOGIN_SCENE));
  Settle();
  // A single load shows that one manager alone answered the request.
  EXPECT_EQ(loads[std::string(TransitionManager::LOGIN_SCENE)], 1);
}

}  // namespace
}  // namespace OrvelConnect::testing
