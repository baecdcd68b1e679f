/*
 * Computes the interface, game and music sounds as sample buffers instead of loading them. An
 * effect starts from Silence, mixes in notes with Add or filtered noise with AddSwoosh, and goes
 * through Make, which sets its level and creates the clip. MusicLoop fills its own buffer so that
 * its ends can wrap. Each clip function keeps its result in a static slot, so the drawing cost
 * falls on the first call.
 */
#include "shell/SoundClips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace OrvelConnect {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

std::vector<float> Silence(double seconds) {
  return std::vector<float>(static_cast<std::size_t>(seconds * SoundClips::SAMPLE_RATE), 0.0f);
}

// A struck note: a quick rise, then an exponential fall; partials give it a bell or wood colour.
struct Note {
  // The clips fill these fields by position, so their order must not change. The start must not be
  // negative, as it becomes an unsigned sample index.
  double start = 0.0;
  double frequency = 440.0;
  double seconds = 0.3;
  double amplitude = 0.5;
  double decayPerSecond = 8.0;
  double attackSeconds = 0.004;
  std::vector<std::pair<double, double>> partials{{1.0, 1.0}};  // (frequency ratio, weight)
  double glide = 1.0;  // frequency ratio reached at the end (pitch bends)
};

// Adds to what the buffer already holds, so notes may overlap; samples past its end are dropped.
// The partial weights must not sum to zero, because the result is divided by that sum. With WOOD
// it is 1 + 0.35 + 0.12 = 1.47, which keeps a note within its amplitude however many partials it
// has.
void Add(std::vector<float>& out, const Note& n) {
  const auto first = static_cast<std::size_t>(n.start * SoundClips::SAMPLE_RATE);
  const auto count = static_cast<std::size_t>(n.seconds * SoundClips::SAMPLE_RATE);
  double weights = 0.0;
  for (const auto& p : n.partials) weights += p.second;
  std::vector<double> phase(n.partials.size(), 0.0);
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SoundClips::SAMPLE_RATE;
    const double attack = std::min(1.0, t / n.attackSeconds);
    // The last 10 ms fade to zero, so that no note ends with a click.
    const double tail = std::min(1.0, (n.seconds - t) / 0.01);
    const double envelope = attack * std::exp(-n.decayPerSecond * t) * std::max(0.0, tail);
    // Moves in a straight line from 1 to the glide ratio: 150 Hz with a glide of 0.7 ends near 105
    // Hz.
    const double bend = 1.0 + (n.glide - 1.0) * (t / n.seconds);
    double value = 0.0;
    for (std::size_t k = 0; k < n.partials.size(); ++k) {
      // The phase is summed step by step because the frequency changes along the note. Computing
      // it from the time and the current frequency would give a wrong pitch during a bend.
      phase[k] += TWO_PI * n.frequency * bend * n.partials[k].first / SoundClips::SAMPLE_RATE;
      value += std::sin(phase[k]) * n.partials[k].second;
    }
    out[first + i] += static_cast<float>(n.amplitude * envelope * value / weights);
  }
}

// Noise through a one-pole low-pass whose corner moves from `fromHz` to `toHz`, shaped by a
// rise-and-fall envelope: wind rather than hiss.
void AddSwoosh(std::vector<float>& out, double start, double seconds, double fromHz, double toHz,
               double amplitude) {
  // The fixed start value makes the noise the same on every run. The multiplication below relies
  // on unsigned arithmetic wrapping at 32 bits.
  std::uint32_t state = 0x9e3779b9u;
  double low = 0.0;
  const auto first = static_cast<std::size_t>(start * SoundClips::SAMPLE_RATE);
  const auto count = static_cast<std::size_t>(seconds * SoundClips::SAMPLE_RATE);
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Uses the upper 24 bits, as the low bits of such a generator repeat after short periods.
    // Dividing by 2^24 gives 0 up to just under 1, which is then stretched to -1 up to just under
    // 1.
    const double white = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    const double t = static_cast<double>(i) / static_cast<double>(count);
    const double corner = fromHz + (toHz - fromHz) * t;
    // The share of the distance to the new noise value covered in one sample. It stays between 0
    // and 1 for a positive corner, so the filter cannot overshoot; a higher corner follows the
    // noise faster and sounds brighter.
    const double alpha = 1.0 - std::exp(-TWO_PI * corner / SoundClips::SAMPLE_RATE);
    low += alpha * (white - low);
    const double envelope = std::sin(std::numbers::pi * t);
    out[first + i] += static_cast<float>(amplitude * envelope * envelope * low);
  }
}

