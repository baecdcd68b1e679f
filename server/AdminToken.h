#pragma once
// The administrator token: from the environment (ORVEL_ADMIN_TOKEN) or from a file that only
// its owner may read. Only its hash is held in memory. The file is looked at again (at most
// once a second) so that a token set with the admin command line takes effect on a running
// server. Any thread.

#include "Clock.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orvelcloud {

class AdminToken {
 public:
  // Uses the environment when ORVEL_ADMIN_TOKEN is set; otherwise the file, creating it with
  // a fresh random token when `createIfMissing`. Answers nothing with `error` set on failure.
  static std::optional<AdminToken> Load(const std::string& file, bool createIfMissing, std::string& error);
  // Writes a new token to the file (owner read/write only).
  static bool Write(const std::string& file, const std::string& token, std::string& error);

  AdminToken(const AdminToken& other);
  bool Matches(const std::string& token);

 private:
  AdminToken() = default;
  void ReloadIfChanged();

  std::string mFile;  // empty when the token came from the environment
  std::mutex mMutex;
  std::string mHash;
  int64_t mModifiedNs = 0;
  int64_t mCheckedMs = 0;
};

}  // namespace orvelcloud
