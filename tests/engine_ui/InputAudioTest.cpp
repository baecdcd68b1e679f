/*
 * Feeds key, mouse and sound requests into the engine and checks what game code sees frame by
 * frame. Input set between frames becomes visible in the next frame, where a behaviour or the test
 * reads it back. The sound tests use a headless backend that records each play request, so volume,
 * looping and counts can be checked without a sound device, while engine time decides when a clip
 * is over. Input and Audio are static, so their state is reset or replaced before a test relies on
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/AudioSource.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/TestEngine.h"

namespace engine {
namespace {

// Reads the keyboard in Update, as game code does.
class KeyWatcher : public Behaviour {
 public:
  struct Seen {
    bool held, down, up;
    std::string typed;
    // The defaulted comparison lets the test compare the whole recorded vector at once.
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> frames;
  void Update() override {
    frames.push_back({Input::GetKey(KeyCode::Space), Input::GetKeyDown(KeyCode::Space),
                      Input::GetKeyUp(KeyCode::Space), Input::inputString()});
  }
};

TEST(InputTest, PressAndReleaseCountForTheFollowingFrameOnly) {
  TestEngine engine;
  // Clears key state that an earlier test in the same process may have left.
  Input::Reset();
  auto* watcher = GameObject::Create("watcher")->AddComponent<KeyWatcher>();
  engine.RunFrames(1);
  Input::SetKey(KeyCode::Space, true);
  // Typed text lasts one frame like the key edges, although the key itself stays held.
  Input::AddInputString(" ");
  engine.RunFrames(2);
  Input::SetKey(KeyCode::Space, false);
  engine.RunFrames(2);
  // Pressed and released between the same two frames: both edges, not held.
  Input::SetKey(KeyCode::Space, true);
  Input::SetKey(KeyCode::Space, false);
  engine.RunFrames(1);
  using S = KeyWatcher::Seen;
  // One row for each frame: idle, press, still held, release, idle, then the quick tap. The last
  // row shows that a tap shorter than a frame still gives both edges, so game code that looks only
  // at GetKey would miss it.
  EXPECT_EQ(watcher->frames, (std::vector<S>{{false, false, false, ""},
                                             {true, true, false, " "},
                                             {true, false, false, ""},
                                             {false, false, true, ""},
                                             {false, false, false, ""},
                                             {false, true, true, ""}}));
}

TEST(InputTest, PointerAndNamedKeys) {
  TestEngine engine;
  Input::Reset();
  Input::SetMousePosition({960, 540});
  Input::SetMouseButton(0, true);
  Input::SetMouseButton(7, true);  // no such button: ignored
  engine.RunFrames(1);
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  // The left mouse button can also be read as a key, so both calls must agree.
  EXPECT_TRUE(Input::GetKey(KeyCode::Mouse0));
  EXPECT_FALSE(Input::GetMouseButton(7));
  EXPECT_EQ(Input::mousePosition(), Vector2(960, 540));
  EXPECT_TRUE(Input::anyKey());
  // Turning a key into its name and back must give the same key, and a name that is not known
  // gives None.
  for (KeyCode k : {KeyCode::Escape, KeyCode::A, KeyCode::Alpha1, KeyCode::F12})
    EXPECT_EQ(Input::KeyFromName(Input::KeyName(k)), k);
  EXPECT_EQ(Input::KeyFromName("NotAKey"), KeyCode::None);
}

TEST(InputTest, AFreshEngineStartsWithNothingHeld) {
  {
    TestEngine first;
    first.RunFrames(5);
    // The key is never released, and Input::Reset is not called, so the change of engine alone has
    // to clear it.
    Input::SetKey(KeyCode::W, true);
    first.RunFrames(1);
    EXPECT_TRUE(Input::GetKey(KeyCode::W));
  }
  TestEngine second;
  second.RunFrames(1);
  EXPECT_FALSE(Input::GetKey(KeyCode::W));
}

class AudioTest : public ::testing::Test {
 protected:
  TestEngine engine;
  // Members are built in this order, which matters: the engine comes first, then the headless
  // backend, and only then the source that plays through it.
  HeadlessAudioBackend& backend = Audio::UseHeadless();
  AudioSource* source = GameObject::Create("clickPlayer")->AddComponent<AudioSource>();
};

TEST_F(AudioTest, SourcePlaysForTheClipsLengthUnlessLooping) {
  source->clip = AudioClip::Tone("click", 880, 0.25);
  source->volume(0.8f);
  source->Play();
  EXPECT_TRUE(source->isPlaying());
  // After 0.2 s the 0.25 s clip is still running, and 0.1 s later it is past its end.
  engine.Advance(0.2);
  EXPECT_TRUE(source->isPlaying());
  engine.Advance(0.1);
  EXPECT_FALSE(source->isPlaying());

  source->loop = true;
  source->Play();
  // Five seconds are twenty lengths of the clip, so only looping can keep it playing.
  engine.Advance(5.0);
  EXPECT_TRUE(source->isPlaying());
  source->Stop();
  EXPECT_FALSE(source->isPlaying());

  // The looping play is recorded once, however often the clip repeats, which makes two requests in
  // total.
  ASSERT_EQ(backend.played().size(), 2u);
  EXPECT_EQ(backend.PlayCount("click"), 2);
  EXPECT_FLOAT_EQ(backend.played()[0].volume, 0.8f);
  EXPECT_TRUE(backend.played()[1].loop);
}

TEST_F(AudioTest, OneShotsDisablingAndTheListenerVolume) {
  auto alert = AudioClip::Tone("alert", 440, 1.0);
  source->PlayOneShot(alert, 0.5f);
  source->PlayOneShot(nullptr);  // refused
  EXPECT_TRUE(source->isPlaying());
  source->enabled(false);  // a disabled source falls silent
  EXPECT_FALSE(source->isPlaying());
  // The null clip leaves no record, so the one entry is the alert with its own volume of 0.5.
  ASSERT_EQ(backend.played().size(), 1u);
  EXPECT_TRUE(backend.played()[0].oneShot);
  EXPECT_FLOAT_EQ(backend.played()[0].volume, 0.5f);

  // The listener volume is held between 0 and 1, so 1.5 becomes 1 and -1 becomes 0, and the
  // backend gets the limited value.
  for (auto [set, expected] : {std::pair{0.0f, 0.0f}, {1.5f, 1.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}}) {
    AudioListener::volume(set);
    EXPECT_FLOAT_EQ(AudioListener::volume(), expected);
    EXPECT_FLOAT_EQ(backend.masterVolume(), expected);
  }
  // Choosing the headless backend again puts the volume back to 1, so the 0.3 from the loop does
  // not reach later tests.
  Audio::UseHeadless();
  EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
}

TEST_F(AudioTest, FileClipTakesItsLengthFromTheWavHeader) {
  std::filesystem::path path = engine.folder() / "beep.wav";
  {
    // 16-bit mono at 8000 Hz: 4000 samples = 0.5 s.
    std::ofstream out(path, std::ios::binary);
    auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk, 8
    // for the data chunk's header, which makes 36, and then the samples.
    le32(36 + 8000);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long, which is the sum of the six fields that follow: PCM, one
    // channel, sample rate, bytes per second, bytes per sample frame and bits per sample.
    le32(16);
    le16(1);
    le16(1);
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    out.write("data", 4);
    le32(8000);
    out.write(std::string(8000, '\0').data(), 8000);
  }
  // The block above has closed the stream, so the file is complete when it is read. Its 8000 data
  // bytes at 16000 bytes per second give 0.5 s.
  EXPECT_DOUBLE_EQ(AudioClip::FromFile("beep", path.string())->length(), 0.5);
  // No such file was written, so the length passed in is the one the clip reports.
  EXPECT_DOUBLE_EQ(AudioClip::FromFile("music", (engine.folder() / "none.ogg").string(), 3.0)->length(), 3.0);
  EXPECT_EQ(AudioClip::Create("bad", {0.0f}, 0, 44100), nullptr);
}

}  // namespace
}  // namespace engine
