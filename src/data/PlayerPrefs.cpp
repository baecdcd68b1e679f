/*
 * Serves preferences from an in-memory map of texts that is never changed once published: readers
 * load the current pointer, while writers copy the map, alter the copy and publish it. Changes
 * made by key are also passed to the account manager when there is one. The getters move values
 * still held in the engine's settings into this map. Make changes on the main loop, since the
 * manager they call is bound to it.
 */
#include "data/PlayerPrefs.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <system_error>

#include "data/NetworkManager.h"
#include "data/RecordJson.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace OrvelConnect {

namespace {

// Starts as an empty map rather than a null pointer, so callers can dereference the loaded pointer
// unchecked.
std::atomic<std::shared_ptr<const PlayerPrefs::Map>>& Current() {
  static std::atomic<std::shared_ptr<const PlayerPrefs::Map>> map{std::make_shared<const PlayerPrefs::Map>()};
  return map;
}

// Accepts a text only if the number fills it: for int, "12" gives 12, but "12a" and "1.5" stop
// before the end and give nothing. Empty and out-of-range texts also give nothing.
template <class T>
std::optional<T> ParseWhole(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> Lookup(const std::string& key) {
  // Holding the pointer keeps this map alive even if another one is published during the search.
  std::shared_ptr<const PlayerPrefs::Map> map = Current().load();
  auto it = map->find(key);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

void WriteToCloud(const std::string& key, const std::string& value) {
  if (NetworkManager::instance) NetworkManager::instance->SetPlayerPref(key, value);
}

void NotANumber(const std::string& key, const std::string& text, const char* kind) {
  engine::Log::Warning("PlayerPrefs: \"" + key + "\" holds \"" + text + "\", not " + kind +
                       "; the default is used");
}

}  // namespace

// Swaps the whole map without sending anything to the account manager, unlike Put.
void PlayerPrefs::ReplaceMap(Map map) { Current().store(std::make_shared<const Map>(std::move(map))); }

std::shared_ptr<const PlayerPrefs::Map> PlayerPrefs::Snapshot() { return Current().load(); }

void PlayerPrefs::Put(const std::string& key, const std::string& value) {
  auto next = std::make_shared<Map>(*Current().load());
  (*next)[key] = value;
  Current().store(std::move(next));
  WriteToCloud(key, value);
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) { Put(key, value); }

void PlayerPrefs::SetInt(const std::string& key, int value) { Put(key, std::to_string(value)); }

void PlayerPrefs::SetFloat(const std::string& key, float value) { Put(key, FloatText(value)); }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
  if (std::optional<std::string> stored = Lookup(key)) return *stored;
  // Reached only when the map lacks the key, so a value in the map wins. The local copy is deleted
  // after Put, and later reads find the key in the map.
  if (engine::Settings::HasKey(key)) {
    std::string value = engine::Settings::GetString(key, defaultValue);
    Put(key, value);
    engine::Settings::DeleteKey(key);
    return value;
  }
  return defaultValue;
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
  if (std::optional<std::string> stored = Lookup(key)) {
    if (std::optional<int> value = ParseWhole<int>(*stored)) return *value;
    NotANumber(key, *stored, "an integer");
    // Text that doesn't parse ends the search here; the engine's settings are not consulted.
    return defaultValue;
  }
  if (engine::Settings::HasKey(key)) {
    const int value = engine::Settings::GetInt(key, defaultValue);
    Put(key, std::to_string(value));
    engine::Settings::DeleteKey(key);
    return value;
  }
  return defaultValue;
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
  float value = defaultValue;
  if (std::optional<std::string> stored = Lookup(key)) {
    if (std::optional<float> parsed = ParseWhole<float>(*stored)) {
      value = *parsed;
    } else {
      // Unlike in GetInt, the search goes on, so a local value can still replace the default.
      NotANumber(key, *stored, "a number");
    }
  }
  // A local value wins once, even over a synced one, and then lives only in the synced store.
  if (engine::Settings::HasKey(key)) {
    value = engine::Settings::GetFloat(key, defaultValue);
    Put(key, FloatText(value));
    engine::Settings::DeleteKey(key);
  }
  return value;
}

bool PlayerPrefs::HasKey(const std::string& key) { return Lookup(key).has_value(); }

void PlayerPrefs::DeleteKey(const std::string& key) {
  std::shared_ptr<const Map> map = Current().load();
  // An absent key causes neither a new map nor a removal request.
  if (!map->contains(key)) return;
  auto next = std::make_shared<Map>(*map);
  next->erase(key);
  Current().store(std::move(next));
  if (NetworkManager::instance) NetworkManager::instance->RemovePlayerPref(key);
}

void PlayerPrefs::DeleteAll() {
  std::shared_ptr<const Map> map = Current().load();
  if (NetworkManager::instance) {
    // Walks the map loaded above, which stays unchanged whatever is published meanwhile.
    for (const auto& entry : *map) NetworkManager::instance->RemovePlayerPref(entry.first);
  }
  Current().store(std::make_shared<const Map>());
}

}  // namespace OrvelConnect
