/*
 * Overrides a configuration from parsed JSON, picks the data folder, and holds one configuration
 * for the whole process behind a mutex. Apply fills a copy through Take and stores it back only
 * once the whole copy is accepted, so a refused object changes nothing. Current and SetCurrent
 * exchange whole copies, so a configuration fetched earlier does not follow later changes.
 */
#include "platform/cloud/CloudConfig.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex gCurrentMutex;
CloudConfig gCurrent;

// A missing key counts as success and leaves the field as it was, which is what makes partial
// configurations work. A key that is present with null is refused as the wrong type. Any T other
// than std::string is read as a number.
template <class T>
bool Take(const nlohmann::json& json, const char* key, T& field, std::string& error) {
  auto it = json.find(key);
  if (it == json.end()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) {
      error = std::string(key) + " must be a text";
      return false;
    }
    field = it->get<std::string>();
  } else {
    if (!it->is_number()) {
      error = std::string(key) + " must be a number";
      return false;
    }
    field = it->get<double>();
  }
  return true;
}

}  // namespace

bool CloudConfig::Apply(const nlohmann::json& json, std::string* error) {
  std::string why;
  if (!json.is_object()) {
    if (error != nullptr) *error = "the cloud configuration must be a JSON object";
    return false;
  }
  CloudConfig next = *this;
  // The chain stops at the first refusal, so the error names the first bad key in this order, not
  // in the order of the JSON text.
  const bool ok = Take(json, "authUrl", next.authUrl, why) && Take(json, "tokenUrl", next.tokenUrl, why) &&
                  Take(json, "cloudDatabaseUrl", next.cloudDatabaseUrl, why) &&
                  Take(json, "storageUrl", next.storageUrl, why) &&
                  Take(json, "storageBucket", next.storageBucket, why) &&
                  Take(json, "pushUrl", next.pushUrl, why) && Take(json, "apiKey", next.apiKey, why) &&
                  Take(json, "clientEmailDomain", next.clientEmailDomain, why) &&
                  Take(json, "clientAccountPassword", next.clientAccountPassword, why) &&
                  Take(json, "defaultProfilePhotoUrl", next.defaultProfilePhotoUrl, why) &&
                  Take(json, "dataFolder", next.dataFolder, why) &&
                  Take(json, "pictureCacheFolder", next.pictureCacheFolder, why) &&
                  Take(json, "pictureCacheMegabytes", next.pictureCacheMegabytes, why) &&
                  Take(json, "retryInitialSeconds", next.retryInitialSeconds, why) &&
                  Take(json, "retryMaxSeconds", next.retryMaxSeconds, why) &&
                  Take(json, "tokenRefreshMarginSeconds", next.tokenRefreshMarginSeconds, why) &&
                  Take(json, "connectTimeoutSeconds", next.connectTimeoutSeconds, why) &&
                  Take(json, "readTimeoutSeconds", next.readTimeoutSeconds, why);
  // Written as a negated comparison so that NaN is refused too, as it fails every comparison.
  if (ok && !(next.pictureCacheMegabytes >= 0.0)) why = "pictureCacheMegabytes must be 0 or more";
  if (!ok || !why.empty()) {
    if (error != nullptr) *error = why;
    return false;
  }
  *this = next;
  return true;
}

// An empty environment variable counts as unset. With no dataFolder and no XDG_DATA_HOME, a HOME
// of /home/a gives /home/a/.local/share/orvel.
std::string CloudConfig::ResolvedDataFolder() const {
  std::filesystem::path folder;
  if (!dataFolder.empty()) {
    folder = dataFolder;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    folder = std::filesystem::path(xdg) / "orvel";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folder = std::filesystem::path(home) / ".local" / "share" / "orvel";
  } else {
    folder = std::filesystem::temp_directory_path() / "orvel";
  }
  // Failures to create the folder or set its permissions do not throw; the path is returned all
  // the same, so callers meet the problem when they use a file there.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The queue, the round journals, the device id: the player's own.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  return folder.string();
}

CloudConfig CloudConfig::Current() {
  std::lock_guard lock(gCurrentMutex);
  return gCurrent;
}

void CloudConfig::SetCurrent(const CloudConfig& config) {
  std::lock_guard lock(gCurrentMutex);
  gCurrent = config;
}

}  // namespace platform
