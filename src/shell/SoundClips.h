#pragma once
// The app's sounds, drawn by code at start-up: short, soft interface sounds (click, alert) and
// the game's cues and music loop. Each clip is made once per process and shared; the same call
// always gives the same samples.
#include <memory>

#include "engine/Audio.h"

namespace OrvelConnect {

class SoundClips {
 public:
  static constexpr int SAMPLE_RATE = 44100;

  // A soft wooden tick, under 40 ms.
  static std::shared_ptr<engine::AudioClip> Click();
  // Two gentle rising bell notes, about 0.45 s.
  static std::shared_ptr<engine::AudioClip> Alert();
  // Count-down step and the start cue.
  static std::shared_ptr<engine::AudioClip> CountdownBeep();
  static std::shared_ptr<engine::AudioClip> CountdownGo();
  // A short airy swoosh for a shot, a low bounce, a bright chord for a goal, a soft falling
  // pair for a miss and a closing phrase for the end of a round.
  static std::shared_ptr<engine::AudioClip> Shoot();
  static std::shared_ptr<engine::AudioClip> Bounce();
  static std::shared_ptr<engine::AudioClip> Goal();
  static std::shared_ptr<engine::AudioClip> Miss();
  static std::shared_ptr<engine::AudioClip> GameOver();
  // A calm eight-second loop that joins without a click at its ends.
  static std::shared_ptr<engine::AudioClip> MusicLoop();

  // The largest absolute sample of a clip (tests and tuning).
  static float Peak(const engine::AudioClip& clip);
};

}  // namespace OrvelConnect
