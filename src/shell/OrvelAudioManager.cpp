/*
 * Turns sound requests into flags on the shared instance and plays them in Update, so a request
 * never touches a player directly. Requests made with no instance go into static flags, which the
 * next manager to become the instance takes over in Awake.
 */
#include "shell/OrvelAudioManager.h"

#include "engine/GameObject.h"
#include "shell/SoundClips.h"

namespace OrvelConnect {

OrvelAudioManager* OrvelAudioManager::instance = nullptr;

OrvelAudioManager* OrvelAudioManager::Create() {
  engine::GameObject* object = engine::GameObject::Create("OrvelAudioManager");
  engine::GameObject::DontDestroyOnLoad(object);
  auto* manager = object->AddComponent<OrvelAudioManager>();
  manager->clickPlayer = object->AddComponent<engine::AudioSource>();
  manager->clickPlayer->clip = SoundClips::Click();
  manager->AlertPlayer = object->AddComponent<engine::AudioSource>();
  manager->AlertPlayer->clip = SoundClips::Alert();
  return manager;
}

void OrvelAudioManager::Click() {
  if (instance)
    instance->playClick = true;
  else
    pendingClick_ = true;
}

void OrvelAudioManager::Alert() {
  if (instance)
    instance->playAlert = true;
  else
    pendingAlert_ = true;
}

void OrvelAudioManager::Awake() {
  if (instance) return;
  instance = this;
  playClick = playClick || pendingClick_;
  playAlert = playAlert || pendingAlert_;
  pendingClick_ = pendingAlert_ = false;
}

void OrvelAudioManager::Update() {
  if (playAlert) {
    // The flag is cleared even when there is no player, so such a request is dropped, not retried
    // every frame.
    playAlert = false;
    if (AlertPlayer) AlertPlayer->Play();
  }
  if (playClick) {
    playClick = false;
    if (clickPlayer) clickPlayer->Play();
  }
}

void OrvelAudioManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

}  // namespace OrvelConnect
