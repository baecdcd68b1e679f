/*
 * Holds typed values in one map per process, fills it from a JSON file with one section per type,
 * and writes it back only when Save is called. Setters and deletes change just the map and mark it
 * dirty. The accessors lock the store's mutex and then go through Opened, which loads the default
 * file if nothing was opened before; OpenLocked and Opened expect that lock to be held already.
 */
#include "engine/Settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "engine/Log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Value = std::variant<int, float, std::string>;

// A key has one type at a time, the one its variant holds. The std::less<> comparator lets a
// string_view be looked up without building a string.
struct Store {
  std::mutex mutex;
  std::string path;
  std::map<std::string, Value, std::less<>> values;
  bool dirty = false;
  bool opened = false;
};

// Outlives any single engine, so values stay until Open reads a file again.
Store& TheStore() {
  static Store store;
  return store;
}

// Beside the target, because rename cannot move a file to another file system.
std::string TempPathFor(const std::string& path) { return path + ".tmp"; }

// A free name beside the file for setting aside a corrupt one.
std::string AsidePathFor(const std::string& path) {
  std::string base = path + ".corrupt";
  if (!fs::exists(base)) return base;
  // Tries ".corrupt", then ".corrupt.1" to ".corrupt.999"; if all are taken, ".corrupt.last" is
  // used and overwritten each time.
  for (int i = 1; i < 1000; ++i) {
    std::string candidate = base + "." + std::to_string(i);
    if (!fs::exists(candidate)) return candidate;
  }
  return base + ".last";
}

// Reads `path` into `values`; false when it exists but cannot be understood.
bool ReadFile(const std::string& path, std::map<std::string, Value, std::less<>>& values) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened, as on a first run, counts as an empty store.
  if (!in) return true;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions switched off, a syntax error comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  // A section may be absent, but one of the wrong shape rejects the whole file before any value is
  // taken. A single bad entry further down is only skipped.
  for (const char* section : {"int", "float", "string"}) {
    if (doc.contains(section) && !doc[section].is_object()) return false;
  }
  if (doc.contains("int")) {
    for (auto& [key, v] : doc["int"].items()) {
      // Compared as long long before narrowing: 3000000000 is skipped instead of turning into a
      // negative int.
      if (v.is_number_integer() && v.get<long long>() >= INT32_MIN && v.get<long long>() <= INT32_MAX)
        values[key] = static_cast<int>(v.get<long long>());
      else
        Log::Warning("Settings: ignored int \"" + key + "\" with a value that is not an int");
    }
  }
  if (doc.contains("float")) {
    for (auto& [key, v] : doc["float"].items()) {
      // Whole numbers pass too, so 2 is read as 2.0f. A key found in several sections keeps the
      // value from the last one read.
      if (v.is_number())
        values[key] = v.get<float>();
      else
        Log::Warning("Settings: ignored float \"" + key + "\" with a value that is not a number");
    }
  }
  if (doc.contains("string")) {
    for (auto& [key, v] : doc["string"].items()) {
      if (v.is_string())
        values[key] = v.get<std::string>();
      else
        Log::Warning("Settings: ignored string \"" + key + "\" with a value that is not a string");
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    // write may take only part of the data: if 60 of 100 bytes go out, the next round sends the
    // other 40. An interrupted call is simply repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Temp file, fsync, rename, fsync of the folder: a crash leaves the old file or the new one.
bool WriteAtomically(const std::string& path, const std::string& data, std::string& error) {
  fs::path target(path);
  std::error_code ec;
  // An error here is not checked, since opening the temp file then fails and reports the cause.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string temp = TempPathFor(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::string("cannot create ") + temp + ": " + std::strerror(errno);
    return false;
  }
  // Synced before the rename; otherwise a crash could leave the final name pointing at data that
  // never reached the disk.
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  // Kept because close may overwrite errno before the message is built.
  int savedErrno = errno;
  ::close(fd);
  if (!ok) {
    error = std::string("cannot write ") + temp + ": " + std::strerror(savedErrno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::string("cannot rename ") + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts only once the folder is synced. A failure here is not reported, as the
  // new file is already in place.
  std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

// Drops whatever is in memory, including changes not yet saved.
void OpenLocked(Store& s, const std::string& path) {
  s.path = path.empty() ? Settings::DefaultPath() : path;
  s.values.clear();
  s.dirty = false;
  s.opened = true;
  std::error_code ec;
  // A temp file left over means a save was interrupted before its rename: the old file holds.
  std::string temp = TempPathFor(s.path);
  if (fs::exists(temp, ec)) {
    Log::Warning("Settings: removed an unfinished save " + temp);
    fs::remove(temp, ec);
  }
  if (!ReadFile(s.path, s.values)) {
    s.values.clear();
    std::string aside = AsidePathFor(s.path);
    // Moved away so that the next Save does not write over the damaged content.
    fs::rename(s.path, aside, ec);
    if (ec)
      Log::Error("Settings file " + s.path + " is corrupt and could not be set aside (" + ec.message() +
                 "); starting empty");
    else
      Log::Error("Settings file " + s.path + " is corrupt; set aside as " + aside + ", starting empty");
  }
}

// Does not lock: std::mutex is not recursive and the callers already hold it.
Store& Opened() {
  Store& s = TheStore();
  if (!s.opened) OpenLocked(s, "");
  return s;
}

// Copies the value out under the lock. Types are not converted: a key set with SetInt gives
// GetFloat its default.
template <class T>
T GetTyped(std::string_view key, T def) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Store& s = Opened();
  auto it = s.values.find(key);
  if (it == s.values.end()) return def;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return def;
}

void SetValue(std::string_view key, Value value) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Store& s = Opened();
  auto it = s.values.find(key);
  // Storing an equal value leaves the store unchanged and Save with nothing to do. The type counts
  // as well, so replacing int 1 with float 1.0f is a change.
  if (it != s.values.end() && it->second == value) return;
  s.values.insert_or_assign(std::string(key), std::move(value));
  s.dirty = true;
}

}  // namespace

// A variable that is set but empty is treated as unset; without either one the file goes into the
// working directory.
std::string Settings::DefaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return (fs::path(xdg) / "orvel" / "settings.json").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".config" / "orvel" / "settings.json").string();
  return (fs::current_path() / "orvel-settings.json").string();
}

