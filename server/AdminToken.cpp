/*
 * Holds the hash of the administrator token and compares presented tokens with it. Load chooses
 * the source once: a non-empty environment variable, else the file, which it can create through
 * Write. After that, Matches lets ReloadIfChanged look for a newer file before comparing, both
 * under the mutex. Write replaces the file by renaming, so a running server reads either the old
 * token or the new one whole.
 */
#include "AdminToken.h"

#include "Secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvelcloud {

namespace {

constexpr size_t kMinimumTokenLength = 32;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

bool ReadTokenFile(const std::string& file, std::string& token, int64_t& modifiedNs, std::string& error) {
  struct stat info {};
  // The time is taken before the content is read. If the file is replaced in between, the older
  // time is kept with the newer text, and the next check reads the file again instead of missing a
  // change.
  if (stat(file.c_str(), &info) != 0) {
    error = "cannot read " + file + ": " + std::strerror(errno);
    return false;
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  token = Trim(text.str());
  modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (token.size() < kMinimumTokenLength) {
    error = "the administrator token in " + file + " is shorter than 32 characters";
    return false;
  }
  return true;
}

}  // namespace

bool AdminToken::Write(const std::string& file, const std::string& token, std::string& error) {
  if (token.size() < kMinimumTokenLength) {
    error = "an administrator token needs at least 32 characters";
    return false;
  }
  // In the same folder as the target, since rename replaces a file atomically only within one file
  // system.
  const std::string temporary = file + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = token + "\n";
  // A short write counts as a failure, and fsync comes before the rename so that the final name
  // does not point to content still unwritten.
  const bool written =
      ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    error = "cannot write " + file + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<AdminToken> AdminToken::Load(const std::string& file, bool createIfMissing,
                                           std::string& error) {
  AdminToken admin;
  if (const char* fromEnvironment = std::getenv("ORVEL_ADMIN_TOKEN"); fromEnvironment && *fromEnvironment) {
    const std::string token = Trim(fromEnvironment);
    if (token.size() < kMinimumTokenLength) {
      error = "ORVEL_ADMIN_TOKEN is shorter than 32 characters";
      return std::nullopt;
    }
    admin.mHash = HashToken(token);
    // mFile stays empty, which turns ReloadIfChanged off.
    return admin;
  }
  admin.mFile = file;
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    if (!createIfMissing) {
      error = "no administrator token file at " + file;
      return std::nullopt;
    }
    if (!Write(file, RandomToken(32), error)) return std::nullopt;
  }
  std::string token;
  if (!ReadTokenFile(file, token, admin.mModifiedNs, error)) return std::nullopt;
  admin.mHash = HashToken(token);
  return admin;
}

// Written out because a mutex cannot be copied; the copy gets its own. `other` is not locked, so
// copy before sharing it between threads.
AdminToken::AdminToken(const AdminToken& other)
    : mFile(other.mFile), mHash(other.mHash), mModifiedNs(other.mModifiedNs), mCheckedMs(other.mCheckedMs) {}

// The caller must hold mMutex.
void AdminToken::ReloadIfChanged() {
  if (mFile.empty()) return;
  const int64_t now = SystemClock()();
  if (now - mCheckedMs < 1000) return;
  mCheckedMs = now;
  struct stat info {};
  if (stat(mFile.c_str(), &info) != 0) return;  // keep the last good token
  const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (modified == mModifiedNs) return;
  std::string token;
  std::string error;
  int64_t modifiedNs = 0;
  // When the new file cannot be used, hash and time both stay: the old token keeps working and the
  // file is tried again at a later check.
  if (ReadTokenFile(mFile, token, modifiedNs, error)) {
    mHash = HashToken(token);
    mModifiedNs = modifiedNs;
  }
}

bool AdminToken::Matches(const std::string& token) {
  if (token.empty()) return false;
  const std::string hash = HashToken(token);
  std::lock_guard lock(mMutex);
  ReloadIfChanged();
  return ConstantTimeEquals(hash, mHash);
}

}  // namespace orvelcloud
