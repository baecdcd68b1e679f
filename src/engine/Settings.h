#pragma once
// The engine's persistent key-value store for device-local choices: int, float and string values
// in one JSON file ($XDG_CONFIG_HOME/orvel/settings.json unless a path is given at start). Saving
// writes a temp file, syncs it and renames it over the old one, so a crash leaves either the old
// or the new file. A corrupt file is logged, set aside and replaced by an empty store.
// Main thread only.

#include <string>
#include <string_view>

namespace engine {

class Settings {
 public:
  // Reads the store from `path` (empty: the default location). Called by the engine at start.
  static void Open(const std::string& path = "");
  static const std::string& path();
  static std::string DefaultPath();

  // A missing key, or a key holding another type, gives the default.
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetInt(std::string_view key, int value);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetFloat(std::string_view key, float value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = "");
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the store if it changed since the last save; false (and an error) if it could not.
  static bool Save();
  static bool dirty();
};

}  // namespace engine
