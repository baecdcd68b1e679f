/*
 * Keeps one looping player behind a shared instance. PlayMusic stores the clip and plays it at
 * once if Start has found the audio source; otherwise it raises a flag, and Update plays the
 * stored clip once the source is there. A second manager destroys its own object in Awake without
 * becoming the instance.
 */
#include "shell/MusicManager.h"

#include <utility>

#include "engine/GameObject.h"

namespace OrvelConnect {

MusicManager* MusicManager::Instance = nullptr;

MusicManager* MusicManager::Create() {
  engine::GameObject* object = engine::GameObject::Create("MusicManager");
  engine::GameObject::DontDestroyOnLoad(object);
  object->AddComponent<engine::AudioSource>();
  return object->AddComponent<MusicManager>();
}

void MusicManager::Awake() {
  if (Instance && Instance != this) {
    engine::GameObject::Destroy(gameObject());
    return;
  }
  Instance = this;
  if (!gameObject()->parent()) engine::GameObject::DontDestroyOnLoad(gameObject());
}

void MusicManager::Start() {
  // A duplicate stops here too, so its source stays null and its PlayMusic can only store a clip.
  if (Instance != this) return;
  source = gameObject()->GetComponent<engine::AudioSource>();
  if (!source) source = gameObject()->AddComponent<engine::AudioSource>();
}

void MusicManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void MusicManager::PlayMusic(std::shared_ptr<engine::AudioClip> clip) {
  storedClip = std::move(clip);
  if (!source)
    playFromStored = true;
  else
    PlayStored();
}

void MusicManager::Update() {
  if (playFromStored && source) PlayStored();
}

void MusicManager::PlayStored() {
  source->loop = true;
  source->clip = storedClip;
  source->Play();
  playFromStored = false;
}

bool MusicManager::IsPlayingMusic() const { return source && source->isPlaying(); }

}  // namespace OrvelConnect
