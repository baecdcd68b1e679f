#pragma once
// A store in front of the real one that can hold one write back until the test lets it go, so
// that a test can stand exactly between a request's checks and its write and let another
// request through first. Everything else passes straight through.

#include "Store.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace orvelcloud::testing {

// Holds the first write whose name starts with the armed prefix. Names: "tree:" and the
// slash-joined path of the write's first set; "token:id", "token:refresh", "token:push";
// "object:" and the object's name.
class WriteGate {
 public:
  void Arm(std::string prefix) {
    std::lock_guard lock(mMutex);
    mPrefix = std::move(prefix);
    mArmed = true;
    mHeld = false;
    mReleased = false;
  }

  // The store calls this before every write; the matching one waits here.
  void Pass(const std::string& name) {
    std::unique_lock lock(mMutex);
    if (!mArmed || name.compare(0, mPrefix.size(), mPrefix) != 0) return;
    mArmed = false;
    mHeld = true;
    mChanged.notify_all();
    // Bounded, so a broken test cannot hang the run; the test fails on its own expectations.
    mChanged.wait_for(lock, std::chrono::seconds(20), [this] { return mReleased; });
    mHeld = false;
  }

  // Waits (bounded) until a write is held; false when none arrived.
  bool WaitHeld() {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mHeld; });
  }

  void Release() {
    std::lock_guard lock(mMutex);
    mArmed = false;
    mReleased = true;
    mChanged.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::string mPrefix;
  bool mArmed = false;
  bool mHeld = false;
  bool mReleased = false;
};

inline std::string WriteName(const std::vector<TreeSet>& sets) {
  std::string name = "tree:";
  if (sets.empty()) return name;
  for (size_t i = 0; i < sets.front().path.size(); ++i) {
    if (i) name += '/';
    name += sets.front().path[i];
  }
  return name;
}

inline const char* TokenName(TokenKind kind) {
  switch (kind) {
    case TokenKind::ID:
      return "token:id";
    case TokenKind::REFRESH:
      return "token:refresh";
    case TokenKind::PUSH:
      return "token:push";
  }
  return "token:";
}

class GatedStore : public Store {
 public:
  explicit GatedStore(Store& inner) : mInner(inner) {}
  WriteGate& gate() { return mGate; }

  Result<Json> ReadTree(const TreePath& path) override { return mInner.ReadTree(path); }
  Result<std::vector<Json>> ReadTrees(const std::vector<TreePath>& paths) override {
    return mInner.ReadTrees(paths);
  }
  Result<std::string> ReadAnswer(const TreePath& path) override { return mInner.ReadAnswer(path); }
  Result<Json> ReadShallow(const TreePath& path) override { return mInner.ReadShallow(path); }
  Status WriteTree(const std::vector<TreeSet>& sets) override {
    mGate.Pass(WriteName(sets));
    return mInner.WriteTree(sets);
  }
  Result<WriteOutcome> WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                   const std::vector<TreeSet>& sets) override {
    mGate.Pass(WriteName(sets));
    if (beforeConditionalWrite) beforeConditionalWrite();
    return mInner.WriteTreeIf(conditions, sets);
  }

  // Runs before every conditional tree write (after its checks), on the request's thread.
  std::function<void()> beforeConditionalWrite;

  Result<bool> CreateAccount(const Account& account) override { return mInner.CreateAccount(account); }
  Result<std::optional<Account>> FindAccountByEmail(const std::string& email) override {
    return mInner.FindAccountByEmail(email);
  }
  Result<std::optional<Account>> FindAccountById(const std::string& uid) override {
    return mInner.FindAccountById(uid);
  }
  Status UpdatePasswordHash(const std::string& uid, const std::string& hash) override {
    return mInner.UpdatePasswordHash(uid, hash);
  }
  Status SetAccountDisabled(const std::string& uid, bool disabled) override {
    return mInner.SetAccountDisabled(uid, disabled);
  }

  Status PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) override {
    mGate.Pass(TokenName(kind));
    return mInner.PutToken(kind, tokenHash, record);
  }
  Result<std::optional<TokenRecord>> FindToken(TokenKind kind, const std::string& tokenHash) override {
    return mInner.FindToken(kind, tokenHash);
  }
  Result<bool> PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                const TokenRecord& record) override {
    mGate.Pass(TokenName(kind));
    return mInner.PutTokenOfFamily(kind, tokenHash, record);
  }
  Status DeleteTokenFamily(const std::string& family) override { return mInner.DeleteTokenFamily(family); }
  Status DeleteExpiredTokens(int64_t nowMs) override { return mInner.DeleteExpiredTokens(nowMs); }

  Result<bool> ReserveAttempt(const std::vector<FailureScope>& scopes, int64_t sinceMs,
                              int64_t nowMs) override {
    return mInner.ReserveAttempt(scopes, sinceMs, nowMs);
  }
  Status ReleaseAttempt(const std::vector<std::string>& scopes, int64_t atMs) override {
    return mInner.ReleaseAttempt(scopes, atMs);
  }
  Status ClearFailures(const std::string& scope) override { return mInner.ClearFailures(scope); }
  Status PruneFailures(int64_t beforeMs) override { return mInner.PruneFailures(beforeMs); }

  Status PutObject(const ObjectMeta& meta, const std::string& bytes) override {
    mGate.Pass("object:" + meta.name);
    return mInner.PutObject(meta, bytes);
  }
  Result<std::optional<ObjectMeta>> GetObjectMeta(const std::string& bucket,
                                                  const std::string& name) override {
    return mInner.GetObjectMeta(bucket, name);
  }
  Result<std::optional<std::string>> GetObjectBytes(const std::string& bucket,
                                                    const std::string& name) override {
    return mInner.GetObjectBytes(bucket, name);
  }

  uint64_t Subscribe(const std::string& uid, PushCallback callback) override {
    return mInner.Subscribe(uid, std::move(callback));
  }
  void Unsubscribe(uint64_t subscription) override { mInner.Unsubscribe(subscription); }
  Result<int64_t> Publish(const std::string& uid, const std::string& message) override {
    return mInner.Publish(uid, message);
  }

 private:
  Store& mInner;
  WriteGate mGate;
};

}  // namespace orvelcloud::testing
