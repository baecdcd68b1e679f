/*
 * Turns the settings into one flat JSON object and back, and keeps that object on disk. LoadConfig
 * reads and parses the text and hands it to Apply, which works on a copy and takes it over when no
 * key was refused; WriteConfig dumps ToJson into a temporary file and renames it over the target.
 * Errors travel as text, and LoadConfig takes the first word of Apply's message as the key whose
 * line it reports.
 */
#include "app/AppConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace app {
namespace {

namespace fs = std::filesystem;

// The account manager's settings, as the file names them.
struct AccountKey {
  const char* key;
  // A pointer to member, so one loop can read or write the field in whichever AccountSettings it
  // is given.
  std::string OrvelConnect::AccountSettings::*field;
};
// ToJson and Apply both walk this table, so a row added here is written to the file and accepted
// from it.
constexpr AccountKey ACCOUNT_KEYS[] = {
    {"packageId", &OrvelConnect::AccountSettings::packageId},
    {"publicIpEchoUrl", &OrvelConnect::AccountSettings::publicIpEchoUrl},
    {"userManualUrl", &OrvelConnect::AccountSettings::userManualUrl},
    {"iosStoreLinkPrefix", &OrvelConnect::AccountSettings::iosStoreLinkPrefix},
};

// 1-based line of the byte offset `byte` (as the JSON reader counts it) in `text`.
std::size_t LineOf(const std::string& text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Line where the key is first written, or 0 when it cannot be found.
std::size_t LineOfKey(const std::string& text, const std::string& key) {
  // The quotes belong to the search, so a key is not found inside a longer one.
  const std::size_t at = text.find('"' + key + '"');
  return at == std::string::npos ? 0 : LineOf(text, at);
}

// Reads errno at the moment of the call, so it has to run before another system call can change
// it.
std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

nlohmann::json AppConfig::ToJson() const {
  nlohmann::json json = {
      {"authUrl", cloud.authUrl},
      {"tokenUrl", cloud.tokenUrl},
      {"cloudDatabaseUrl", cloud.cloudDatabaseUrl},
      {"storageUrl", cloud.storageUrl},
      {"storageBucket", cloud.storageBucket},
      {"pushUrl", cloud.pushUrl},
      {"apiKey", cloud.apiKey},
      {"clientEmailDomain", cloud.clientEmailDomain},
      {"clientAccountPassword", cloud.clientAccountPassword},
      {"defaultProfilePhotoUrl", cloud.defaultProfilePhotoUrl},
      {"dataFolder", cloud.dataFolder},
      {"pictureCacheFolder", cloud.pictureCacheFolder},
      {"pictureCacheMegabytes", cloud.pictureCacheMegabytes},
      {"retryInitialSeconds", cloud.retryInitialSeconds},
      {"retryMaxSeconds", cloud.retryMaxSeconds},
      {"tokenRefreshMarginSeconds", cloud.tokenRefreshMarginSeconds},
      {"connectTimeoutSeconds", cloud.connectTimeoutSeconds},
      {"readTimeoutSeconds", cloud.readTimeoutSeconds},
      {BLE_BACKEND_KEY, bleBackend},
      {PLAYERS_KEY, players},
  };
  for (const AccountKey& entry : ACCOUNT_KEYS) json[entry.key] = account.*entry.field;
  return json;
}

bool AppConfig::Apply(const nlohmann::json& json, std::string* error) {
  // Lets each refusal set the message and return false in one expression; a null `error` drops the
  // text.
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (!json.is_object()) return fail("the configuration must be a JSON object");
  // Changes gather in this copy. An early return leaves the object as it was, even when earlier
  // keys were accepted.
  AppConfig next = *this;
  std::string why;
  // One key at a time, so that a refusal names the key it is about.
  for (const auto& [key, value] : json.items()) {
    if (key == BLE_BACKEND_KEY) {
      // The type is tested first, because get<std::string>() throws on a value that is not a
      // string.
      if (!value.is_string() || !IsBleBackend(value.get<std::string>()))
        return fail(key + " must be one of \"simulated\", \"bluez\", \"none\"");
      next.bleBackend = value.get<std::string>();
      continue;
    }
    if (key == PLAYERS_KEY) {
      if (!value.is_number_integer() || (value.get<int>() != 1 && value.get<int>() != 2))
        return fail(key + " must be 1 or 2");
      next.players = value.get<int>();
      continue;
    }
    auto account = std::find_if(std::begin(ACCOUNT_KEYS), std::end(ACCOUNT_KEYS),
                                [&name = key](const AccountKey& entry) { return name == entry.key; });
    if (account != std::end(ACCOUNT_KEYS)) {
      if (!value.is_string()) return fail(key + " must be a text");
      next.account.*(account->field) = value.get<std::string>();
      continue;
    }
    // A key not handled above goes on to the cloud settings as an object of its own, and their
    // message is passed on unchanged.
    if (!next.cloud.Apply(nlohmann::json{{key, value}}, &why)) return fail(why);
  }
  *this = std::move(next);
  return true;
}

std::string AppConfig::DefaultPath() {
  // A variable that is set but empty counts as unset here and for HOME below.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    return (fs::path(xdg) / "orvel" / FILE_NAME).string();
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return (fs::path(home) / ".config" / "orvel" / FILE_NAME).string();
  return FILE_NAME;
}

void AppConfig::UseServer(const std::string& baseUrl) {
  // Trailing slashes are dropped, so that appending "/db" does not give "//db".
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  cloud.authUrl = base + "/auth/v1";
  cloud.tokenUrl = base + "/auth/v1";
  cloud.cloudDatabaseUrl = base + "/db";
  cloud.storageUrl = base + "/storage";
  cloud.pushUrl = base + "/push/v1";
  // Built from the bucket name as it is now: a bucket changed after this call is not followed. The
  // %2F is the slash inside the stored object's name.
  cloud.defaultProfilePhotoUrl =
      base + "/storage/v0/b/" + cloud.storageBucket + "/o/profiles%2Fdefault.png?alt=media";
  account.publicIpEchoUrl = base + "/ip";
  account.userManualUrl = base + "/manual";
}

bool AppConfig::IsServerAddress(const std::string& baseUrl) {
  for (const char* scheme : {"http://", "https://"}) {
    const std::size_t length = std::char_traits<char>::length(scheme);
    if (baseUrl.size() > length && baseUrl.compare(0, length, scheme) == 0 &&
        baseUrl.find_first_of(" ?#\t\r\n", length) == std::string::npos)
      return true;
  }
  return false;
}

bool AppConfig::IsBleBackend(const std::string& name) {
  return name == BLE_SIMULATED || name == BLE_BLUEZ || name == BLE_NONE;
}

bool WriteConfig(const std::string& path, const AppConfig& config, std::string* error) {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  const fs::path target(path);
  std::error_code ec;
  // A bare file name has no parent, and then there is no folder to make.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("cannot make the folder " + target.parent_path().string() + ": " + ec.message());
  }
  // Written beside the file and moved over it, so a failed write never leaves half a file; the
  // temporary file is owner-only from its first byte.
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return fail("cannot write " + temporary + ": " + ErrnoText());
  const std::string text = config.ToJson().dump(2) + "\n";
  // The mode given to open counts only for a file it creates. A temporary file left by an earlier
  // run is narrowed here, before the password is written.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  // write may take part of the text, so the loop goes on from where it stopped; a call interrupted
  // by a signal is repeated.
  for (std::size_t written = 0; ok && written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is forced to disk before the rename, so the final name is not given to contents still
  // waiting to be written.
  ok = ::fsync(fd) == 0 && ok;
  // Taken before close, which could replace errno.
  std::string why = ok ? "" : ErrnoText();
  // close stands left of the &&, so the descriptor is released after a failed write too.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    why = ErrnoText();
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return fail("cannot write " + path + ": " + why);
  }
  return true;
}

ConfigLoad LoadConfig(const std::string& path, MissingConfig missing) {
  ConfigLoad load;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only a missing file leads on to the defaults being written or used; another failure, such as
    // a folder that may not be entered, is reported.
    if (errno != ENOENT) {
      load.error = path + ": " + ErrnoText();
      return load;
    }
    if (missing == MissingConfig::USE_DEFAULTS) return load;
    std::string why;
    if (WriteConfig(path, load.config, &why))
      load.created = true;
    else
      load.error = why;
    return load;
  }
  // The file holds the client-account password: a copy others can read is closed to them.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Keeps the owner's bits and the sticky bit: 0644 becomes 0600. A refusal is a note, and
    // loading goes on.
    if (::chmod(path.c_str(), info.st_mode & (S_IRWXU | S_ISVTX)) == 0)
      load.notes.push_back(path + " was readable by others; it is now readable by its owner only");
    else
      load.notes.push_back(path + " is readable by others and cannot be closed to them: " + ErrnoText());
  }

  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  if (!in.is_open()) {
    load.error = path + ": cannot be read";
    return load;
  }
  buffer << in.rdbuf();
  // The whole text is kept, because both line searches need it after parsing. An empty file gives
  // an empty text, which the parser refuses.
  const std::string text = buffer.str();
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1 and LineOf from 0. Zero is kept as it is, since subtracting
    // from it would wrap around.
    load.error = path + ":" + std::to_string(LineOf(text, e.byte == 0 ? 0 : e.byte - 1)) + ": not valid JSON";
    return load;
  }
  std::string why;
  // Starts from the defaults, so a key the file leaves out has its default value.
  AppConfig read;
  if (!read.Apply(json, &why)) {
    // "players must be 1 or 2" gives "players". When the word is not found in quotes, the line is
    // 0 and is left out of the message.
    std::string key = why.substr(0, why.find(' '));
    const std::size_t line = LineOfKey(text, key);
    load.error = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why;
    return load;
  }
  load.config = std::move(read);
  return load;
}

}  // namespace app
