#pragma once
// The store for deployments that outgrow one machine: one PostgreSQL database shared by any
// number of stateless orvel-cloud processes. Everything a process keeps lives in the database;
// push messages cross processes through LISTEN/NOTIFY. Safe to call from many threads: each
// call borrows a pooled connection and runs as one transaction. SQL stays inside this file pair.

#include "Store.h"
#include "TokenCache.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pg_conn;

namespace orvelcloud {

class PgConnection;

class PostgresStore : public Store {
 public:
  // Connects to `url` (a libpq connection URI, postgresql://…), creates or upgrades the schema
  // and starts the listener for push messages and token changes. A live ID token found is
  // answered from memory for up to `tokenKeepMs` while the listener hears of every change to
  // tokens and accounts (0: always looked up). Answers nothing and sets `error` when any of
  // that fails.
  static std::unique_ptr<PostgresStore> Open(const std::string& url, int poolSize, std::string& error,
                                             int64_t tokenKeepMs = kDefaultTokenKeepMs);
  ~PostgresStore() override;

  Result<Json> ReadTree(const TreePath& path) override;
  Result<std::vector<Json>> ReadTrees(const std::vector<TreePath>& paths) override;
  Result<std::string> ReadAnswer(const TreePath& path) override;
  Result<Json> ReadShallow(const TreePath& path) override;
  Status WriteTree(const std::vector<TreeSet>& sets) override;
  Result<WriteOutcome> WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                   const std::vector<TreeSet>& sets) override;

  Result<bool> CreateAccount(const Account& account) override;
  Result<std::optional<Account>> FindAccountByEmail(const std::string& email) override;
  Result<std::optional<Account>> FindAccountById(const std::string& uid) override;
  Status UpdatePasswordHash(const std::string& uid, const std::string& hash) override;
  Status SetAccountDisabled(const std::string& uid, bool disabled) override;

  Status PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) override;
  Result<std::optional<TokenRecord>> FindToken(TokenKind kind, const std::string& tokenHash) override;
  Result<bool> PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                const TokenRecord& record) override;
  Status DeleteTokenFamily(const std::string& family) override;
  Status DeleteExpiredTokens(int64_t nowMs) override;

  Result<bool> ReserveAttempt(const std::vector<FailureScope>& scopes, int64_t sinceMs,
                              int64_t nowMs) override;
  Status ReleaseAttempt(const std::vector<std::string>& scopes, int64_t atMs) override;
  Status ClearFailures(const std::string& scope) override;
  Status PruneFailures(int64_t beforeMs) override;

  Status PutObject(const ObjectMeta& meta, const std::string& bytes) override;
  Result<std::optional<ObjectMeta>> GetObjectMeta(const std::string& bucket,
                                                  const std::string& name) override;
  Result<std::optional<std::string>> GetObjectBytes(const std::string& bucket,
                                                    const std::string& name) override;

  uint64_t Subscribe(const std::string& uid, PushCallback callback) override;
  void Unsubscribe(uint64_t subscription) override;
  Result<int64_t> Publish(const std::string& uid, const std::string& message) override;

  // The schema version this build creates and upgrades to.
  static int SchemaVersion();

 private:
  PostgresStore(std::string url, int64_t tokenKeepMs);
  bool Initialize(int poolSize, std::string& error);
  void ListenLoop();
  void HeartbeatLoop();

  // Connections opened as they are needed, up to `size`.
  struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::unique_ptr<PgConnection>> idle;
    int open = 0;
    int size = 0;
  };
  std::unique_ptr<PgConnection> Acquire(Pool& pool, std::string& error);
  void Release(Pool& pool, std::unique_ptr<PgConnection> connection);
  // Runs `work` inside one transaction on a pooled connection (a read-only one on the read
  // pool); a failed call rolls back.
  template <class T>
  Result<T> Transaction(bool readOnly, const std::function<Result<T>(PgConnection&)>& work);
  Status WriteTransaction(const std::function<Status(PgConnection&)>& work);
  // Runs `work`, a single statement (its own snapshot, no transaction around it), on the read
  // pool.
  template <class T>
  Result<T> Read(const std::function<Result<T>(PgConnection&)>& work);

  std::string mUrl;
  TokenCache mTokens;
  std::string mNode;  // this process's name in push_subscriptions

  // Reads and writes have pools of their own, so that reads never queue behind writers
  // waiting for locks or for their commit to reach the disk.
  Pool mWrites;
  Pool mReads;

  std::atomic<bool> mStopping{false};
  std::thread mListener;
  std::thread mHeartbeat;
  std::mutex mHeartbeatMutex;
  std::condition_variable mHeartbeatWake;

  std::mutex mPushMutex;
  uint64_t mNextSubscription = 1;
  std::map<uint64_t, std::pair<std::string, PushCallback>> mSubscriptions;
};

}  // namespace orvelcloud
