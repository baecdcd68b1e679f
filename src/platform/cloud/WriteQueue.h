#pragma once
// The app instance's outgoing writes (database sets and removes, storage uploads), kept in SQLite
// in the app's data folder until the server has taken them. One sender thread sends them in
// the order they were made, for the account that made them, only while that account is signed
// in; a write the server cannot be reached for stays and is retried with back-off, also after a
// restart. A write the server refuses is dropped with an error in the log. Enqueue from any
// thread; it never blocks on the disk or the network.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/cloud/CloudError.h"

struct sqlite3;

namespace platform {

class CloudApp;

enum class WriteKind { PUT = 0, DELETE = 1, UPLOAD = 2 };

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
};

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

  void Enqueue(const std::string& uid, WriteKind kind, std::string path, std::string body,
               std::string contentType, Completion completion, UploadRecord record = {});

  // The server answered something: retry at once instead of waiting out the back-off.
  void NotifyReachable();
  // The signed-in account changed.
  void NotifyAccountChanged();

  // Writes not yet delivered (on disk and in memory) of account `uid`, or of all accounts.
  size_t Pending(const std::string& uid = {}) const;

 private:
  enum class Outcome { DELIVERED, REFUSED, RETRY, WAIT_FOR_ACCOUNT };

  void Run();
  bool PersistPending();
  std::optional<QueuedWrite> Front(const std::string& uid);
  void Remove(int64_t seq);
  // Turns a delivered upload into the write of its record; false when the answer has no
  // download token to address the object with.
  bool BecomeRecord(const QueuedWrite& upload, const std::string& answer);
  Outcome Deliver(const QueuedWrite& write, CloudError& error, std::string& answer);
  void Complete(int64_t key, const CloudError& error, const std::string& answer);

  struct Unstored {
    int64_t ticket = 0;
    QueuedWrite write;
  };

  CloudApp& mApp;
  std::string mDatabaseFile;
  sqlite3* mDb = nullptr;  // sender thread only, once started
  std::thread mThread;

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Unstored> mPending;                   // made, not yet on disk
  std::map<int64_t, Completion> mByTicket;        // completions of writes not yet on disk
  std::map<int64_t, Completion> mBySeq;           // completions of writes on disk
  int64_t mNextTicket = 1;
  bool mStopping = false;
  bool mPoke = false;  // reachability or account change since the sender last looked
  std::map<std::string, size_t> mStoredByUid;      // writes on disk, per account
  std::map<std::string, size_t> mPersistingByUid;  // taken from memory, not yet on disk
};

}  // namespace platform
