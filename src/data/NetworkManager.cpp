#include "data/NetworkManager.h"

#include "device/AppLink.h"
#include "engine/GameObject.h"

#ifndef ORVEL_PACKAGE_ID
#define ORVEL_PACKAGE_ID "com.orvelrehab.hoopshot"
#endif

namespace OrvelConnect {

NetworkManager* NetworkManager::instance = nullptr;

std::string NetworkManager::ApplicationPackageId() { return ORVEL_PACKAGE_ID; }

static void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string NetworkManager::AdjustPackageName(std::string identifier) {
  ReplaceAll(identifier, ".ios", "");
  ReplaceAll(identifier, "foxtrail", "foxstrail");
  return identifier;
}

std::int64_t NetworkManager::UnixTime(const DateTime& dateTime) {
  return OrvelConnect::UnixTime(dateTime);
}

std::int64_t NetworkManager::UnixTimeNow() { return OrvelConnect::UnixTimeNow(); }

NetworkManager::~NetworkManager() { Release(); }

void NetworkManager::Awake() {
  if (instance && instance != this) {
    engine::GameObject::Destroy(this);
    return;
  }
  instance = this;
  engine::GameObject::DontDestroyOnLoad(gameObject());
  packageName = AdjustPackageName(ApplicationPackageId());

  AppLink& link = AppLink::instance();
  link.userId = [this] { return userId; };
  link.unixTimeNow = [] { return UnixTimeNow(); };
  link.packageName = [this] { return packageName; };
}

void NetworkManager::OnDestroy() { Release(); }

void NetworkManager::Release() {
  if (instance != this) return;
  instance = nullptr;
  AppLink& link = AppLink::instance();
  link.userId = nullptr;
  link.unixTimeNow = nullptr;
  link.packageName = nullptr;
}

}  // namespace OrvelConnect
