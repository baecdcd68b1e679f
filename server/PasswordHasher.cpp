/*
 * Hashes and checks passwords with libsodium while a counter of free slots bounds how many run
 * together. Hash and Verify each take a slot before the costly call and return it straight after,
 * whatever the outcome.
 */
#include "PasswordHasher.h"

#include <sodium.h>

#include <algorithm>

namespace orvelcloud {

HashLimits HashLimits::Interactive() {
  return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

HashLimits HashLimits::Minimum() {
  return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(HashLimits limits, int workers)
    : mLimits(limits), mFree(std::max(1, workers)) {
  // A repeated sodium_init answers 1, so only a negative result is a failure.
  if (sodium_init() < 0) std::abort();
}

void PasswordHasher::Acquire() {
  std::unique_lock lock(mMutex);
  mSlotFree.wait(lock, [this] { return mFree > 0; });
  --mFree;
}

void PasswordHasher::Release() {
  {
    std::lock_guard lock(mMutex);
    ++mFree;
  }
  mSlotFree.notify_one();
}

std::optional<std::string> PasswordHasher::Hash(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  Acquire();
  const int rc =
      crypto_pwhash_str_alg(out, password.data(), password.size(), mLimits.opsLimit,
                            static_cast<size_t>(mLimits.memLimitBytes), crypto_pwhash_ALG_ARGON2ID13);
  Release();
  if (rc != 0) return std::nullopt;
  return std::string(out);
}

bool PasswordHasher::Verify(const std::string& hash, const std::string& password) {
  // A libsodium hash string fits in STRBYTES with its ending null, so a longer one needs no slot.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  Acquire();
  const bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  Release();
  return ok;
}

bool PasswordHasher::NeedsRehash(const std::string& hash) const {
  // Only reads the parameters in the string, so no slot is taken. An unreadable hash also answers
  // true.
  return crypto_pwhash_str_needs_rehash(hash.c_str(), mLimits.opsLimit,
                                        static_cast<size_t>(mLimits.memLimitBytes)) != 0;
}

}  // namespace orvelcloud
