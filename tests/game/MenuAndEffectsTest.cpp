/*
 * Checks the menu, the way its choices reach the game scene, and several small animation and
 * camera components. Menu tests put stored choices in links.synced before Open() loads the scene,
 * then call the button handlers directly and read the outcome from the record, the page objects
 * and the count of tap sounds. Effect tests put a component on a bare object and step the manual
 * clock, so the expected scale, height or angle follows from the time passed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "GameFixture.h"
#include "data/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/World.h"
#include "engine/ui/Image.h"
#include "game/CameraManager.h"
#include "game/CameraSize.h"
#include "game/GameMenuScene.h"
#include "game/GameScene.h"
#include "game/HeartBeatAnimationEffect.h"
#include "game/MenuController.h"
#include "game/PauseIcon.h"
#include "game/RotationScript.h"
#include "game/ScaleAnimator.h"
#include "game/TextureScroller.h"

namespace game_testing {
namespace {

using engine::GameObject;

class MenuTest : public GameTest {
 protected:
  // The frame lets the scene load finish before its controller is looked up. Sounds made while
  // opening are cleared, so that a test counts only its own taps.
  void Open() {
    GameMenuScene::Register();
    engine::SceneManager::LoadSceneAsync(GameMenuScene::NAME);
    engine.RunFrames(1);
    menu = GameObject::Find("MenuController")->GetComponent<MenuController>();
    audio->Clear();
  }
  // Long enough for a press animation to end; until then further presses are ignored.
  void Settle() { engine.Advance(0.3); }
  MenuController* menu = nullptr;
};

TEST_F(MenuTest, OpeningWritesTheStoredChoicesBackAndClampsOnesBeyondTheList) {
  struct Row {
    int stored, expected;
  };
  // Four avatars: 3 stays, 4 (the length) wraps to 0, 9 is kept within the list.
  const std::array<Row, 4> rows{{{0, 0}, {3, 3}, {4, 0}, {9, 3}}};
  // Each row opens the menu afresh with the stored value already in place, since the choices are
  // corrected on opening. The ground and sky are within range and must come back unchanged.
  for (const Row& row : rows) {
    links.synced = {{"selectedAvatar", row.stored}, {"selectedGround", 2}, {"selectedSky", 1}};
    Open();
    EXPECT_EQ(links.synced["selectedAvatar"], row.expected) << row.stored;
    EXPECT_EQ(links.synced["selectedGround"], 2);
    EXPECT_EQ(links.synced["selectedSky"], 1);
    EXPECT_EQ(menu->PlayerAvatar->sprite->texture, GameScene::Avatars()[row.expected].normal);
    EXPECT_EQ(menu->GroundAvatar->sprite->texture->name, "art:theme-ground-parquet");
  }
}

TEST_F(MenuTest, ChoicesWrapBothWaysAndOnePressCountsPerAnimation) {
  links.synced = {{"selectedGround", 2}, {"selectedSky", 0}};
  Open();
  menu->OnClickBtnNextGround();  // 2 of 3 -> 0
  EXPECT_EQ(links.synced["selectedGround"], 0);
  menu->OnClickBtnNextGround();  // ignored during the press animation
  engine.Advance(0.1);
  // 0.1 s in, the button is still enlarged and the press is dropped, so the ground stays at 0.
  menu->OnClickBtnNextGround();
  EXPECT_EQ(links.synced["selectedGround"], 0);
  EXPECT_GT(menu->NextGroundBtn->transform.localScale.x, 1.0f);
  Settle();
  EXPECT_TRUE(menu->canTap);
  EXPECT_FLOAT_EQ(menu->NextGroundBtn->transform.localScale.x, 1.0f);
  menu->OnClickBtnPrevSky();  // 0 -> 2
  EXPECT_EQ(links.synced["selectedSky"], 2);
  Settle();
  // No avatar was stored, so the menu starts from 0 and one step back wraps to 3, the last of
  // four.
  menu->OnClickBtnPrevChar();
  EXPECT_EQ(links.synced["selectedAvatar"], 3);
  Settle();
  menu->OnClickBtnNextChar();
  EXPECT_EQ(links.synced["selectedAvatar"], 0);
  // One sound for each accepted press: ground, sky, and the avatar back and forth. The two ignored
  // presses made none.
  EXPECT_EQ(audio->PlayCount("tap"), 4);
}

TEST_F(MenuTest, PagesStartAndTheWayBack) {
  Open();
  menu->OnClickGoToOptionBtn();
  EXPECT_FALSE(menu->MainMenu->activeSelf());
  EXPECT_TRUE(menu->OptionsMenu->activeSelf());
  // Called without waiting, unlike the choice buttons: changing pages takes effect at once.
  menu->OnClickBackToMainMenu();
  EXPECT_TRUE(menu->MainMenu->activeSelf());
  EXPECT_FALSE(menu->OptionsMenu->activeSelf());
  menu->OnClickBackToOrvelMenu();
  EXPECT_EQ(links.replaced, std::vector<std::string>{"1PrescriptionsScene"});
  // The game scene has to be registered before the start button asks for it by name.
  GameScene::Register();
  menu->OnClickBtnStartGame();
  EXPECT_FALSE(menu->canTap);
  engine.RunFrames(2);
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "GameScene");
}

TEST_F(MenuTest, TheGameWearsTheChosenAvatarGroundAndSky) {
  // Both stores are filled before the scene loads, because the avatar comes through the links
  // while the ground and sky are read from the preferences.
  links.synced = {{"selectedAvatar", 2}, {"selectedGround", 1}, {"selectedSky", 7}};
  // The theme manager reads the synced store itself.
  OrvelConnect::PlayerPrefs::ReplaceMap({{"selectedGround", "1"}, {"selectedSky", "7"}});
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  engine.RunFrames(2);
  auto* face = GameObject::Find("Head")->GetComponent<engine::SpriteRenderer>();
  EXPECT_EQ(face->material->mainTexture, GameScene::Avatars()[2].normal);
  EXPECT_EQ(GameObject::Find("FieldMesh")->GetComponent<engine::RectShape>()->material->name, "ground-clay");
  // A sky beyond the list is kept within it; the stadium follows the sky.
  EXPECT_EQ(GameObject::Find("SkyMesh")->GetComponent<engine::RectShape>()->material->name, "sky-night");
  EXPECT_EQ(GameObject::Find("StadiuMesh")->GetComponent<engine::RectShape>()->material->name,
            "stadium-night");
  // The ball striking the player shows the hit face for 0.3 s.
  auto* player = GameObject::FindWithTag("PlayerHead")->GetComponent<PlayerController>();
  player->StartCoroutine(player->changeFaceStatus());
  // No frame has run since the coroutine was started, so the hit face must appear in its first
  // step. The wait below goes just past its 0.3 s.
  EXPECT_EQ(face->material->mainTexture, GameScene::Avatars()[2].hit);
  engine.Advance(0.32);
  EXPECT_EQ(face->material->mainTexture, GameScene::Avatars()[2].normal);
}

class EffectsTest : public GameTest {};

TEST_F(EffectsTest, ScaleAnimatorGrowsRisesAndIsGoneAfterOneAndAHalfSeconds) {
  GameObject* fx = GameObject::Create("fx");
  fx->transform.position = {1.0f, 2.0f, 0.0f};
  fx->transform.localScale = {0.5f, 0.5f, 0.3f};
  fx->AddComponent<ScaleAnimator>();
  // A weak handle can tell whether the object is gone; the raw pointer must not be used after
  // that.
  std::weak_ptr<GameObject> held = fx->weak();
  engine.Advance(1.05);
  // By now the growth is over. Width and height reach different sizes, 5 and 2.5, while depth
  // keeps its 0.3. The object rises 2 units a second, so it stands near 2 + 2 * 1.05 = 4.1.
  EXPECT_FLOAT_EQ(fx->transform.localScale.x, 5.0f);
  EXPECT_FLOAT_EQ(fx->transform.localScale.y, 2.5f);
  EXPECT_FLOAT_EQ(fx->transform.localScale.z, 0.3f);
  EXPECT_NEAR(fx->transform.position.y, 2.0f + 2.0f * 1.05f, 0.05f);
  // Total time is now 1.45 s, just short of the end; the next step takes it to 1.55 s, just past
  // it.
  engine.Advance(0.4);
  EXPECT_FALSE(held.expired());
  engine.Advance(0.1);
  EXPECT_TRUE(held.expired());
}

TEST_F(EffectsTest, HeartBeatPulsesRepeatsAndRestartsWhenActivatedAgain) {
  // At intensity 1.0 the scale never visibly changes, so that pass shows the beat still runs its
  // cycle through the flag.
  for (float intensity : {1.2f, 1.0f}) {
    GameObject* go = GameObject::Create("heart");
    auto* beat = go->AddComponent<HeartBeatAnimationEffect>();
    beat->intensity = intensity;
    float largest = 1.0f;
    int restarts = 0;
    bool wasFlagged = false;
    for (int frame = 0; frame < 160; ++frame) {  // 2.7 s: two beats
      engine.RunFrames(1);
      largest = std::max(largest, go->transform.localScale.x);
      // Counts only the change from down to up, so a flag that stays up for many frames counts
      // once.
      if (beat->animationFlag && !wasFlagged) ++restarts;
      wasFlagged = beat->animationFlag;
    }
    EXPECT_NEAR(largest, intensity, 1e-5);
    EXPECT_GE(restarts, 1) << intensity;
    engine.Advance(0.5);  // in the grow
    // An inactive object stops in mid-beat and keeps the scale it had. Activating it raises the
    // flag at once, before any frame runs.
    go->SetActive(false);
    float frozen = go->transform.localScale.x;
    engine.Advance(1.0);
    EXPECT_EQ(go->transform.localScale.x, frozen);
    go->SetActive(true);
    EXPECT_TRUE(beat->animationFlag);
    GameObject::Destroy(go);
    engine.RunFrames(1);
  }
}

TEST_F(EffectsTest, TextureScrollsAndRotationTurnsAtTimeScaleZero) {
  GameObject* sky = GameObject::Create("sky");
  auto* rect = sky->AddComponent<engine::RectShape>();
  rect->material = std::make_shared<engine::Material>("sky");
  rect->material->SetTextureScale("_MainTex", {1.5f, 1.0f});
  sky->AddComponent<TextureScroller>();
  GameObject* wheel = GameObject::Create("wheel");
  wheel->AddComponent<RotationScript>()->speed = 90.0f;
  engine.Advance(1.0);
  // The texture scrolls 0.2 of its width in a second of game time.
  EXPECT_NEAR(rect->material->GetTextureOffset("_MainTex").x, 0.2f, 0.005f);
  engine::Time::timeScale(0.0f);
  // Taken after the first second, so that only the turn made with time stopped is measured: 90
  // degrees a second for one second. The scroll offset must stay where it was, as it follows game
  // time.
  engine::Quaternion before = wheel->transform.rotation;
  engine.Advance(1.0);
  EXPECT_NEAR(rect->material->GetTextureOffset("_MainTex").x, 0.2f, 0.005f);
  float turned = engine::Quaternion::Angle(before, wheel->transform.rotation);
  EXPECT_NEAR(turned, 90.0f, 1.0f);
  // The time scale is shared, so it is put back and not left at zero for whatever runs next.
  engine::Time::timeScale(1.0f);
}

TEST(CameraSizeTest, SizeByScreenShape) {
  struct Row {
    int width, height;
    float size;
  };
  // The three screens more than twice as wide as high get 4.8; 1920 x 1080, at about 1.78, and the
  // upright screen get 5.0.
  const std::array<Row, 5> rows{
      {{2340, 1080, 4.8f}, {1920, 1080, 5.0f}, {2400, 1080, 4.8f}, {2000, 980, 4.8f}, {1080, 1920, 5.0f}}};
  for (const Row& row : rows)
    EXPECT_FLOAT_EQ(CameraSize::SizeFor(row.width, row.height), row.size) << row.width;
}

TEST_F(EffectsTest, SecondListenerIsSwitchedOffAndPauseIconFollowsThePlayer) {
  // This listener exists before the camera manager does, so the manager finds itself second and
  // switches off the listener on its own object.
  GameObject::Create("first")->AddComponent<engine::AudioListener>();
  GameObject* second = GameObject::Create("second");
  auto* listener = second->AddComponent<engine::AudioListener>();
  second->AddComponent<CameraManager>();
  GameObject* icons = GameObject::Create("icons");
  auto* icon = icons->AddComponent<PauseIcon>();
  bool pauseRequested = false;
  // Reads the local variable at each call, so changing it below is seen in the next frame.
  icon->isPauseRequested = [&] { return pauseRequested; };
  icon->playImage = GameObject::Create("play", icons);
  icon->pauseImage = GameObject::Create("pause", icons);
  engine.RunFrames(1);
  EXPECT_FALSE(listener->enabled());
  // The icon shows what a press would do: pause while the game runs, play once a pause has been
  // requested.
  EXPECT_TRUE(icon->pauseImage->activeSelf());
  EXPECT_FALSE(icon->playImage->activeSelf());
  pauseRequested = true;
  engine.RunFrames(1);
  EXPECT_TRUE(icon->playImage->activeSelf());
  EXPECT_FALSE(icon->pauseImage->activeSelf());
}

}  // namespace
}  // namespace game_testing
