#pragma once
// The app's configuration file "orvel.json": where the cloud lives, the client-account settings,
// the account manager's build settings and the BLE backend. Read once at start-up on the main
// thread, before any manager is made. The file holds the client-account password, so it is
// written for its owner only; its values are never logged.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/NetworkManager.h"
#include "platform/cloud/CloudConfig.h"

namespace app {

struct AppConfig {
  static constexpr const char* FILE_NAME = "orvel.json";
  static constexpr const char* BLE_BACKEND_KEY = "bleBackend";
  // Backend names the file and the command line accept.
  static constexpr const char* BLE_SIMULATED = "simulated";
  static constexpr const char* BLE_BLUEZ = "bluez";
  static constexpr const char* BLE_NONE = "none";

  platform::CloudConfig cloud;
  OrvelConnect::AccountSettings account;
  std::string bleBackend = BLE_SIMULATED;
  // Players the screens set up for: 1, or 2 to ask for one or two players before each game.
  static constexpr const char* PLAYERS_KEY = "players";
  int players = 1;

  // Every setting as the file writes it (one flat object).
  nlohmann::json ToJson() const;
  // Overrides the settings the object names; unknown keys are ignored. On a wrong type or value
  // nothing changes and `error` names the key.
  bool Apply(const nlohmann::json& json, std::string* error);

  // $XDG_CONFIG_HOME/orvel/orvel.json, else ~/.config/orvel/orvel.json ("orvel.json" without
  // either).
  static std::string DefaultPath();
  static bool IsBleBackend(const std::string& name);

  // Points every address of one orvel-cloud (sign-in, database, storage, push, the default
  // profile picture, the IP echo and the manual) at `baseUrl`, such as http://127.0.0.1:8642.
  void UseServer(const std::string& baseUrl);
  // An http:// or https:// address with a host and no query, as UseServer takes it.
  static bool IsServerAddress(const std::string& baseUrl);
};

// What LoadConfig does when the file does not exist.
enum class MissingConfig { CREATE = 0, USE_DEFAULTS = 1 };

struct ConfigLoad {
  AppConfig config;
  // The file did not exist and was written with the defaults.
  bool created = false;
  // What was wrong with the file (the defaults are in `config` then); empty when it was read.
  std::string error;
  // Notes that are not failures, such as permissions that were tightened.
  std::vector<std::string> notes;
};

// Reads the file at `path`, creating it with the defaults when it is missing (or, with
// USE_DEFAULTS, only using them). A file that cannot be read or parsed, or holds a wrong value,
// leaves every setting at its default and is left as it is; `error` tells where (with the line
// for a parse failure).
ConfigLoad LoadConfig(const std::string& path, MissingConfig missing = MissingConfig::CREATE);

// Writes `config` to `path` with owner-only permissions (folders made as needed); false with
// `error` set when it cannot.
bool WriteConfig(const std::string& path, const AppConfig& config, std::string* error);

}  // namespace app
