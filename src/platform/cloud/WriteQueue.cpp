/*
 * Keeps each account's writes in an SQLite table and sends them to the server one at a time,
 * oldest first. Enqueue only adds to a list in memory; the queue's thread moves that list into the
 * table, picks the signed-in account's first row, sends it, and deletes it once it is delivered or
 * refused. Completions follow their write from ticket to row number and run on the app's workers.
 * The mutex guards the lists, counts and flags but isn't held during disk or network work. Start
 * opens the table before the thread runs, and Stop joins the thread before closing it.
 */
#include "platform/cloud/WriteQueue.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <vector>

#include "cloudcommon/TreePath.h"
#include "engine/Log.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/CloudStorage.h"
#include "platform/cloud/DatabaseAnswer.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One prepared statement, finalised on scope exit. Every value goes in through a binding.
class Statement {
 public:
  // A failed prepare leaves the pointer null. SQLite then answers the bindings with an error, Step
  // gives SQLITE_MISUSE and finalising does nothing, so callers need only look at Step's result.
  Statement(sqlite3* db, const char* sql) {
    if (db != nullptr) sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr);
  }
  ~Statement() { sqlite3_finalize(mStatement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return mStatement != nullptr; }
  void Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, which matters because some callers bind
    // temporaries.
    sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const std::string& bytes) {
    // An empty string still has a non-null data pointer, so it is stored as an empty blob and not
    // as NULL, which the table's NOT NULL columns would reject.
    sqlite3_bind_blob(mStatement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(mStatement, index, value); }
  int Step() { return mStatement != nullptr ? sqlite3_step(mStatement) : SQLITE_MISUSE; }
  int64_t Int(int column) const { return sqlite3_column_int64(mStatement, column); }
  std::string Text(int column) const {
    // Reading as a blob works for text columns too and, together with the byte count, keeps
    // embedded zero bytes. SQLite gives a null pointer for an empty blob.
    const void* data = sqlite3_column_blob(mStatement, column);
    const int size = sqlite3_column_bytes(mStatement, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
  }

 private:
  sqlite3_stmt* mStatement = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    engine::Log::Error(std::string("Cloud write queue: ") + (message ? message : "SQLite error"));
    sqlite3_free(message);
    return false;
  }
  return true;
}

const char* KindName(WriteKind kind) {
  switch (kind) {
    case WriteKind::PUT: return "set";
    case WriteKind::DELETE: return "remove";
    case WriteKind::UPLOAD: return "upload";
  }
  return "write";
}

}  // namespace

WriteQueue::WriteQueue(CloudApp& app, std::string databaseFile)
    : mApp(app), mDatabaseFile(std::move(databaseFile)) {}

WriteQueue::~WriteQueue() { Stop(); }

