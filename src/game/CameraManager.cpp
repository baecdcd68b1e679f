/*
 * Checks the listener count once, at start, so a listener added later changes nothing here.
 */
#include "game/CameraManager.h"

#include "engine/AudioSource.h"
#include "engine/GameObject.h"

void CameraManager::Start() {
  if (engine::AudioListener::All().size() < 2) return;
  if (auto* listener = gameObject()->GetComponent<engine::AudioListener>()) listener->enabled(false);
}
