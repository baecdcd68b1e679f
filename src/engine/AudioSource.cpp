/*
 * Turns the play, pause and stop calls of a source into voice ids held from the current audio
 * backend. A source has at most one main voice, where 0 means none, plus a list of one-shot voices
 * layered over it. Listeners keep themselves in a shared list for as long as they exist, and their
 * volume passes straight through to the audio state.
 */
#include "engine/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/Math.h"

namespace engine {

namespace {

std::vector<AudioListener*>& Listeners() {
  static std::vector<AudioListener*> all;
  return all;
}

float Clamp01OrZero(float v) { return std::isnan(v) ? 0.0f : Mathf::Clamp01(v); }

}  // namespace

void AudioSource::volume(float value) {
  volume_ = Clamp01OrZero(value);
  // A muted source still stores the new volume but sends 0 to its voice.
  if (voice_) Audio::backend().SetVolume(voice_, mute ? 0.0f : volume_);
}

void AudioSource::Play() {
  // Stopping comes before the clip check, so a call without a clip still ends what was playing,
  // one-shots included.
  Stop();
  if (!clip) {
    Log::Warning("AudioSource on " + name() + ": no clip to play");
    return;
  }
  voice_ = Audio::backend().Start(clip, mute ? 0.0f : volume_, loop, false);
}

void AudioSource::Stop() {
  AudioBackend& backend = Audio::backend();
  if (voice_) backend.Stop(voice_);
  // Clearing the ids makes a second Stop harmless, as when a disable is followed by a destroy.
  voice_ = 0;
  for (int v : oneShots_) backend.Stop(v);
  oneShots_.clear();
}

void AudioSource::Pause() {
  // The id is kept so that UnPause can resume the same voice; one-shots play on.
  if (voice_) Audio::backend().Pause(voice_, true);
}

void AudioSource::UnPause() {
  if (voice_) Audio::backend().Pause(voice_, false);
}

bool AudioSource::isPlaying() const {
  AudioBackend& backend = Audio::backend();
  if (voice_ && backend.IsPlaying(voice_)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(), [&](int v) { return backend.IsPlaying(v); });
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale) {
  if (!oneShot) {
    Log::Warning("AudioSource on " + name() + ": no clip to play");
    return;
  }
  AudioBackend& backend = Audio::backend();
  // Finished one-shots are dropped before each new one, so the list does not grow with every
  // sound.
  std::erase_if(oneShots_, [&](int v) { return !backend.IsPlaying(v); });
  // The product is clamped, not the scale: volume 0.8 with scale 2 gives 1.6 and plays at 1.
  float v = mute ? 0.0f : Clamp01OrZero(volume_ * volumeScale);
  if (int id = backend.Start(oneShot, v, false, true)) oneShots_.push_back(id);
}

void AudioSource::OnEnable() {
  if (playOnAwake && !awakePlayed_ && clip) {
    // Set only when a clip exists, so a source enabled without one can still start at a later
    // enable; after that first start, enabling again stays silent.
    awakePlayed_ = true;
    Play();
  }
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

AudioListener::AudioListener() { Listeners().push_back(this); }

AudioListener::~AudioListener() { std::erase(Listeners(), this); }

float AudioListener::volume() { return Audio::listenerVolume(); }

void AudioListener::volume(float value) { Audio::listenerVolume(value); }

const std::vector<AudioListener*>& AudioListener::All() { return Listeners(); }

}  // namespace engine
