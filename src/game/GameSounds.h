#pragma once
// The game's sounds, drawn by code: whistles, the kick, the goal, the ground and pole hits, the
// count-down and restart ticks. Each clip is made once and shared. Main thread only.

#include <memory>

#include "engine/Audio.h"

struct GameSounds {
  static std::shared_ptr<engine::AudioClip> StartWhistle();
  static std::shared_ptr<engine::AudioClip> EndWhistle();
  static std::shared_ptr<engine::AudioClip> Kick();
  static std::shared_ptr<engine::AudioClip> Goal();
  static std::shared_ptr<engine::AudioClip> GroundHit();
  static std::shared_ptr<engine::AudioClip> PoleHit();
  static std::shared_ptr<engine::AudioClip> CountDown();
  static std::shared_ptr<engine::AudioClip> RestartTick();
  static std::shared_ptr<engine::AudioClip> Tap();
};
