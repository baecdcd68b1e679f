#pragma once
// Argon2id password hashes (libsodium). At most `workers` hashes run at once, whatever the
// number of request threads, so a burst of sign-ins costs at most workers × memory limit.
// Callers block until a slot is free. Any thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace orvelcloud {

struct HashLimits {
  uint64_t opsLimit;
  uint64_t memLimitBytes;
  static HashLimits Interactive();
  static HashLimits Minimum();  // for tests that are not about hashing
};

class PasswordHasher {
 public:
  PasswordHasher(HashLimits limits, int workers);

  std::optional<std::string> Hash(const std::string& password);
  bool Verify(const std::string& hash, const std::string& password);
  // True when the hash was made with other limits than the current ones.
  bool NeedsRehash(const std::string& hash) const;

 private:
  void Acquire();
  void Release();

  HashLimits mLimits;
  int mFree;
  std::mutex mMutex;
  std::condition_variable mSlotFree;
};

}  // namespace orvelcloud
