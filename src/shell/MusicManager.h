#pragma once
// Plays one background clip in a loop across scene changes. A clip asked for before the music
// source exists starts as soon as it does. Main thread only.
#include <memory>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class MusicManager : public engine::Behaviour {
 public:
  static MusicManager* Instance;

  // The manager on its own object kept across scene changes.
  static MusicManager* Create();

  engine::AudioSource* source = nullptr;
  std::shared_ptr<engine::AudioClip> storedClip;
  bool playFromStored = false;

  void PlayMusic(std::shared_ptr<engine::AudioClip> clip);
  bool IsPlayingMusic() const;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void PlayStored();
};

}  // namespace OrvelConnect
