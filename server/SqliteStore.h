#pragma once
// The default store: one SQLite database (WAL, synchronous=FULL) in the data folder. One
// writer thread batches every queued write into a single transaction (group commit), so many
// concurrent writers share one fsync; reads run in parallel on pooled connections. Several
// processes (the server and the admin command line) may open the same file at once.

#include "Store.h"
#include "TokenCache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace cloudcommon {
class SharedWork;
}

namespace orvelcloud {

class SqliteConnection;

class SqliteStore : public Store {
 public:
  // Opens (creating when missing) the database file. Answers nothing and sets `error` when
  // the file cannot be opened or its schema not created. A live ID token found is answered
  // from memory for up to `tokenKeepMs` (0: always looked up): every change to tokens and
  // accounts goes through this object, which forgets what it changes as it commits; what
  // another process changes in the file (none of the admin commands touches them) shows
  // after that time.
  static std::unique_ptr<SqliteStore> Open(const std::string& file, std::string& error,
                                           int64_t tokenKeepMs = kDefaultTokenKeepMs);
  ~SqliteStore() override;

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

  // Large subtree reads are shared among several reader connections on one snapshot, each
  // reading the rows of a run of the subtree's children: by default in up to eight parts (no
  // more than the machine has cores) from 8,192 rows on, on the reading thread and the store's
  // part threads (one fewer than the default parts, shared by all reads). 1 reads everything in
  // one piece. Set before reads begin.
  struct ReadSplit {
    size_t parts;
    size_t minRows;
  };
  void SetReadSplit(ReadSplit split);

  // Runs `job` inside the next group commit on the writer thread and waits until that
  // transaction is durable. A job that answers a failure is rolled back alone.
  using WriteJob = std::function<Status(SqliteConnection&)>;
  Status Write(WriteJob job);

 private:
  SqliteStore(std::string file, int64_t tokenKeepMs);
  bool Initialize(std::string& error);
  void WriterLoop();
  void CheckpointLoop();

  // True when the subtree at `prefix` has enough rows to share its read, asked inside the read's
  // own transaction.
  bool IsLarge(SqliteConnection& db, const std::string& prefix) const;
  // Starts a read transaction on every reader, all on the same snapshot; false when that cannot
  // be had now (another process is writing), with no transaction left open.
  bool PinReaders(std::vector<std::unique_ptr<SqliteConnection>>& readers);
  // Nothing when the read is not worth sharing after all, or the readers cannot be had or
  // pinned: the caller reads in one piece.
  std::optional<Result<std::string>> ReadAnswerInParts(const std::string& prefix, size_t parts);

  std::unique_ptr<SqliteConnection> AcquireReader(std::string& error);
  void ReleaseReader(std::unique_ptr<SqliteConnection> connection);
  template <class T>
  Result<T> Read(const std::function<Result<T>(SqliteConnection&)>& query);

  struct PendingWrite {
    WriteJob job;
    std::promise<Status> done;
  };

  std::string mFile;
  TokenCache mTokens;
  std::unique_ptr<SqliteConnection> mWriter;
  std::mutex mQueueMutex;
  std::condition_variable mQueueReady;
  std::deque<PendingWrite> mQueue;
  bool mStopping = false;
  std::thread mWriterThread;
  std::unique_ptr<SqliteConnection> mCheckpointer;
  std::thread mCheckpointThread;
  std::condition_variable mCheckpointWake;  // only the checkpointer waits on it (under mQueueMutex)

  // Held by the writer thread for each transaction, and while readers are pinned to a snapshot.
  std::timed_mutex mPinMutex;
  std::atomic<int> mSharedReads{0};
  std::unique_ptr<SqliteConnection> mGate;  // takes the write lock while readers are pinned
  std::atomic<size_t> mSplitParts{std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8)};
  std::atomic<size_t> mSplitMinRows{8192};
  std::unique_ptr<cloudcommon::SharedWork> mPartWork;  // the threads beside the reading one, one per part

  std::mutex mReadersMutex;
  std::vector<std::unique_ptr<SqliteConnection>> mReaders;

  std::mutex mPushMutex;
  uint64_t mNextSubscription = 1;
  std::map<uint64_t, std::pair<std::string, PushCallback>> mSubscriptions;
};

}  // namespace orvelcloud
