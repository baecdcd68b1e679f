#pragma once
// The app instance's outgoing writes (database sets and removes, storage uploads, a round's
// totals), kept in SQLite in the app's data folder (WAL, synchronous FULL) until the server has
// taken them. Enqueue stores a write on disk before it returns, on the caller's thread, and
// never waits for the network: the sender thread holds the database only for its own short
// steps. One sender thread sends writes in the order they were made, for the account that made
// them, only while that account is signed in; a write the server cannot be reached for stays
// and is retried with back-off, also after a restart. A write the server refuses is dropped
// with an error in the log. When the disk refuses a write (full, read-only, broken), the write
// is held in memory, in its place in the order, and storing is retried with back-off; the
// caller is told it is not on disk, and the log gets at most one line a minute per cause.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud/CloudError.h"

struct sqlite3;

namespace platform {

class CloudApp;

// ROUND: the totals of one played round, added once however often it is sent (see
// RoundTotals).
enum class WriteKind { PUT = 0, DELETE = 1, UPLOAD = 2, ROUND = 3 };

struct QueuedWrite {
  int64_t seq = 0;
  std::string uid;
  WriteKind kind = WriteKind::PUT;
  std::string path;  // database path ("a/b", keys unencoded) or storage object name
  std::string body;  // JSON text, or the uploaded bytes
  std::string contentType;
  // For an upload: the database write that records the uploaded object, made by the queue
  // itself once the upload is in, with the object's download address put into the record's
  // member `followField`. Kept with the upload on disk, so a record is never lost to a restart
  // between the upload and its record.
  std::string followPath;
  std::string followBody;
  std::string followField;
  // The played round this write belongs to ("" for none): its writes count as one result
  // waiting to be sent.
  std::string roundKey;
};

// The body of a ROUND write at a prescription's path: `add` maps paths below it to the amounts
// added (totals, today's counts, sessions), `best` is a score record that replaces the one at
// `bestPath` only when its "score" is higher. Sent as one PATCH with increments, conditional on
// the prescription's ETag, that also marks the round as counted under
// "countedRounds/<round key>": a round found marked is not counted again.
struct RoundTotals {
  std::string roundKey;
  std::map<std::string, int64_t> add;
  std::string bestPath;
  std::string bestJson;  // "" for no score

  std::string ToJson() const;
  static std::optional<RoundTotals> FromJson(const std::string& json);
};

// What became of a write handed to the queue.
enum class Stored { ON_DISK, HELD_IN_MEMORY, DROPPED };
// The record an upload is followed by (see QueuedWrite).
struct UploadRecord {
  std::string path;      // database path of the record
  std::string json;      // the record as JSON text (an object)
  std::string urlField;  // its member that receives the download address
};

class WriteQueue {
 public:
  // Told the outcome and the server's answer body once the write has been delivered or refused.
  using Completion = std::function<void(const CloudError& error, const std::string& answer)>;

  WriteQueue(CloudApp& app, std::string databaseFile);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // False (and an error in `why`) when the queue's database cannot be opened.
  bool Start(std::string* why);
  // Keeps every write not yet delivered on disk and stops the sender.
  void Stop();

  // Stores one write (see Stored).
  Stored Enqueue(const std::string& uid, WriteKind kind, std::string path, std::string body,
                 std::string contentType, Completion completion, UploadRecord record = {});
  // Stores writes of one account as one atomic batch, in their order: on disk all together, or
  // none of them. `completions` pairs with `writes` (missing or empty entries: none).
  Stored EnqueueBatch(const std::string& uid, std::vector<QueuedWrite> writes,
                      std::vector<Completion> completions = {});

  // The server answered something: retry at once instead of waiting out the back-off.
  void NotifyReachable();
  // The signed-in account changed.
  void NotifyAccountChanged();

  // Writes not yet delivered (on disk and in memory) of account `uid`, or of all accounts.
  size_t Pending(const std::string& uid = {}) const;
  // Played rounds with writes not yet delivered, of account `uid` or of all accounts.
  size_t PendingRounds(const std::string& uid = {}) const;
  // A round with this key was handed to the queue before (stored, or held in memory now), in
  // this run or an earlier one.
  bool KnowsRound(const std::string& roundKey) const;
  // The disk refused the last attempt to store (writes are held in memory meanwhile).
  bool StorageFailing() const;
  // Caps the queue's database at `pages` pages (SQLite's max_page_count), so that a test can
  // make the disk "full"; 0 lifts the cap.
  void LimitStorageForTest(int64_t pages);

 private:
  enum class Outcome { DELIVERED, REFUSED, RETRY, WAIT_FOR_ACCOUNT };

  void Run();
  // Stores what is held in memory, in order; false when the disk refused it. Holds mDbMutex.
  bool PersistPending();
  void ReportStorageError(const std::string& why);
  std::optional<QueuedWrite> Front(const std::string& uid);
  void Remove(int64_t seq);
  // Turns a delivered upload into the write of its record; false when the answer has no
  // download token to address the object with.
  bool BecomeRecord(const QueuedWrite& upload, const std::string& answer);
  Outcome Deliver(const QueuedWrite& write, CloudError& error, std::string& answer);
  Outcome DeliverRound(const QueuedWrite& write, const std::string& token, CloudError& error);
  void Complete(int64_t key, const CloudError& error, const std::string& answer);

  struct Unstored {
    int64_t ticket = 0;
    QueuedWrite write;
  };

  CloudApp& mApp;
  std::string mDatabaseFile;
  // Every use of mDb holds mDbMutex (taken before mMutex when both are), only for SQLite's own
  // steps, never across a network call.
  mutable std::mutex mDbMutex;
  sqlite3* mDb = nullptr;
  bool mDurable = false;
  std::thread mThread;

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Unstored> mPending;            // made, not yet on disk
  std::map<int64_t, Completion> mByTicket;  // completions of writes not yet on disk
  std::map<int64_t, Completion> mBySeq;     // completions of writes on disk
  int64_t mNextTicket = 1;
  bool mStopping = false;
  bool mPoke = false;                          // reachability or account change since the sender last looked
  bool mNewHeld = false;                       // a write the disk refused, for the sender to store later
  std::map<std::string, size_t> mStoredByUid;  // writes on disk, per account
  std::map<std::string, size_t> mPersistingByUid;  // taken from memory, not yet on disk
  // Rows per round key, per account, on disk or held in memory.
  std::map<std::string, std::map<std::string, size_t>> mRoundsByUid;
  bool mStorageFailing = false;
  std::map<std::string, std::chrono::steady_clock::time_point> mLastStorageLog;  // per cause
};

}  // namespace platform
