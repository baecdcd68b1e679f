#pragma once
// Live ID tokens as the store last found them, kept for a short time so that most requests
// resolve their token without a database look-up. A kept record stays right only while every
// change that could make it wrong (a sign-out, an account disabled or changed, a token
// replaced) reaches this cache: the store calls Forget* for each, in every process that shares
// it, and marks the cache not live while it cannot be sure they reach it (then nothing is
// answered from memory). Records older than `keepMs` are looked up again in any case, which
// bounds what a change made behind the store's back (by hand in the database) can go unseen.
// Any thread.

#include "Clock.h"
#include "Store.h"

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvelcloud {

class TokenCache {
 public:
  // `keepMs` 0 keeps nothing. `clock` is a steady count of milliseconds.
  TokenCache(int64_t keepMs, Clock clock, size_t capacity = 200000);

  // The record kept for the token hash `hash`, or nothing (look it up in the store).
  std::optional<TokenRecord> Find(const std::string& hash) const;
  // Taken before the store is read for a token, and handed to Keep with what it found: a
  // change forgotten in between (which the read may or may not have seen) keeps it out.
  uint64_t Turn() const;
  void Keep(const std::string& hash, const TokenRecord& record, uint64_t turn);

  void ForgetToken(const std::string& hash);
  void ForgetFamily(const std::string& family);
  void ForgetAccount(const std::string& uid);
  void ForgetAll();
  // While not live (at the start, and while changes may be missed) nothing is kept or found;
  // becoming live or not forgets everything.
  void SetLive(bool live);

 private:
  struct Entry {
    TokenRecord record;
    int64_t keptMs = 0;
  };
  void ForgetLocked(const std::vector<std::string>& hashes);
  void ClearLocked();
  void SweepLocked();

  const int64_t mKeepMs;
  const Clock mClock;
  const size_t mCapacity;
  mutable std::shared_mutex mMutex;
  bool mLive = false;
  uint64_t mTurn = 0;
  int mKeepsSinceSweep = 0;
  std::unordered_map<std::string, Entry> mEntries;  // by token hash
  std::unordered_map<std::string, std::vector<std::string>> mByFamily;
  std::unordered_map<std::string, std::vector<std::string>> mByAccount;
};

// A steady millisecond clock for the cache's ages.
Clock SteadyClock();

}  // namespace orvelcloud
