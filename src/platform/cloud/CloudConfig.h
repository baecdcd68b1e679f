#pragma once
// Where the cloud client connects and the per-build cloud settings the gateway reads. Defaults
// point at orvel-cloud on loopback; the app replaces them from its configuration file. Plain
// value; copy it freely.

#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct CloudConfig {
  std::string authUrl = "http://127.0.0.1:8642/auth/v1";
  std::string tokenUrl = "http://127.0.0.1:8642/auth/v1";
  std::string cloudDatabaseUrl = "http://127.0.0.1:8642/db";
  std::string storageUrl = "http://127.0.0.1:8642/storage";
  std::string storageBucket = "orvel";
  std::string pushUrl = "http://127.0.0.1:8642/push/v1";
  // Names the app to the server; not a secret.
  std::string apiKey = "orvel-app";

  // E-mail domain of client accounts (after the "@").
  std::string clientEmailDomain = "clients.orvel.local";
  // The one password every client account gets (client sign-in by user name uses it too).
  std::string clientAccountPassword = "OrvelPlay24";
  // Picture address given to new client users.
  std::string defaultProfilePhotoUrl =
      "http://127.0.0.1:8642/storage/v0/b/orvel/o/profiles%2Fdefault.png?alt=media";

  // The app's persistent data folder: the write queue, the round journals and the device id live
  // here. Empty means $XDG_DATA_HOME/orvel (or ~/.local/share/orvel).
  std::string dataFolder;
  // Downloaded pictures, which can be fetched again: empty means $XDG_CACHE_HOME/orvel/pictures
  // (or ~/.cache/orvel/pictures), kept under the cap, least recently used first out.
  std::string pictureCacheFolder;
  double pictureCacheMegabytes = 64.0;

  // Sending of queued writes after a failure: the first retry waits this long, then twice as
  // long each time up to the maximum.
  double retryInitialSeconds = 0.5;
  double retryMaxSeconds = 15.0;
  // ID tokens are refreshed when they expire within this margin.
  double tokenRefreshMarginSeconds = 300.0;
  double connectTimeoutSeconds = 5.0;
  double readTimeoutSeconds = 30.0;

  // Overrides every field named in `json` (unknown keys are ignored, wrong types are refused
  // with the key named in `error`). Returns false and leaves the config as it was on a refusal.
  bool Apply(const nlohmann::json& json, std::string* error = nullptr);

  // The data folder, resolved and created when missing.
  std::string ResolvedDataFolder() const;

  bool operator==(const CloudConfig&) const = default;

  // The process-wide configuration the app loaded (defaults until it sets one).
  static CloudConfig Current();
  static void SetCurrent(const CloudConfig& config);
};

}  // namespace platform
