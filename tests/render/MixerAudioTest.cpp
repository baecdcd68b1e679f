#include "render/MixerAudio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"

namespace render {
namespace {

// SDL's dummy audio driver: a device that plays into nothing, in real time.
TEST(MixerAudioTest, SourcesPlayLoopAndStopThroughTheMixer) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::TestEngine engine;
  std::unique_ptr<MixerAudioBackend> mixer = MixerAudioBackend::Open();
  ASSERT_NE(mixer, nullptr);
  MixerAudioBackend* backend = mixer.get();
  engine::Audio::SetBackend(std::move(mixer));

  auto* music = engine::GameObject::Create("MusicManager")->AddComponent<engine::AudioSource>();
  music->clip = engine::AudioClip::Tone("music", 440, 0.5);
  music->loop = true;
  music->Play();
  EXPECT_TRUE(music->isPlaying());
  music->volume(0.25f);
  engine::AudioListener::volume(0.0f);
  EXPECT_TRUE(music->isPlaying());  // muted, still playing
  music->Stop();
  EXPECT_FALSE(music->isPlaying());

  // A file that is not a sound does not play, and nothing breaks.
  EXPECT_EQ(backend->Start(engine::AudioClip::FromFile("broken", (engine.folder() / "none.wav").string()), 1,
                           false, false),
            0);
  EXPECT_EQ(backend->Start(nullptr, 1, false, false), 0);
  backend->Stop(12345);
  EXPECT_FALSE(backend->IsPlaying(12345));
  engine::Audio::UseHeadless();
}

}  // namespace
}  // namespace render
