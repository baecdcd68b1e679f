/*
 * Keeps token records in memory by hash, with two indexes that let a sign-in or an account be
 * forgotten without scanning all entries. A caller takes Turn, reads the store, then calls Keep
 * with that turn; every Forget call and SetLive raises the turn, so a record read before a change
 * is refused. Look-ups share the lock, changes hold it alone.
 */
#include "TokenCache.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace orvelcloud {

namespace {

// Records past their age are dropped every this many keeps.
constexpr int kSweepEvery = 4096;

}  // namespace

Clock SteadyClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

TokenCache::TokenCache(int64_t keepMs, Clock clock, size_t capacity)
    : mKeepMs(keepMs), mClock(std::move(clock)), mCapacity(capacity) {}

// An entry too old is passed over but not erased, as the shared lock allows no change. With 5000
// ms, a record kept at 1000 is found at 5999 and no longer at 6000.
std::optional<TokenRecord> TokenCache::Find(const std::string& hash) const {
  std::shared_lock lock(mMutex);
  if (!mLive) return std::nullopt;
  auto found = mEntries.find(hash);
  if (found == mEntries.end() || mClock() - found->second.keptMs >= mKeepMs) return std::nullopt;
  return found->second.record;
}

uint64_t TokenCache::Turn() const {
  std::shared_lock lock(mMutex);
  return mTurn;
}

void TokenCache::Keep(const std::string& hash, const TokenRecord& record, uint64_t turn) {
  if (mKeepMs <= 0) return;
  std::unique_lock lock(mMutex);
  // If Turn gave 7 and a sign-out has since made it 8, the record may predate the sign-out and is
  // dropped.
  if (!mLive || turn != mTurn) return;
  if (++mKeepsSinceSweep >= kSweepEvery) SweepLocked();
  // A full cache is emptied whole when a new hash arrives; renewing a hash already kept needs no
  // room.
  if (mEntries.size() >= mCapacity && !mEntries.count(hash)) ClearLocked();
  auto [entry, added] = mEntries.try_emplace(hash);
  if (!added && (entry->second.record.family != record.family || entry->second.record.uid != record.uid)) {
    // The same hash under another sign-in: only a replaced token, which forgets it first.
    return;
  }
  entry->second = {record, mClock()};
  if (added) {
    for (std::vector<std::string>* list : {&mByFamily[record.family], &mByAccount[record.uid]}) {
      // ForgetToken leaves the hash in these lists, so one kept again may be there already.
      if (std::find(list->begin(), list->end(), hash) == list->end()) list->push_back(hash);
    }
  }
}

void TokenCache::SweepLocked() {
  mKeepsSinceSweep = 0;
  const int64_t now = mClock();
  for (auto it = mEntries.begin(); it != mEntries.end();) {
    it = now - it->second.keptMs >= mKeepMs ? mEntries.erase(it) : std::next(it);
  }
  // Rebuilding both indexes from the surviving entries also drops hashes left behind by earlier
  // forgets.
  mByFamily.clear();
  mByAccount.clear();
  for (const auto& [hash, entry] : mEntries) {
    mByFamily[entry.record.family].push_back(hash);
    mByAccount[entry.record.uid].push_back(hash);
  }
}

void TokenCache::ForgetLocked(const std::vector<std::string>& hashes) {
  for (const std::string& hash : hashes) {
    auto found = mEntries.find(hash);
    if (found == mEntries.end()) continue;
    // The other index's list keeps the hash until its own key is forgotten or the cache is
    // cleared; a hash no longer kept there is skipped as above.
    mEntries.erase(found);
  }
}

void TokenCache::ClearLocked() {
  mEntries.clear();
  mByFamily.clear();
  mByAccount.clear();
}

void TokenCache::ForgetToken(const std::string& hash) {
  std::unique_lock lock(mMutex);
  // Raised even when the hash is not kept, since a look-up under way may be about to keep it.
  ++mTurn;
  mEntries.erase(hash);
}

void TokenCache::ForgetFamily(const std::string& family) {
  std::unique_lock lock(mMutex);
  ++mTurn;
  auto found = mByFamily.find(family);
  if (found == mByFamily.end()) return;
  ForgetLocked(found->second);
  mByFamily.erase(found);
}

void TokenCache::ForgetAccount(const std::string& uid) {
  std::unique_lock lock(mMutex);
  ++mTurn;
  auto found = mByAccount.find(uid);
  if (found == mByAccount.end()) return;
  ForgetLocked(found->second);
  mByAccount.erase(found);
}

void TokenCache::ForgetAll() {
  std::unique_lock lock(mMutex);
  ++mTurn;
  ClearLocked();
}

void TokenCache::SetLive(bool live) {
  std::unique_lock lock(mMutex);
  ++mTurn;
  mLive = live;
  ClearLocked();
}

}  // namespace orvelcloud
