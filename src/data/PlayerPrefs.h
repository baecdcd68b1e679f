#pragma once
// The player's preferences that follow the player from device to device: one in-memory map for
// the process, loaded from the cloud when a player is selected, every change written back to the
// current player's cloud entry at once. Values an older build kept in the engine's local store
// move here the first time they are read. Main thread; the map is replaced whole (one pointer
// swap), so a reader never sees half of an old and half of a new map.
#include <map>
#include <memory>
#include <string>

#include "data/OldFormat.h"

namespace OrvelConnect {

class PlayerPrefs {
 public:
  using Map = std::map<std::string, std::string>;

  static void SetString(const std::string& key, const std::string& value);
  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  // A stored text that is not a decimal integer (or float) reads as the default, with one log
  // line; the stored value is left as it is.
  static int GetInt(const std::string& key, int defaultValue = 0);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  // Whether the synced map holds the key; the local store is not consulted.
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  // Removes every synced key here and in the cloud; the local store is left alone.
  static void DeleteAll();

  // The account manager replaces the map whole: with an empty one when a load starts or the
  // player changes, with the received one when the load completes.
  static void ReplaceMap(Map map);
  static std::shared_ptr<const Map> Snapshot();

 private:
  static void Put(const std::string& key, const std::string& value);
};

}  // namespace OrvelConnect
