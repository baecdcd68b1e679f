/*
 * Checks scene loading, unloading and switching, and the order in which objects go when the engine
 * stops. Scenes are registered as functions that build their objects; an accepted load is carried
 * out in the next frame, after which the tests look at the loaded names, the active scene and the
 * objects that can be found. The fixture keeps two traces, the lifetime calls of the login object
 * and what the loaded listener received, so order is checked as well as outcome.
 */
#include <gtest/gtest.h>

#include <array>

#include "EventLog.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/TestEngine.h"

using namespace engine;
using enginetest::Events;
using enginetest::Recorder;

namespace {

// Follows the manager's index order, which the tests below expect to be the order of loading.
std::vector<std::string> LoadedNames() {
  std::vector<std::string> names;
  for (int i = 0; i < SceneManager::sceneCount(); ++i) names.push_back(SceneManager::GetSceneAt(i).name);
  return names;
}

// The engine member is built before the constructor body runs, so it exists when the scenes and
// the listener are registered. Two of the callbacks capture this and write to the vectors, so both
// vectors have to outlive the engine.
class SceneTest : public ::testing::Test {
 protected:
  SceneTest() {
    SceneManager::Register(
        "Login", [this] { GameObject::Create("LoginScreen")->AddComponent<Recorder>(events, "login"); });
    SceneManager::Register("Game", [] { GameObject::Create("Ball"); });
    SceneManager::Register("Overlay", [] { GameObject::Create("Alert"); });
    SceneManager::AddSceneLoadedListener([this](Scene s, LoadSceneMode mode) {
      loads.push_back(s.name + (mode == LoadSceneMode::Single ? " single" : " additive"));
    });
  }
  Events events;  // declared before the engine: shutdown still reports into it
  std::vector<std::string> loads;
  TestEngine t;
};

TEST_F(SceneTest, SingleLoadReplacesEveryObjectNotKeptOnTheNextFrame) {
  GameObject* keeper = GameObject::Create("DeviceManager");
  GameObject::DontDestroyOnLoad(keeper);
  GameObject* child = GameObject::Create("Child", keeper);
  // A weak pointer can tell whether the object was freed without keeping it alive; a raw pointer
  // would dangle after the load.
  std::weak_ptr<GameObject> loose = GameObject::Create("Loose")->weak();

  auto op = SceneManager::LoadSceneAsync("Login");
  // The request alone changes nothing; the old objects stay until the next frame.
  EXPECT_FALSE(op->isDone());
  EXPECT_EQ(GameObject::Find("LoginScreen"), nullptr);
  t.RunFrames(1);
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(op->succeeded());
  EXPECT_EQ(loads, (std::vector<std::string>{"Login single"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Login");
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Login"}));
  EXPECT_NE(GameObject::Find("LoginScreen"), nullptr);
  EXPECT_TRUE(loose.expired());
  EXPECT_TRUE(GameObject::IsValid(keeper));
  // The child was not marked itself; it stays because its parent is kept.
  EXPECT_TRUE(GameObject::IsValid(child));
  EXPECT_EQ(keeper->scene().name, "DontDestroyOnLoad");

  SceneManager::LoadSceneAsync("Game");
  t.RunFrames(1);
  // One Update in two frames: the login scene is built early enough in the first frame for a full
  // round of calls, and is torn down in the second before Update would run again.
  EXPECT_EQ(events, (Events{"login.Awake", "login.OnEnable", "login.Start", "login.Update",
                            "login.LateUpdate", "login.OnDisable", "login.OnDestroy"}));
  EXPECT_EQ(GameObject::Find("LoginScreen"), nullptr);
  EXPECT_NE(GameObject::Find("Ball"), nullptr);
  EXPECT_TRUE(GameObject::IsValid(keeper));
}

TEST_F(SceneTest, AdditiveLoadsUnloadsAndTheActiveScene) {
  SceneManager::LoadSceneAsync("Game");
  t.RunFrames(1);
  auto overlay = SceneManager::LoadSceneAsync("Overlay", LoadSceneMode::Additive);
  t.RunFrames(1);
  ASSERT_TRUE(overlay->succeeded());
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Game", "Overlay"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Game");
  EXPECT_EQ(GameObject::Find("Alert")->scene().name, "Overlay");
  // An additive load leaves Game active, and a new object without a parent joins the active scene,
  // not the one loaded last.
  EXPECT_EQ(GameObject::Create("Spawned")->scene().name, "Game");
  EXPECT_TRUE(SceneManager::IsLoaded("Overlay"));

  ASSERT_TRUE(SceneManager::SetActiveScene("Overlay"));
  EXPECT_EQ(GameObject::Create("Spawned2")->scene().name, "Overlay");
  // The two roots are Alert, from the build function, and Spawned2, made while Overlay was active.
  EXPECT_EQ(SceneManager::GetSceneByName("Overlay").GetRootGameObjects().size(), 2u);

  auto unload = SceneManager::UnloadSceneAsync("Overlay");
  EXPECT_FALSE(unload->isDone());
  t.RunFrames(1);
  EXPECT_TRUE(unload->succeeded());
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Game"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Game") << "the next loaded scene becomes active";
  EXPECT_EQ(GameObject::Find("Alert"), nullptr);
  // Unloading removes objects by the scene they belong to, so Spawned2 goes with Overlay while
  // Spawned stays with Game.
  EXPECT_EQ(GameObject::Find("Spawned2"), nullptr);
  EXPECT_NE(GameObject::Find("Spawned"), nullptr);
  EXPECT_EQ(loads, (std::vector<std::string>{"Game single", "Overlay additive"}));
}

TEST_F(SceneTest, UnknownNamesAndTheLastSceneAreRefusedWithoutChange) {
  SceneManager::LoadSceneAsync("Game");
  t.RunFrames(1);
  LogCapture log;
  struct Case {
    // A plain function pointer is enough, because none of the lambdas captures anything.
    std::shared_ptr<AsyncOperation> (*call)();
    const char* expectedError;
  };
  const std::array cases{
      Case{[] { return SceneManager::LoadSceneAsync("Nowhere"); }, "\"Nowhere\" couldn't be loaded"},
      Case{[] { return SceneManager::LoadSceneAsync("Nowhere", LoadSceneMode::Additive); },
           "\"Nowhere\" couldn't be loaded"},
      Case{[] { return SceneManager::UnloadSceneAsync("Login"); }, "\"Login\" couldn't be unloaded"},
  };
  for (const Case& c : cases) {
    auto op = c.call();
    // A refusal still returns an operation, already done but not succeeded, so waiting code does
    // not hang and no frame has to run first.
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->succeeded());
    EXPECT_TRUE(log.Contains(LogLevel::ERROR, c.expectedError)) << c.expectedError;
  }
  auto last = SceneManager::UnloadSceneAsync("Game");
  t.RunFrames(1);
  EXPECT_TRUE(last->isDone());
  EXPECT_FALSE(last->succeeded());
  EXPECT_TRUE(
      log.Contains(LogLevel::ERROR, "\"Game\" couldn't be unloaded because it is the only loaded scene"));
  EXPECT_FALSE(SceneManager::SetActiveScene("Nowhere"));
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Game"}));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Game");
  EXPECT_NE(GameObject::Find("Ball"), nullptr);
  // Only the first load reached the listener; the refused ones sent nothing.
  EXPECT_EQ(loads, (std::vector<std::string>{"Game single"}));
}