// Scales the clip so that its loudest sample is `peak`: every clip sits at a gentle level.
void Normalise(std::vector<float>& samples, float peak) {
  float loudest = 0.0f;
  for (float s : samples) loudest = std::max(loudest, std::abs(s));
  // A silent or empty buffer is left alone, which avoids dividing by zero.
  if (loudest <= 0.0f) return;
  const float scale = peak / loudest;
  for (float& s : samples) s *= scale;
}

// Because the whole clip is rescaled, note amplitudes only set the balance within a clip; the peak
// argument decides its final level.
std::shared_ptr<engine::AudioClip> Make(const char* name, std::vector<float> samples, float peak) {
  Normalise(samples, peak);
  return engine::AudioClip::Create(name, std::move(samples), 1, SoundClips::SAMPLE_RATE);
}

// Each clip is drawn once and shared.
std::shared_ptr<engine::AudioClip> Cached(std::shared_ptr<engine::AudioClip>& slot,
                                          const std::function<std::shared_ptr<engine::AudioClip>()>& draw) {
  if (!slot) slot = draw();
  return slot;
}

// These tables are filled during static initialisation, so no clip may be drawn from a static
// initialiser in another source file. Ratios such as 2.76 and 5.4 lie off the harmonic series,
// which gives the knock of wood.
const std::vector<std::pair<double, double>> WOOD{{1.0, 1.0}, {2.76, 0.35}, {5.4, 0.12}};
const std::vector<std::pair<double, double>> BELL{{1.0, 1.0}, {2.0, 0.3}, {3.0, 0.12}, {4.2, 0.05}};
const std::vector<std::pair<double, double>> SOFT{{1.0, 1.0}, {2.0, 0.18}};

}  // namespace

std::shared_ptr<engine::AudioClip> SoundClips::Click() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.035);
    // The pitch drops from 1250 Hz to about 1150 Hz, and the steep decay leaves about 3% of the
    // level when the end fade begins at 25 ms.
    Add(out, {0.0, 1250.0, 0.035, 1.0, 140.0, 0.0015, WOOD, 0.92});
    return Make("click", std::move(out), 0.30f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::Alert() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.46);
    Add(out, {0.0, 659.25, 0.30, 0.9, 9.0, 0.008, BELL});  // E5
    // Starts while the first note still sounds, and ends at 0.12 + 0.34 = 0.46 s, exactly the
    // buffer's length. A longer note would be cut before its end fade.
    Add(out, {0.12, 880.0, 0.34, 1.0, 8.0, 0.008, BELL});  // A5
    return Make("alert", std::move(out), 0.38f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::CountdownBeep() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.18);
    Add(out, {0.0, 587.33, 0.18, 1.0, 14.0, 0.006, SOFT});  // D5
    return Make("countdown-beep", std::move(out), 0.35f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::CountdownGo() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.42);
    Add(out, {0.0, 880.0, 0.42, 1.0, 6.0, 0.006, SOFT});    // A5
    // Starts together with the note above at 0.6 of its amplitude, so the two are heard as one
    // chord.
    Add(out, {0.0, 1108.73, 0.42, 0.6, 6.0, 0.006, SOFT});  // C#6
    return Make("countdown-go", std::move(out), 0.40f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::Shoot() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.32);
    // The corner rises through 1450 Hz halfway, where the envelope is at its loudest.
    AddSwoosh(out, 0.0, 0.32, 500.0, 2400.0, 1.0);
    return Make("shoot", std::move(out), 0.32f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::Bounce() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.22);
    Add(out, {0.0, 150.0, 0.22, 1.0, 20.0, 0.002, WOOD, 0.7});
    return Make("bounce", std::move(out), 0.42f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::Goal() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.9);
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};  // C5 E5 G5 C6
    // Each note starts 0.07 s after the one before and is shorter by as much, so all end together
    // at 0.9 s: the last starts at 0.21 s and lasts 0.69 s.
    for (int i = 0; i < 4; ++i) Add(out, {0.07 * i, notes[i], 0.9 - 0.07 * i, 1.0, 4.5, 0.006, BELL});
    return Make("goal", std::move(out), 0.42f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::Miss() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(0.5);
    Add(out, {0.0, 493.88, 0.25, 1.0, 8.0, 0.008, SOFT});  // B4
    Add(out, {0.18, 392.0, 0.32, 1.0, 7.0, 0.008, SOFT});  // G4
    return Make("miss", std::move(out), 0.32f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::GameOver() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    auto out = Silence(1.5);
    const double notes[] = {392.0, 523.25, 659.25, 783.99};  // G4 C5 E5 G5
    // The same staggering with wider steps: the last note starts at 0.48 s and lasts 1.02 s, to
    // end at 1.5 s.
    for (int i = 0; i < 4; ++i) Add(out, {0.16 * i, notes[i], 1.5 - 0.16 * i, 1.0, 2.6, 0.01, BELL});
    return Make("game-over", std::move(out), 0.42f);
  });
}