// Falls back to a table in memory when the file can't be opened or set up, so false means "not
// durable", not "not running". Writes enqueued before this call are kept in mPending and stored by
// the thread's first pass.
bool WriteQueue::Start(std::string* why) {
  bool durable = true;
  if (sqlite3_open_v2(mDatabaseFile.c_str(), &mDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    if (why != nullptr) *why = mDb ? sqlite3_errmsg(mDb) : "cannot open " + mDatabaseFile;
    sqlite3_close(mDb);
    mDb = nullptr;
    durable = false;
  }
  if (durable) sqlite3_busy_timeout(mDb, 5000);
  const char* schema =
      "CREATE TABLE IF NOT EXISTS writes ("
      " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
      " uid TEXT NOT NULL,"
      " kind INTEGER NOT NULL,"
      " path TEXT NOT NULL,"
      " body BLOB NOT NULL,"
      " contentType TEXT NOT NULL,"
      " created INTEGER NOT NULL,"
      " followPath TEXT NOT NULL DEFAULT '',"
      " followBody BLOB NOT NULL DEFAULT '',"
      " followField TEXT NOT NULL DEFAULT '')";
  const char* index = "CREATE INDEX IF NOT EXISTS writes_by_account ON writes (uid, seq)";
  // FULL makes SQLite sync the log at each commit, so a committed write survives a power cut as
  // well as a crash.
  if (durable && !(Exec(mDb, "PRAGMA journal_mode=WAL") && Exec(mDb, "PRAGMA synchronous=FULL") &&
                   Exec(mDb, schema) && Exec(mDb, index))) {
    if (why != nullptr) *why = sqlite3_errmsg(mDb);
    sqlite3_close(mDb);
    mDb = nullptr;
    durable = false;
  }
  if (durable) {
    // A queue made before uploads carried their records: add the columns (fails harmlessly
    // when they are there).
    for (const char* column : {"followPath TEXT NOT NULL DEFAULT ''", "followBody BLOB NOT NULL DEFAULT ''",
                               "followField TEXT NOT NULL DEFAULT ''"}) {
      sqlite3_exec(mDb, (std::string("ALTER TABLE writes ADD COLUMN ") + column).c_str(), nullptr,
                   nullptr, nullptr);
    }
  }
  if (!durable) {
    // Keep working for this run; nothing survives a restart.
    sqlite3_open(":memory:", &mDb);
    Exec(mDb, schema);
  }
  {
    // Rows left by an earlier run count as pending from the start. Their completions died with
    // that run, so they are sent without anyone being told.
    Statement counts(mDb, "SELECT uid, COUNT(*) FROM writes GROUP BY uid");
    std::lock_guard lock(mMutex);
    while (counts.Step() == SQLITE_ROW) mStoredByUid[counts.Text(0)] = counts.Int(1);
  }
  mThread = std::thread([this] { Run(); });
  return durable;
}

// Joining first leaves the database to this thread alone. The run loop has already tried to store
// what was pending; the call after the join gives anything that failed there one more chance.
// Unsent rows stay in the file for the next Start.
void WriteQueue::Stop() {
  {
    std::lock_guard lock(mMutex);
    if (mStopping && !mThread.joinable()) return;
    mStopping = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
  PersistPending();
  if (mDb != nullptr) {
    sqlite3_close(mDb);
    mDb = nullptr;
  }
}

void WriteQueue::Enqueue(const std::string& uid, WriteKind kind, std::string path, std::string body,
                         std::string contentType, Completion completion, UploadRecord record) {
  {
    std::lock_guard lock(mMutex);
    if (mStopping) {
      engine::Log::Error("Cloud client " + mApp.name() + ": a " + KindName(kind) + " of \"" +
                         path + "\" was made after the client shut down and is dropped");
      return;
    }
    Unstored item;
    // The row number isn't known until the insert, so the completion is filed under a ticket until
    // PersistPending can move it.
    item.ticket = mNextTicket++;
    item.write.uid = uid;
    item.write.kind = kind;
    item.write.path = std::move(path);
    item.write.body = std::move(body);
    item.write.contentType = std::move(contentType);
    item.write.followPath = std::move(record.path);
    item.write.followBody = std::move(record.json);
    item.write.followField = std::move(record.urlField);
    if (completion) mByTicket[item.ticket] = std::move(completion);
    mPending.push_back(std::move(item));
  }
  mWake.notify_all();
}

// The flag is kept until the loop sees it, so a call made while the thread is busy sending isn't
// lost.
void WriteQueue::NotifyReachable() {
  {
    std::lock_guard lock(mMutex);
    mPoke = true;
  }
  mWake.notify_all();
}

// The loop asks for the current account on each pass, so waking it is enough to switch to another
// account's rows.
void WriteQueue::NotifyAccountChanged() { NotifyReachable(); }

// An empty uid counts all accounts. A write is in one of three places: still in memory, being
// inserted, or in the table; leaving out the middle one would make the total dip during a commit.
size_t WriteQueue::Pending(const std::string& uid) const {
  std::lock_guard lock(mMutex);
  size_t count = 0;
  for (const auto& item : mPending) count += uid.empty() || item.write.uid == uid ? 1 : 0;
  for (const auto& [owner, stored] : mStoredByUid) count += uid.empty() || owner == uid ? stored : 0;
  for (const auto& [owner, taken] : mPersistingByUid) count += uid.empty() || owner == uid ? taken : 0;
  return count;
}

// Moves everything in memory into the table as one transaction, so a batch is stored whole or not
// at all. The batch is swapped out first, which lets Enqueue go on without waiting for the disk.
// Returns false when writes are still only in memory.
bool WriteQueue::PersistPending() {
  std::deque<Unstored> batch;
  {
    std::lock_guard lock(mMutex);
    if (mDb == nullptr) return mPending.empty();
    batch.swap(mPending);
    for (const auto& item : batch) ++mPersistingByUid[item.write.uid];
  }
  if (batch.empty()) return true;
  // The caller must hold mMutex and must call this before moving items out of the batch, since it
  // reads their uids.
  auto settle = [this, &batch] {
    for (const auto& item : batch) {
      auto it = mPersistingByUid.find(item.write.uid);
      if (it != mPersistingByUid.end() && --it->second == 0) mPersistingByUid.erase(it);
    }
  };
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Exec(mDb, "BEGIN IMMEDIATE");
  std::vector<std::pair<int64_t, int64_t>> stored;  // ticket, seq
  bool ok = true;
  for (const auto& item : batch) {
    Statement insert(mDb,
                     "INSERT INTO writes (uid, kind, path, body, contentType, created,"
                     " followPath, followBody, followField) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, item.write.uid);
    insert.Bind(2, static_cast<int64_t>(item.write.kind));
    insert.Bind(3, item.write.path);
    insert.BindBlob(4, item.write.body);
    insert.Bind(5, item.write.contentType);
    insert.Bind(6, now);
    insert.Bind(7, item.write.followPath);
    insert.BindBlob(8, item.write.followBody);
    insert.Bind(9, item.write.followField);
    if (insert.Step() != SQLITE_DONE) {
      ok = false;
      break;
    }
    // seq is the table's integer primary key, so SQLite's last row id is the number this write
    // will be sent and completed under.
    stored.emplace_back(item.ticket, sqlite3_last_insert_rowid(mDb));
  }
  if (!ok || !Exec(mDb, "COMMIT")) {
    engine::Log::Error("Cloud write queue: writes could not be stored (" +
                       std::string(sqlite3_errmsg(mDb)) + "); they are retried");
    Exec(mDb, "ROLLBACK");
    std::lock_guard lock(mMutex);
    settle();
    // Back to the front, in their order, ahead of anything made meanwhile.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) mPending.push_front(std::move(*it));
    return false;
  }
  std::lock_guard lock(mMutex);
  // Both counts change under one lock, so Pending sees each write exactly once.
  settle();
  for (const auto& item : batch) ++mStoredByUid[item.write.uid];
  // From here on the completion is found by row number. This runs on the sending thread before it
  // looks for a row, so a write can't be sent while its completion is still filed by ticket.
  for (const auto& [ticket, seq] : stored) {
    auto it = mByTicket.find(ticket);
    if (it == mByTicket.end()) continue;
    mBySeq[seq] = std::move(it->second);
    mByTicket.erase(it);
  }
  return true;
}

// Gives the account's oldest row and leaves it in the table. It goes only after an outcome is
// known, so a write interrupted by a crash is sent again at the next run. Other accounts' rows
// stay untouched until they sign in.
std::optional<QueuedWrite> WriteQueue::Front(const std::string& uid) {
  if (uid.empty()) return std::nullopt;
  Statement select(mDb,
                   "SELECT seq, kind, path, body, contentType, followPath, followBody, followField"
                   " FROM writes"
                   " WHERE uid = ? ORDER BY seq LIMIT 1");
  select.Bind(1, uid);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  QueuedWrite write;
  write.seq = select.Int(0);
  write.uid = uid;
  const int64_t kind = select.Int(1);
  // PersistPending stores the enum's numeric value, so these numbers must keep matching WriteKind
  // or old rows would be read as another kind. Any other number is taken as a PUT.
  write.kind = kind == 1 ? WriteKind::DELETE : kind == 2 ? WriteKind::UPLOAD : WriteKind::PUT;
  write.path = select.Text(2);
  write.body = select.Text(3);
  write.contentType = select.Text(4);
  write.followPath = select.Text(5);
  write.followBody = select.Text(6);
  write.followField = select.Text(7);
  return write;
}

void WriteQueue::Remove(int64_t seq) {
  // RETURNING hands back the deleted row's owner, whose count must drop too. If the row is already
  // gone, no row comes back and the count stays.
  Statement remove(mDb, "DELETE FROM writes WHERE seq = ? RETURNING uid");
  remove.Bind(1, seq);
  if (remove.Step() == SQLITE_ROW) {
    const std::string uid = remove.Text(0);
    std::lock_guard lock(mMutex);
    auto it = mStoredByUid.find(uid);
    if (it != mStoredByUid.end() && --it->second == 0) mStoredByUid.erase(it);
  }
}

// Turns a delivered upload's row into a database write of its record, with the download address
// filled in. One UPDATE does it, so a restart finds either the upload or the finished record. The
// row keeps its seq, and with it its place in the order and its waiting completion.
bool WriteQueue::BecomeRecord(const QueuedWrite& upload, const std::string& answer) {
  StorageMetadata metadata;
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(upload.followBody, nullptr, false);
  if (!ParseStorageMetadata(answer, metadata) || metadata.downloadTokens.empty() ||
      !record.is_object()) {
    return false;
  }
  record[upload.followField] = CloudStorage(mApp).DownloadUrl(upload.path, metadata.downloadTokens.front());
  Statement update(mDb,
                   "UPDATE writes SET kind = ?, path = ?, body = ?, contentType = ?, followPath = '',"
                   " followBody = '', followField = '' WHERE seq = ?");
  update.Bind(1, static_cast<int64_t>(WriteKind::PUT));
  update.Bind(2, upload.followPath);
  update.BindBlob(3, record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  update.Bind(4, std::string("application/json"));
  update.Bind(5, upload.seq);
  return update.Step() == SQLITE_DONE;
}

// Takes the completion out of the map before posting it, so it runs at most once, and posts it to
// the workers so that a slow one doesn't hold up sending.
void WriteQueue::Complete(int64_t seq, const CloudError& error, const std::string& answer) {
  Completion completion;
  {
    std::lock_guard lock(mMutex);
    auto it = mBySeq.find(seq);
    if (it == mBySeq.end()) return;
    completion = std::move(it->second);
    mBySeq.erase(it);
  }
  mApp.PostWork([completion = std::move(completion), error, answer] { completion(error, answer); });
}

// Sends one write and sorts the result: RETRY for trouble that may pass, WAIT_FOR_ACCOUNT when the
// account can't give a token, REFUSED when repeating would not help. It leaves the table alone;
// Run acts on the outcome.
WriteQueue::Outcome WriteQueue::Deliver(const QueuedWrite& write, CloudError& error,
                                        std::string& answer) {
  std::string token;
  error = mApp.Auth().FreshIdToken(write.uid, token);
  if (error.kind == CloudErrorKind::NETWORK || error.kind == CloudErrorKind::SERVER) {
    return Outcome::RETRY;
  }
  if (!error.ok()) return Outcome::WAIT_FOR_ACCOUNT;

  std::vector<std::string> keys;
  std::string why;
  // An upload's path names a storage object and not a place in the tree, so the database's key
  // rules don't apply to it.
  if (write.kind != WriteKind::UPLOAD && !SplitDatabasePath(write.path, keys, why)) {
    error = CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, why);
    return Outcome::REFUSED;
  }
  const CloudConfig& config = mApp.config();
  // Built from the token each time, because the repeat after a 401 needs the new token in its URL
  // or header.
  auto makeRequest = [&](const std::string& idToken) {
    HttpRequest request;
    switch (write.kind) {
      case WriteKind::PUT:
        request.method = "PUT";
        request.url = DatabaseUrl(config, keys, idToken, "print=silent");
        request.body = write.body;
        request.contentType = "application/json";
        break;
      case WriteKind::DELETE:
        request.method = "DELETE";
        request.url = DatabaseUrl(config, keys, idToken, "print=silent");
        break;
      case WriteKind::UPLOAD:
        request.method = "POST";
        request.url = config.storageUrl + "/v0/b/" +
                      cloudcommon::PercentEncodeSegment(config.storageBucket) +
                      "/o?name=" + cloudcommon::PercentEncodeSegment(write.path);
        request.headers.emplace_back("Authorization", "Bearer " + idToken);
        request.body = write.body;
        request.contentType =
            write.contentType.empty() ? "application/octet-stream" : write.contentType;
        break;
    }
    return request;
  };
  HttpResponse response = mApp.http().Send(makeRequest(token));
  if (response.reached() && response.status == 401) {
    // The token may have been revoked or expired early: one fresh try.
    CloudError refresh = mApp.Auth().FreshIdToken(write.uid, token, true);
    if (refresh.kind == CloudErrorKind::NETWORK) return Outcome::RETRY;
    if (!refresh.ok()) {
      error = refresh;
      return Outcome::WAIT_FOR_ACCOUNT;
    }
    response = mApp.http().Send(makeRequest(token));
  }
  error = AnswerError(response);
  if (error.ok()) {
    answer = response.body;
    return Outcome::DELIVERED;
  }
  if (IsTransient(response)) return Outcome::RETRY;
  engine::Log::Error("Cloud client " + mApp.name() + ": the server refused to " +
                     KindName(write.kind) + " \"" + write.path + "\": " + error.message);
  return Outcome::REFUSED;
}

void WriteQueue::Run() {
  const auto initial = std::chrono::duration<double>(mApp.config().retryInitialSeconds);
  const auto maximum = std::chrono::duration<double>(mApp.config().retryMaxSeconds);
  auto backoff = initial;
  bool retrying = false;
  bool idle = false;
  SteadyClock::time_point retryAt{};
  // Each pass stores new writes and then sends at most one row. With neither flag set it doesn't
  // wait at all, so rows from an earlier run start at once and a backlog drains without pauses.
  for (;;) {
    bool stopping = false;
    {
      std::unique_lock lock(mMutex);
      auto ready = [this] { return mStopping || !mPending.empty() || mPoke; };
      if (retrying) {
        mWake.wait_until(lock, retryAt, ready);
      } else if (idle) {
        mWake.wait(lock, ready);
      }
      // A poke cancels the retry delay, so the next attempt is made in this pass; the length of
      // the following delay is not reset.
      if (mPoke) {
        mPoke = false;
        retrying = false;
      }
      stopping = mStopping;
    }
    // Comes before the stop test so that the last writes reach the table.
    PersistPending();
    if (stopping) return;
    // A new write also ends the wait early. It has now been stored, but sending still holds until
    // the retry time.
    if (retrying && SteadyClock::now() < retryAt) continue;
    retrying = false;

    std::optional<QueuedWrite> write = Front(mApp.Auth().CurrentUid());
    if (!write) {
      idle = true;
      continue;
    }
    idle = false;
    CloudError error;
    std::string answer;
    switch (Deliver(*write, error, answer)) {
      case Outcome::DELIVERED:
        if (write->kind == WriteKind::UPLOAD && !write->followPath.empty()) {
          // The record goes next, from the same place in the queue.
          if (BecomeRecord(*write, answer)) {
            // No removal and no completion yet: the next pass finds the same row as a PUT, and the
            // caller hears of that one's result.
            backoff = initial;
            break;
          }
          error = CloudError::Make(CloudErrorKind::SERVER, "the upload's answer has no download token");
          engine::Log::Error("Cloud client " + mApp.name() + ": no record written for \"" +
                             write->path + "\": " + error.message);
        }
        [[fallthrough]];
      case Outcome::REFUSED:
        // A refused write is dropped like a delivered one, since it would otherwise stay first and
        // block all the account's later writes.
        Remove(write->seq);
        Complete(write->seq, error, answer);
        backoff = initial;
        break;
      case Outcome::RETRY:
        retrying = true;
        retryAt = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(backoff);
        // Doubles up to the limit: starting at 1 s with a limit of 5 s, the waits are 1, 2, 4, 5,
        // 5. A row that is delivered or refused sets it back to the start.
        backoff = std::min(backoff * 2, maximum);
        break;
      case Outcome::WAIT_FOR_ACCOUNT:
        // Time alone won't help here, so the loop sleeps until a poke, a new write or a stop.
        idle = true;
        break;
    }
  }
}

}  // namespace platform