// At quit the scenes' objects go first, while the objects kept across scenes are still there for
// them (a round under way hands itself to the account manager), then the kept ones; whatever the
// order they were made in.
TEST(EngineShutdownTest, TheScenesObjectsGoBeforeTheOnesKeptAcrossScenes) {
  // Declared outside the inner scope, because the calls of interest arrive while the engine is
  // being destroyed.
  Events events;
  {
    TestEngine t;
    GameObject* manager = GameObject::Create("AccountManager");
    manager->AddComponent<Recorder>(events, "kept");
    GameObject::DontDestroyOnLoad(manager);
    GameObject::Create("Recorder")->AddComponent<Recorder>(events, "scene");
    GameObject* second = GameObject::Create("SecondKept");
    second->AddComponent<Recorder>(events, "kept2");
    GameObject::DontDestroyOnLoad(second);
    t.RunFrames(1);
    // Drops the start-up calls, leaving only what the shutdown writes.
    events.clear();
  }
  Events destroyed;
  for (const std::string& e : events)
    if (e.ends_with(".OnDestroy")) destroyed.push_back(e);
  // The scene object was made between the two kept ones yet goes first; the kept ones follow in
  // the order they were made.
  EXPECT_EQ(destroyed, (Events{"scene.OnDestroy", "kept.OnDestroy", "kept2.OnDestroy"}));
}

}  // namespace