std::shared_ptr<engine::AudioClip> SoundClips::MusicLoop() {
  static std::shared_ptr<engine::AudioClip> clip;
  return Cached(clip, [] {
    // Four chords of two seconds, each under a four-second sine-squared window that overlaps its
    // neighbours by half; the windows sum to a constant and the last wraps onto the start, so
    // the loop has no seam.
    constexpr double LOOP = 8.0;
    constexpr double CHORD = 2.0;
    const std::vector<std::vector<double>> chords{{261.63, 329.63, 392.0, 493.88},  // C maj7
                                                  {220.0, 261.63, 329.63, 392.0},   // A min7
                                                  {174.61, 220.0, 261.63, 329.63},  // F maj7
                                                  {196.0, 246.94, 293.66, 392.0}};  // G
    const auto length = static_cast<std::size_t>(LOOP * SAMPLE_RATE);
    std::vector<float> out(length, 0.0f);
    for (std::size_t c = 0; c < chords.size(); ++c) {
      // The windows start at -1, 1, 3 and 5 s and peak at 1, 3, 5 and 7 s. Two overlap at each
      // moment, and as sin² + cos² = 1 their weights sum to one.
      const double start = CHORD * static_cast<double>(c) - CHORD / 2;
      const auto span = static_cast<std::size_t>(2 * CHORD * SAMPLE_RATE);
      for (std::size_t i = 0; i < span; ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        const double w = std::sin(std::numbers::pi * t / (2 * CHORD));
        double value = 0.0;
        for (double f : chords[c])
          value += std::sin(TWO_PI * f * (start + t)) + 0.15 * std::sin(TWO_PI * 2 * f * (start + t));
        // Rounds instead of truncating, as a product just below a whole number would otherwise
        // fall one sample early, doubling one sample and leaving a gap at the next.
        auto at = static_cast<long long>(std::llround((start + t) * SAMPLE_RATE));
        // The remainder of a negative number is negative in C++, so the length is added before the
        // second remainder. Time -1 s lands at 7 s and 8.5 s at 0.5 s. The sines use the unwrapped
        // time, so each wave runs on smoothly across the loop point.
        at = ((at % static_cast<long long>(length)) + static_cast<long long>(length)) %
             static_cast<long long>(length);
        out[static_cast<std::size_t>(at)] += static_cast<float>(w * w * value);
      }
    }
    return Make("music-loop", std::move(out), 0.22f);
  });
}

// Measures as Normalise does, so a clip made here gives about the peak it was made with; an empty
// clip gives 0.
float SoundClips::Peak(const engine::AudioClip& clip) {
  float loudest = 0.0f;
  for (float s : clip.samples) loudest = std::max(loudest, std::abs(s));
  return loudest;
}

}  // namespace OrvelConnect
