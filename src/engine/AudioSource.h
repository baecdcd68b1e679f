#pragma once
// A sound player on an object, and the listener whose volume scales every sound. Sources play
// through Audio::backend(); a source stops its sound when it is disabled or destroyed.
// Main thread only.

#include <memory>
#include <vector>

#include "engine/Audio.h"
#include "engine/Behaviour.h"

namespace engine {

class AudioSource : public Behaviour {
 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;

  float volume() const { return volume_; }
  // Kept within 0..1; a playing sound follows at once.
  void volume(float value);

  // Plays the clip from its start (a sound already playing from this source stops first).
  void Play();
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const;
  // Plays a clip once on top of whatever this source plays; Stop ends these too.
  void PlayOneShot(const std::shared_ptr<AudioClip>& oneShot, float volumeScale = 1.0f);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  float volume_ = 1.0f;
  int voice_ = 0;
  std::vector<int> oneShots_;
  bool awakePlayed_ = false;
};

class AudioListener : public Behaviour {
 public:
  AudioListener();
  ~AudioListener() override;

  // The volume over every sound, 0..1 (0 mutes the game).
  static float volume();
  static void volume(float value);
  // Listeners that exist now, enabled or not.
  static const std::vector<AudioListener*>& All();
};

}  // namespace engine
