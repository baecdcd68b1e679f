#include "data/GameManager.h"

#include "data/PlaySession.h"
#include "device/AppLink.h"
#include "engine/GameObject.h"

namespace OrvelConnect {

GameManager* GameManager::instance = nullptr;

GameManager::~GameManager() { Release(); }

void GameManager::Awake() {
  if (instance && instance != this && instance->gameObject() != gameObject()) {
    engine::GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  // Setting a start or end position marks the session being recorded as valid.
  AppLink::instance().markSessionValid = [this] {
    if (session) session->validSession = true;
  };
}

void GameManager::OnDestroy() { Release(); }

void GameManager::Release() {
  if (instance != this) return;
  instance = nullptr;
  AppLink::instance().markSessionValid = nullptr;
}

}  // namespace OrvelConnect
