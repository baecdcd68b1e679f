/*
 * Synthesises the sounds as mono float clips at 22050 samples a second. The accessors keep their
 * clips in local statics, so the first call pays for the synthesis and later calls hand out the
 * same shared pointer. Whistles, thumps, ring and fanfare are computed sample by sample in the
 * helpers, which move their buffer into the clip; the plain beeps are left to the engine's tone
 * maker.
 */
#include "game/GameSounds.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr float TWO_PI = 6.28318530718f;

// Deterministic noise, so the clips are the same on every run.
float Noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // The top 24 bits fit a float exactly, so the result runs from -1 up to just under 1.
  return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
}

std::vector<float> Samples(float seconds) {
  // The fraction is dropped: 0.15 s gives 3307 samples. The buffer starts as zeros, which Whistle
  // needs for its silent gaps.
  return std::vector<float>(static_cast<std::size_t>(seconds * RATE));
}

// A referee's whistle: a high tone with a fast trill, in `blasts` blasts.
std::shared_ptr<engine::AudioClip> Whistle(const char* name, int blasts, float blastSeconds) {
  float gap = 0.12f;
  // Each blast carries its gap, the last one too: three blasts of 0.35 s make 3 * 0.47 = 1.41 s.
  auto s = Samples(blasts * (blastSeconds + gap));
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / RATE;
    float within = std::fmod(t, blastSeconds + gap);
    if (within > blastSeconds) continue;
    // Rises over 10 ms and falls over the last 30 ms, so a blast neither starts nor stops with a
    // click.
    float envelope = std::min(1.0f, within / 0.01f) * std::min(1.0f, (blastSeconds - within) / 0.03f);
    float trill = 1.0f + 0.04f * std::sin(TWO_PI * 28.0f * t);
    s[i] = 0.35f * envelope * (std::sin(TWO_PI * 2900.0f * trill * t) + 0.15f * Noise(seed));
  }
  return engine::AudioClip::Create(name, std::move(s), 1, RATE);
}

// A thump: a falling low tone under a burst of noise.
std::shared_ptr<engine::AudioClip> Thump(const char* name, float startHz, float endHz, float seconds,
                                         float noise) {
  auto s = Samples(seconds);
  std::uint32_t seed = 11;
  float phase = 0.0f;
  for (std::size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / RATE;
    float u = t / seconds;
    float hz = startHz + (endHz - startHz) * u;
    // The phase is summed because the pitch changes with each sample; sin(TWO_PI * hz * t) would
    // sweep past endHz.
    phase += TWO_PI * hz / RATE;
    float envelope = std::exp(-6.0f * u);
    // The two weights add up to 1, so the peak stays within 0.6 for a noise share from 0 to 1.
    s[i] = 0.6f * envelope * ((1.0f - noise) * std::sin(phase) + noise * Noise(seed));
  }
  return engine::AudioClip::Create(name, std::move(s), 1, RATE);
}

// A metallic ring: a few inharmonic partials that die away.
std::shared_ptr<engine::AudioClip> Ring(const char* name, float hz, float seconds) {
  auto s = Samples(seconds);
  for (std::size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / RATE;
    float envelope = std::exp(-5.0f * t / seconds);
    // The three partials add up to at most 0.3 * 1.75 = 0.525, below full scale.
    s[i] = 0.3f * envelope *
           (std::sin(TWO_PI * hz * t) + 0.5f * std::sin(TWO_PI * hz * 2.76f * t) +
            0.25f * std::sin(TWO_PI * hz * 5.4f * t));
  }
  return engine::AudioClip::Create(name, std::move(s), 1, RATE);
}

// A rising three-note fanfare with a crowd's hiss.
std::shared_ptr<engine::AudioClip> Fanfare() {
  const float notes[3] = {523.25f, 659.25f, 783.99f};
  float note = 0.14f;
  auto s = Samples(note * 3 + 0.35f);
  std::uint32_t seed = 3;
  for (std::size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / RATE;
    // The cap keeps the tail on the last note: at 0.5 s, 0.5 / 0.14 gives 3, which becomes 2.
    int k = std::min(2, static_cast<int>(t / note));
    float local = t - k * note;
    float length = k == 2 ? note + 0.35f : note;
    float envelope = std::min(1.0f, local / 0.01f) * std::exp(-2.5f * local / length);
    float tone = std::sin(TWO_PI * notes[k] * t) + 0.3f * std::sin(TWO_PI * notes[k] * 2.0f * t);
    // The hiss swells over 0.3 s and skips the note envelope, so it runs on across the note
    // changes.
    float crowd = 0.12f * Noise(seed) * std::min(1.0f, t / 0.3f);
    s[i] = 0.3f * envelope * tone + crowd * std::exp(-1.5f * t);
  }
  return engine::AudioClip::Create("goal", std::move(s), 1, RATE);
}

}  // namespace

std::shared_ptr<engine::AudioClip> GameSounds::StartWhistle() {
  static auto clip = Whistle("start-whistle", 1, 0.6f);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::EndWhistle() {
  static auto clip = Whistle("end-whistle", 3, 0.35f);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::Kick() {
  static auto clip = Thump("kick", 180.0f, 60.0f, 0.18f, 0.35f);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::Goal() {
  static auto clip = Fanfare();
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::GroundHit() {
  static auto clip = Thump("ground-hit", 120.0f, 50.0f, 0.15f, 0.5f);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::PoleHit() {
  static auto clip = Ring("pole-hit", 880.0f, 0.45f);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::CountDown() {
  static auto clip = engine::AudioClip::Tone("count-down", 660.0, 0.25, 0.45f, RATE);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::RestartTick() {
  static auto clip = engine::AudioClip::Tone("restart-tick", 1200.0, 0.06, 0.35f, RATE);
  return clip;
}
std::shared_ptr<engine::AudioClip> GameSounds::Tap() {
  static auto clip = engine::AudioClip::Tone("tap", 900.0, 0.05, 0.4f, RATE);
  return clip;
}
