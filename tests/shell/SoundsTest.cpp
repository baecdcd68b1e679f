/*
 * Checks the sounds on headless audio, which records what was played instead of sounding it.
 * Requests for effects are flags that the audio manager turns into sounds when a frame runs, so
 * the tests place requests, run frames and then count. Music takes a similar path: a clip asked
 * for too early is stored and started in a later frame. The last two tests need no engine and
 * measure the generated samples themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShellFixture.h"
#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiDriver.h"
#include "shell/MusicManager.h"
#include "shell/OrvelAudioManager.h"
#include "shell/SoundClips.h"

namespace OrvelConnect::testing {
namespace {

using SoundsTest = ShellTest;

// The listener just raises the flag, as a screen's button would, and plays nothing itself. With a
// width of 200, buttons at x 100 and 400 cover 100 to 300 and 400 to 600, so a click on one cannot
// hit the other.
engine::GameObject* ClickingButton(const std::string& name, float x) {
  engine::GameObject* o = engine::GameObject::Create(name);
  o->AddComponent<engine::RectTransform>()->rect = {x, 100, 200, 120};
  o->AddComponent<engine::Button>()->onClick.AddListener(
      [] { OrvelAudioManager::instance->playClick = true; });
  return o;
}

TEST_F(SoundsTest, RequestsInOneFrameGiveOneSoundEach) {
  OrvelAudioManager::Create();
  engine::GameObject* a = ClickingButton("a", 100);
  engine::GameObject* b = ClickingButton("b", 400);
  engine.RunFrames(1);
  ASSERT_TRUE(engine::UiDriver::Click(a));
  ASSERT_TRUE(engine::UiDriver::Click(b));
  // Both clicks came before this frame and raised the same flag, so they give one sound.
  engine.RunFrames(1);
  EXPECT_EQ(audio->PlayCount("click"), 1);

  // An alert and a click in the same frame both play; the flags are cleared.
  OrvelAudioManager::Alert();
  OrvelAudioManager::Click();
  engine.RunFrames(1);
  EXPECT_EQ(audio->PlayCount("alert"), 1);
  // The count runs over the whole test: one click from the buttons and one from the call above.
  EXPECT_EQ(audio->PlayCount("click"), 2);
  EXPECT_FALSE(OrvelAudioManager::instance->playClick);
  EXPECT_FALSE(OrvelAudioManager::instance->playAlert);
  // Further frames would repeat the sounds if the flags were still raised.
  engine.RunFrames(3);
  EXPECT_EQ(audio->PlayCount("click"), 2);
}

TEST_F(SoundsTest, AClickAskedForBeforeThePlayerExistsPlaysOnItsFirstFrame) {
  // No manager exists yet, so the request has to be kept outside any instance until one is created
  // and has its first frame.
  OrvelAudioManager::Click();
  engine.RunFrames(1);
  EXPECT_EQ(audio->PlayCount("click"), 0);
  OrvelAudioManager* first = OrvelAudioManager::Create();
  OrvelAudioManager::Create();  // a later one leaves the first in place
  EXPECT_EQ(OrvelAudioManager::instance, first);
  engine.RunFrames(1);
  EXPECT_EQ(audio->PlayCount("click"), 1);
}

TEST_F(SoundsTest, MusicAskedForEarlyStartsWhenItsSourceExistsAndLoops) {
  MusicManager* music = MusicManager::Create();
  music->PlayMusic(SoundClips::MusicLoop());
  // Before the first frame the clip is just remembered; playFromStored marks it as waiting and
  // drops once the music has started.
  EXPECT_TRUE(music->playFromStored);
  EXPECT_FALSE(music->IsPlayingMusic());
  engine.RunFrames(1);
  EXPECT_FALSE(music->playFromStored);
  EXPECT_TRUE(music->IsPlayingMusic());
  ASSERT_EQ(audio->played().size(), 1u);
  EXPECT_TRUE(audio->played()[0].loop);
  // Twenty seconds in steps of half a second take the eight-second loop past its end twice.
  engine.Advance(20.0, 0.5);
  EXPECT_TRUE(music->IsPlayingMusic()) << "a looping clip plays on past its length";
  // A second manager removes itself and the music goes on.
  std::weak_ptr<engine::GameObject> second = MusicManager::Create()->gameObject()->weak();
  // The duplicate is gone after one frame, while the weak pointer lets the test see this without
  // keeping the object alive.
  engine.RunFrames(1);
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(MusicManager::Instance, music);
}

TEST(SoundClipsTest, ClipsAreShortSoftAndEndWithoutAClick) {
  struct Case {
    std::shared_ptr<engine::AudioClip> clip;
    double maxSeconds;
  };
  for (const Case& c :
       {Case{SoundClips::Click(), 0.05}, Case{SoundClips::Alert(), 0.6},
        Case{SoundClips::CountdownBeep(), 0.3}, Case{SoundClips::CountdownGo(), 0.6},
        Case{SoundClips::Shoot(), 0.5}, Case{SoundClips::Bounce(), 0.3}, Case{SoundClips::Goal(), 1.2},
        Case{SoundClips::Miss(), 0.7}, Case{SoundClips::GameOver(), 2.0}}) {
    ASSERT_NE(c.clip, nullptr);
    SCOPED_TRACE(c.clip->name);
    EXPECT_GT(c.clip->length(), 0.02);
    EXPECT_LE(c.clip->length(), c.maxSeconds);
    // The peak is the loudest sample. The lower bound rules out a silent clip and the upper one
    // keeps effects soft.
    const float peak = SoundClips::Peak(*c.clip);
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 0.45f);
    // A clip that starts or stops far from zero makes the speaker jump, which is heard as a click.
    EXPECT_LT(std::abs(c.clip->samples.front()), 0.02f);
    EXPECT_LT(std::abs(c.clip->samples.back()), 0.01f);
  }
  // Drawn once: the same clip each time.
  EXPECT_EQ(SoundClips::Click(), SoundClips::Click());
}

TEST(SoundClipsTest, TheMusicLoopJoinsWithoutASeam) {
  const auto music = SoundClips::MusicLoop();
  EXPECT_NEAR(music->length(), 8.0, 1e-6);
  EXPECT_LE(SoundClips::Peak(*music), 0.25f);
  // The step across the join is no larger than the steps inside the clip.
  float largestStep = 0.0f;
  // The largest step between neighbouring samples is the measure for the join, where the last
  // sample is followed by the first. A fixed limit would not follow the music if it were drawn
  // differently.
  for (std::size_t i = 1; i < music->samples.size(); ++i)
    largestStep = std::max(largestStep, std::abs(music->samples[i] - music->samples[i - 1]));
  EXPECT_LE(std::abs(music->samples.front() - music->samples.back()), largestStep);
}

}  // namespace
}  // namespace OrvelConnect::testing