void Settings::Open(const std::string& path) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  OpenLocked(s, path);
}

const std::string& Settings::path() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  return Opened().path;
}

int Settings::GetInt(std::string_view key, int defaultValue) { return GetTyped<int>(key, defaultValue); }
void Settings::SetInt(std::string_view key, int value) { SetValue(key, value); }
float Settings::GetFloat(std::string_view key, float defaultValue) {
  return GetTyped<float>(key, defaultValue);
}

void Settings::SetFloat(std::string_view key, float value) {
  // JSON has no NaN or infinity: the library would write null, and the next load would skip the
  // key.
  if (!std::isfinite(value)) {
    Log::Warning("Settings: refused a float for \"" + std::string(key) + "\" that is not a finite number");
    return;
  }
  SetValue(key, value);
}

std::string Settings::GetString(std::string_view key, std::string_view defaultValue) {
  return GetTyped<std::string>(key, std::string(defaultValue));
}
void Settings::SetString(std::string_view key, std::string_view value) { SetValue(key, std::string(value)); }

bool Settings::HasKey(std::string_view key) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  return Opened().values.count(key) > 0;
}

void Settings::DeleteKey(std::string_view key) {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Store& s = Opened();
  auto it = s.values.find(key);
  if (it == s.values.end()) return;
  s.values.erase(it);
  s.dirty = true;
}

void Settings::DeleteAll() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Store& s = Opened();
  if (s.values.empty()) return;
  s.values.clear();
  s.dirty = true;
}

bool Settings::dirty() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  return Opened().dirty;
}

bool Settings::Save() {
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  Store& s = Opened();
  // An unchanged store is still written when its file is missing, so the first Save creates one
  // even without values.
  if (!s.dirty && fs::exists(s.path)) return true;
  nlohmann::json doc = {{"int", nlohmann::json::object()},
                        {"float", nlohmann::json::object()},
                        {"string", nlohmann::json::object()}};
  for (const auto& [key, value] : s.values) {
    if (const int* i = std::get_if<int>(&value))
      doc["int"][key] = *i;
    else if (const float* f = std::get_if<float>(&value))
      doc["float"][key] = *f;
    else
      doc["string"][key] = std::get<std::string>(value);
  }
  std::string error;
  // Replace invalid UTF-8 rather than fail: a stored string is never lost whole.
  std::string data = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!WriteAtomically(s.path, data, error)) {
    Log::Error("Settings could not be saved: " + error);
    return false;
  }
  // Cleared only after a successful write, so a failed save is tried again by the next call.
  s.dirty = false;
  return true;
}

}  // namespace engine
