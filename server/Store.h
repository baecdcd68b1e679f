#pragma once
// Everything orvel-cloud keeps: the database tree, accounts, tokens, sign-in failure counters,
// storage objects, push registrations, and the fan-out of push messages. Implementations are
// safe to call from many threads at once; a call that returns success for a write has made it
// durable. SQL and every other storage detail stay inside the implementation.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvelcloud {

using Json = nlohmann::ordered_json;
using TreePath = std::vector<std::string>;

// Outcome of a store call: ok, or a message for the server log (never shown to callers).
struct Status {
  bool ok = true;
  std::string error;

  static Status Ok() { return {}; }
  static Status Fail(std::string message) { return {false, std::move(message)}; }
};

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;

  bool ok() const { return value.has_value(); }
  static Result Of(T v) { return {std::move(v), {}}; }
  static Result Fail(std::string message) { return {std::nullopt, std::move(message)}; }
};

// One replacement in the tree: `value` (already in stored form, see cloudcommon/TreeJson.h)
// replaces whatever is at `path`; null removes it.
struct TreeSet {
  TreePath path;
  Json value;
};

// Something a write's permission was decided on: the value at `path` (stored form, null when
// absent) as it was read, or, with `presenceOnly`, only whether anything was there (`value`
// true or false).
struct TreeCondition {
  TreePath path;
  Json value;
  bool presenceOnly = false;
};

enum class WriteOutcome { WRITTEN, CONFLICT };

// A sign-in failure scope (an account or a client address) and its limit.
struct FailureScope {
  std::string scope;
  int64_t limit = 0;
};

struct Account {
  std::string uid;
  std::string email;  // lower case
  std::string passwordHash;
  bool disabled = false;
  int64_t createdMs = 0;
};

enum class TokenKind { ID = 0, REFRESH = 1, PUSH = 2 };

// How long a store may answer a live ID token it found from memory (see TokenCache).
constexpr int64_t kDefaultTokenKeepMs = 5000;

struct TokenRecord {
  std::string uid;
  int64_t expiresMs = 0;
  std::string family;            // hash of the refresh token a sign-in started with; ties its tokens to it
  bool accountDisabled = false;  // as FindToken found the account; not stored with the token
};

struct ObjectMeta {
  std::string name;
  std::string bucket;
  std::string contentType;
  int64_t size = 0;
  int64_t createdMs = 0;
  std::string md5Base64;
  std::string downloadTokens;
};

class Store {
 public:
  virtual ~Store() = default;

  // Tree. Reads answer the stored form (objects only, children in no fixed order); null when
  // nothing is there.
  virtual Result<Json> ReadTree(const TreePath& path) = 0;
  // ReadTree of each path, in their order, as one read: one snapshot of the tree, and one
  // round trip for a store across the network.
  virtual Result<std::vector<Json>> ReadTrees(const std::vector<TreePath>& paths) {
    std::vector<Json> values;
    values.reserve(paths.size());
    for (const TreePath& path : paths) {
      Result<Json> value = ReadTree(path);
      if (!value.ok()) return Result<std::vector<Json>>::Fail(value.error);
      values.push_back(std::move(*value.value));
    }
    return Result<std::vector<Json>>::Of(std::move(values));
  }
  // The database's answer for `path` as JSON text: cloudcommon::AnswerText of ReadTree's
  // value, written straight from the stored rows ("null" when nothing is there).
  virtual Result<std::string> ReadAnswer(const TreePath& path) = 0;
  // The keys of the children of `path` (an object of key → true), the value itself for a
  // leaf, null when absent. Costs in proportion to the number of children.
  virtual Result<Json> ReadShallow(const TreePath& path) = 0;
  // Applies every set in order, atomically.
  virtual Status WriteTree(const std::vector<TreeSet>& sets) = 0;
  // The same, but only when every condition still holds, checked in the write's own
  // transaction while no other write can change the checked nodes until it commits. CONFLICT,
  // with nothing written, when one no longer holds: the caller decides again on fresh reads.
  virtual Result<WriteOutcome> WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                           const std::vector<TreeSet>& sets) = 0;

  // Accounts. CreateAccount answers false when the e-mail is taken.
  virtual Result<bool> CreateAccount(const Account& account) = 0;
  virtual Result<std::optional<Account>> FindAccountByEmail(const std::string& email) = 0;
  virtual Result<std::optional<Account>> FindAccountById(const std::string& uid) = 0;
  virtual Status UpdatePasswordHash(const std::string& uid, const std::string& hash) = 0;
  virtual Status SetAccountDisabled(const std::string& uid, bool disabled) = 0;

  // Tokens, kept by the hash of the token only.
  virtual Status PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) = 0;
  // FindToken reads the token's account in the same look-up: nothing for a token whose account
  // is gone, `accountDisabled` set for a disabled one.
  virtual Result<std::optional<TokenRecord>> FindToken(TokenKind kind, const std::string& tokenHash) = 0;
  // Stores a token (ID or push) of the sign-in `record.family` only while that sign-in's
  // refresh token is still stored (not signed out, in any process); false, storing nothing,
  // once it is gone.
  virtual Result<bool> PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                        const TokenRecord& record) = 0;
  // Removes the refresh token `family` and every token issued from it.
  virtual Status DeleteTokenFamily(const std::string& family) = 0;
  virtual Status DeleteExpiredTokens(int64_t nowMs) = 0;

  // Sign-in failures per scope (an account or a client address), in a sliding window.
  // One sign-in attempt: when every scope has fewer than its limit of failures since
  // `sinceMs`, records a failure at `nowMs` for each (taken back with ReleaseAttempt when the
  // attempt succeeds) and answers true; else records nothing and answers false. Count and
  // record are one step, so concurrent attempts in any process cannot pass the limit.
  virtual Result<bool> ReserveAttempt(const std::vector<FailureScope>& scopes, int64_t sinceMs,
                                      int64_t nowMs) = 0;
  // Removes one failure of each scope recorded at `atMs` (a reserved attempt that succeeded).
  virtual Status ReleaseAttempt(const std::vector<std::string>& scopes, int64_t atMs) = 0;
  virtual Status ClearFailures(const std::string& scope) = 0;
  // Drops failures older than `beforeMs`.
  virtual Status PruneFailures(int64_t beforeMs) = 0;

  // Storage objects. An object stored already keeps its download tokens: `meta.downloadTokens`
  // is stored only with a new object, so an address handed out once keeps working.
  virtual Status PutObject(const ObjectMeta& meta, const std::string& bytes) = 0;
  virtual Result<std::optional<ObjectMeta>> GetObjectMeta(const std::string& bucket,
                                                          const std::string& name) = 0;
  virtual Result<std::optional<std::string>> GetObjectBytes(const std::string& bucket,
                                                            const std::string& name) = 0;

  // Push fan-out: a message published for an account reaches every subscriber of that account
  // in every server process sharing this store. Callbacks run on a thread of the store and
  // must not block.
  using PushCallback = std::function<void(const std::string& message)>;
  virtual uint64_t Subscribe(const std::string& uid, PushCallback callback) = 0;
  virtual void Unsubscribe(uint64_t subscription) = 0;
  // Answers the number of streams reached.
  virtual Result<int64_t> Publish(const std::string& uid, const std::string& message) = 0;
};

}  // namespace orvelcloud
