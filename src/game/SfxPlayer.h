#pragma once
// How the game's controllers play a sound on their object's audio source (made when the object
// has none): the clip is set on the source and played, unless the source is already playing, in
// which case the clip is only set. Main thread only.

#include <memory>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/GameObject.h"

class SfxPlayer {
 public:
  void Play(engine::GameObject& owner, const std::shared_ptr<engine::AudioClip>& clip) {
    if (!source_) {
      source_ = owner.GetComponent<engine::AudioSource>();
      if (!source_) source_ = owner.AddComponent<engine::AudioSource>();
    }
    bool busy = source_->isPlaying();
    source_->clip = clip;
    if (!busy && clip) source_->Play();
  }

 private:
  engine::AudioSource* source_ = nullptr;
};
