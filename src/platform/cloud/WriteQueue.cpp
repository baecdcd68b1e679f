/*
 * Stores writes for the cloud in an SQLite table and sends them one at a time, oldest first for
 * the current account, from a thread of its own. EnqueueBatch puts writes into mPending and
 * PersistPending moves them to the table; Run then reads a row with Front, sends it with Deliver
 * and drops it with Remove, or leaves it for another try. A completion follows its write from a
 * ticket in memory to the row's seq. mDbMutex guards the database and is taken before mMutex,
 * which guards the counters, maps and flags. Sending begins with Start and ends with Stop.
 */
#include "platform/cloud/WriteQueue.h"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  Statement(sqlite3* db, const char* sql) {
    if (db != nullptr) sqlite3_prepare_v2(db, sql, -1, &mStatement, nullptr);
  }
  ~Statement() { sqlite3_finalize(mStatement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return mStatement != nullptr; }
  void Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound. An empty
    // string is stored as '' and not as NULL, which the NOT NULL columns would refuse.
    sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(mStatement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(mStatement, index, value); }
  int Step() { return mStatement != nullptr ? sqlite3_step(mStatement) : SQLITE_MISUSE; }
  void Reset() {
    if (mStatement != nullptr) {
      sqlite3_reset(mStatement);
      sqlite3_clear_bindings(mStatement);
    }
  }
  int64_t Int(int column) const { return sqlite3_column_int64(mStatement, column); }
  std::string Text(int column) const {
    // Reads TEXT and BLOB columns alike. An empty blob comes back as a null pointer and becomes an
    // empty string.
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
    case WriteKind::PUT:
      return "set";
    case WriteKind::DELETE:
      return "remove";
    case WriteKind::UPLOAD:
      return "upload";
    case WriteKind::ROUND:
      return "round's totals";
  }
  return "write";
}

}  // namespace

std::string RoundTotals::ToJson() const {
  nlohmann::ordered_json json;
  json["round"] = roundKey;
  // Made even when there is nothing to add, because FromJson refuses a text without an "add"
  // object.
  json["add"] = nlohmann::ordered_json::object();
  for (const auto& [path, amount] : add) json["add"][path] = amount;
  if (!bestJson.empty()) {
    json["bestPath"] = bestPath;
    json["best"] = nlohmann::ordered_json::parse(bestJson, nullptr, false);
  }
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Accepts what ToJson writes, for instance {"round":"r1","add":{"total":5}}, and answers nullopt
// when a part is missing or of the wrong type: an empty round key, an amount such as 2.5, or a
// best without its path. The whole text is refused rather than read in part, so a round is not
// counted by halves.
std::optional<RoundTotals> RoundTotals::FromJson(const std::string& text) {
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("round") || !json["round"].is_string() || !json.contains("add") ||
      !json["add"].is_object()) {
    return std::nullopt;
  }
  RoundTotals totals;
  totals.roundKey = json["round"].get<std::string>();
  if (totals.roundKey.empty()) return std::nullopt;
  for (const auto& [path, amount] : json["add"].items()) {
    if (!amount.is_number_integer()) return std::nullopt;
    totals.add[path] = amount.get<int64_t>();
  }
  if (json.contains("best")) {
    if (!json["best"].is_object() || !json.contains("bestPath") || !json["bestPath"].is_string()) {
      return std::nullopt;
    }
    totals.bestPath = json["bestPath"].get<std::string>();
    totals.bestJson = json["best"].dump();
  }
  return totals;
}

WriteQueue::WriteQueue(CloudApp& app, std::string databaseFile)
    : mApp(app), mDatabaseFile(std::move(databaseFile)) {}

WriteQueue::~WriteQueue() { Stop(); }

// Opens the database, counts what an earlier run left and starts the sender. When the file cannot
// be used, the tables are made in memory instead: the answer is then false and `why` holds the
// reason, yet writes are still taken and sent.
bool WriteQueue::Start(std::string* why) {
  std::unique_lock dbLock(mDbMutex);
  bool durable = true;
  // The queue holds the player's results and the account's tokens travel beside it: only the
  // owner reads it. SQLite gives its WAL and shared-memory files the database's permissions.
  if (const int fd = ::open(mDatabaseFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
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
      " followField TEXT NOT NULL DEFAULT '',"
      " roundKey TEXT NOT NULL DEFAULT '')";
  const char* index = "CREATE INDEX IF NOT EXISTS writes_by_account ON writes (uid, seq)";
  // Every round key ever stored, in the same transaction as the round's writes: a round found
  // again later (its journal outlived a kill) is known to be stored already.
  const char* rounds =
      "CREATE TABLE IF NOT EXISTS rounds (roundKey TEXT PRIMARY KEY, created INTEGER NOT NULL)";
  // With synchronous=FULL a commit in WAL mode is synced before it returns, which is what lets
  // EnqueueBatch answer ON_DISK. The chain stops at the first failure, so the message read below
  // belongs to it.
  if (durable && !(Exec(mDb, "PRAGMA journal_mode=WAL") && Exec(mDb, "PRAGMA synchronous=FULL") &&
                   Exec(mDb, schema) && Exec(mDb, index) && Exec(mDb, rounds))) {
    if (why != nullptr) *why = sqlite3_errmsg(mDb);
    sqlite3_close(mDb);
    mDb = nullptr;
    durable = false;
  }
  if (durable) {
    // A queue made by an older version: add the columns it lacks (fails harmlessly when they
    // are there).
    for (const char* column : {"followPath TEXT NOT NULL DEFAULT ''", "followBody BLOB NOT NULL DEFAULT ''",
                               "followField TEXT NOT NULL DEFAULT ''", "roundKey TEXT NOT NULL DEFAULT ''"}) {
      // Called directly and not through Exec, which would log the expected duplicate-column error
      // at every start.
      sqlite3_exec(mDb, (std::string("ALTER TABLE writes ADD COLUMN ") + column).c_str(), nullptr, nullptr,
                   nullptr);
    }
  }
  if (!durable) {
    // Keep working for this run; nothing survives a restart.
    sqlite3_open(":memory:", &mDb);
    Exec(mDb, schema);
    Exec(mDb, rounds);
  }
  mDurable = durable;
  {
    Statement counts(mDb, "SELECT uid, COUNT(*) FROM writes GROUP BY uid");
    Statement rounds(
        mDb, "SELECT uid, roundKey, COUNT(*) FROM writes WHERE roundKey != '' GROUP BY uid, roundKey");
    // Counted before PersistPending below, so that writes made before the start are not counted
    // twice. Rounds are added with += because EnqueueBatch has already counted the rounds of those
    // waiting writes.
    std::lock_guard lock(mMutex);
    while (counts.Step() == SQLITE_ROW) mStoredByUid[counts.Text(0)] = counts.Int(1);
    while (rounds.Step() == SQLITE_ROW) mRoundsByUid[rounds.Text(0)][rounds.Text(1)] += rounds.Int(2);
  }
  // Writes made before the start go to disk now, ahead of any later one.
  PersistPending();
  dbLock.unlock();
  mThread = std::thread([this] { Run(); });
  return durable;
}

// The sender is joined before the database lock is taken, since it needs that lock to finish its
// current step; joining while holding it could hang. It looks at mStopping between deliveries, so
// one under way ends first. Writes still in memory then get a last try at the disk.
void WriteQueue::Stop() {
  {
    std::lock_guard lock(mMutex);
    if (mStopping && !mThread.joinable()) return;
    mStopping = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
  std::lock_guard dbLock(mDbMutex);
  PersistPending();
  if (mDb != nullptr) {
    sqlite3_close(mDb);
    mDb = nullptr;
  }
}

Stored WriteQueue::Enqueue(const std::string& uid, WriteKind kind, std::string path, std::string body,
                           std::string contentType, Completion completion, UploadRecord record) {
  QueuedWrite write;
  write.uid = uid;
  write.kind = kind;
  write.path = std::move(path);
  write.body = std::move(body);
  write.contentType = std::move(contentType);
  write.followPath = std::move(record.path);
  write.followBody = std::move(record.json);
  write.followField = std::move(record.urlField);
  std::vector<QueuedWrite> writes;
  writes.push_back(std::move(write));
  std::vector<Completion> completions;
  completions.push_back(std::move(completion));
  return EnqueueBatch(uid, std::move(writes), std::move(completions));
}

// The uid given here replaces the one in each write, and completions pair with writes by index; a
// shorter list leaves the rest without one. mDbMutex is held from the check of mStopping to the
// end of storing, so Stop cannot close the database between the two.
Stored WriteQueue::EnqueueBatch(const std::string& uid, std::vector<QueuedWrite> writes,
                                std::vector<Completion> completions) {
  if (writes.empty()) return Stored::ON_DISK;
  std::lock_guard dbLock(mDbMutex);
  {
    std::lock_guard lock(mMutex);
    if (mStopping) {
      engine::Log::Error("Cloud client " + mApp.name() + ": " + std::to_string(writes.size()) +
                         " write(s), the first a " + KindName(writes.front().kind) + " of \"" +
                         writes.front().path + "\", were made after the client shut down and are dropped");
      return Stored::DROPPED;
    }
    for (size_t i = 0; i < writes.size(); ++i) {
      Unstored item;
      item.ticket = mNextTicket++;
      item.write = std::move(writes[i]);
      item.write.uid = uid;
      // Counted per write, not per round: a round stored as three writes stands at 3 here and
      // leaves the map when Remove has brought it to 0.
      if (!item.write.roundKey.empty()) ++mRoundsByUid[uid][item.write.roundKey];
      if (i < completions.size() && completions[i]) mByTicket[item.ticket] = std::move(completions[i]);
      mPending.push_back(std::move(item));
    }
  }
  // On disk now, on this thread: what the caller made survives a kill from here on. Writes the
  // disk refused earlier go first, in one transaction with these.
  const bool onDisk = PersistPending() && mDurable;
  {
    // mPoke cuts a delivery's backoff short, while mNewHeld merely wakes the sender. With an
    // in-memory database the second branch runs as well: its writes are in the table already and
    // are sent in the same way.
    std::lock_guard lock(mMutex);
    // The sender sends what is on disk, or takes over storing what the disk refused.
    if (onDisk)
      mPoke = true;
    else
      mNewHeld = true;
  }
  mWake.notify_all();
  return onDisk ? Stored::ON_DISK : Stored::HELD_IN_MEMORY;
}

void WriteQueue::NotifyReachable() {
  {
    std::lock_guard lock(mMutex);
    mPoke = true;
  }
  mWake.notify_all();
}

void WriteQueue::NotifyAccountChanged() { NotifyReachable(); }

// An undelivered write is counted in one of three places: waiting in memory, in a batch being
// stored, or in the table. Each move changes both sides in one stretch under mMutex, so the sum
// neither drops nor doubles while a batch is on its way. An empty uid counts every account.
size_t WriteQueue::Pending(const std::string& uid) const {
  std::lock_guard lock(mMutex);
  size_t count = 0;
  for (const auto& item : mPending) count += uid.empty() || item.write.uid == uid ? 1 : 0;
  for (const auto& [owner, stored] : mStoredByUid) count += uid.empty() || owner == uid ? stored : 0;
  for (const auto& [owner, taken] : mPersistingByUid) count += uid.empty() || owner == uid ? taken : 0;
  return count;
}

size_t WriteQueue::PendingRounds(const std::string& uid) const {
  std::lock_guard lock(mMutex);
  size_t count = 0;
  for (const auto& [owner, rounds] : mRoundsByUid) count += uid.empty() || owner == uid ? rounds.size() : 0;
  return count;
}

// Holding mDbMutex keeps a batch from being between memory and table while both are searched. Rows
// in rounds outlive the writes, since Remove deletes from writes alone, so a round already
// delivered is still known.
bool WriteQueue::KnowsRound(const std::string& roundKey) const {
  std::lock_guard dbLock(mDbMutex);
  {
    std::lock_guard lock(mMutex);
    for (const auto& item : mPending) {
      if (item.write.roundKey == roundKey) return true;
    }
  }
  if (mDb == nullptr) return false;
  Statement select(mDb, "SELECT 1 FROM rounds WHERE roundKey = ?");
  select.Bind(1, roundKey);
  return select.Step() == SQLITE_ROW;
}

bool WriteQueue::StorageFailing() const {
  std::lock_guard lock(mMutex);
  return mStorageFailing;
}

void WriteQueue::LimitStorageForTest(int64_t pages) {
  std::lock_guard dbLock(mDbMutex);
  if (mDb == nullptr) return;
  const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages > 0 ? pages : 4294967294LL);
  Statement pragma(mDb, sql.c_str());
  pragma.Step();
}

void WriteQueue::ReportStorageError(const std::string& why) {
  const auto now = SteadyClock::now();
  {
    std::lock_guard lock(mMutex);
    // One log line a minute for each distinct message: a failure at 0 s is logged, the same one at
    // 30 s is not, and at 70 s it is again. The remembered time moves only when a line is logged.
    auto [it, first] = mLastStorageLog.try_emplace(why, now);
    if (!first && now - it->second < std::chrono::minutes(1)) return;
    it->second = now;
  }
  engine::Log::Error("Cloud write queue: writes could not be stored (" + why +
                     "); they are kept in memory and storing is retried");
}

// Stores all of mPending in one transaction: either every write gets a row or none does. The
// caller holds mDbMutex but not mMutex, which is taken here in short stretches so that Pending
// does not wait for the disk. Without a database, waiting writes stay where they are.
bool WriteQueue::PersistPending() {
  std::deque<Unstored> batch;
  {
    std::lock_guard lock(mMutex);
    if (mDb == nullptr) return mPending.empty();
    batch.swap(mPending);
    for (const auto& item : batch) ++mPersistingByUid[item.write.uid];
  }
  if (batch.empty()) return true;
  // Takes the batch out of mPersistingByUid. It runs with mMutex held, in the same stretch that
  // adds the writes to mPending or mStoredByUid.
  auto settle = [this, &batch] {
    for (const auto& item : batch) {
      auto it = mPersistingByUid.find(item.write.uid);
      if (it != mPersistingByUid.end() && --it->second == 0) mPersistingByUid.erase(it);
    }
  };
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::vector<std::pair<int64_t, int64_t>> stored;  // ticket, seq
  bool ok = Exec(mDb, "BEGIN IMMEDIATE");
  std::string why = ok ? "" : sqlite3_errmsg(mDb);
  if (ok) {
    Statement insert(mDb,
                     "INSERT INTO writes (uid, kind, path, body, contentType, created,"
                     " followPath, followBody, followField, roundKey) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ok = insert.ok();
    for (const auto& item : batch) {
      if (!ok) break;
      insert.Reset();
      insert.Bind(1, item.write.uid);
      insert.Bind(2, static_cast<int64_t>(item.write.kind));
      insert.Bind(3, item.write.path);
      insert.BindBlob(4, item.write.body);
      insert.Bind(5, item.write.contentType);
      insert.Bind(6, now);
      insert.Bind(7, item.write.followPath);
      insert.BindBlob(8, item.write.followBody);
      insert.Bind(9, item.write.followField);
      insert.Bind(10, item.write.roundKey);
      if (insert.Step() != SQLITE_DONE) {
        ok = false;
        break;
      }
      stored.emplace_back(item.ticket, sqlite3_last_insert_rowid(mDb));
    }
    // Read before the ROLLBACK below, which would replace the connection's last message.
    if (!ok) why = sqlite3_errmsg(mDb);
  }
  if (ok) {
    // OR IGNORE, because several writes can share one round key and each of them inserts it.
    Statement known(mDb, "INSERT OR IGNORE INTO rounds (roundKey, created) VALUES (?, ?)");
    for (const auto& item : batch) {
      if (item.write.roundKey.empty()) continue;
      known.Reset();
      known.Bind(1, item.write.roundKey);
      known.Bind(2, now);
      if (known.Step() != SQLITE_DONE) {
        ok = false;
        why = sqlite3_errmsg(mDb);
        break;
      }
    }
  }
  if (ok && sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    ok = false;
    why = sqlite3_errmsg(mDb);
  }
  if (!ok) {
    // The result is not looked at: after a failed BEGIN, or an error on which SQLite has rolled
    // back by itself, there is no transaction to end.
    sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
    {
      std::lock_guard lock(mMutex);
      settle();
      mStorageFailing = true;
      // Back to the front, in their order, ahead of anything made meanwhile.
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) mPending.push_front(std::move(*it));
    }
    ReportStorageError(why.empty() ? "SQLite error" : why);
    return false;
  }
  std::lock_guard lock(mMutex);
  settle();
  mStorageFailing = false;
  for (const auto& item : batch) ++mStoredByUid[item.write.uid];
  for (const auto& [ticket, seq] : stored) {
    // Moves each completion from its ticket to its row. The caller still holds mDbMutex, so Front
    // cannot hand the row to the sender before its completion can be found by seq.
    auto it = mByTicket.find(ticket);
    if (it == mByTicket.end()) continue;
    mBySeq[seq] = std::move(it->second);
    mByTicket.erase(it);
  }
  return true;
}

// Rows of other accounts are left waiting until theirs is the current one. The row is read but
// stays in the table until Remove, so a kill during delivery leads to a second sending and not to
// a loss.
std::optional<QueuedWrite> WriteQueue::Front(const std::string& uid) {
  if (uid.empty()) return std::nullopt;
  std::lock_guard dbLock(mDbMutex);
  Statement select(mDb,
                   "SELECT seq, kind, path, body, contentType, followPath, followBody, followField, roundKey"
                   " FROM writes"
                   " WHERE uid = ? ORDER BY seq LIMIT 1");
  select.Bind(1, uid);
  if (select.Step() != SQLITE_ROW) return std::nullopt;
  QueuedWrite write;
  write.seq = select.Int(0);
  write.uid = uid;
  const int64_t kind = select.Int(1);
  // PersistPending stores the enumerator's number, so these numbers are part of the file format:
  // renumbering the enum would turn rows already on disk into writes of another kind. A number not
  // listed reads as a PUT.
  write.kind = kind == 1   ? WriteKind::DELETE
               : kind == 2 ? WriteKind::UPLOAD
               : kind == 3 ? WriteKind::ROUND
                           : WriteKind::PUT;
  write.path = select.Text(2);
  write.body = select.Text(3);
  write.contentType = select.Text(4);
  write.followPath = select.Text(5);
  write.followBody = select.Text(6);
  write.followField = select.Text(7);
  write.roundKey = select.Text(8);
  return write;
}

void WriteQueue::Remove(int64_t seq) {
  std::lock_guard dbLock(mDbMutex);
  // RETURNING hands back the owner and round of the deleted row for the counters; when no row
  // matched, they stay as they are.
  Statement remove(mDb, "DELETE FROM writes WHERE seq = ? RETURNING uid, roundKey");
  remove.Bind(1, seq);
  if (remove.Step() == SQLITE_ROW) {
    const std::string uid = remove.Text(0);
    const std::string roundKey = remove.Text(1);
    std::lock_guard lock(mMutex);
    auto it = mStoredByUid.find(uid);
    if (it != mStoredByUid.end() && --it->second == 0) mStoredByUid.erase(it);
    if (!roundKey.empty()) {
      auto& rounds = mRoundsByUid[uid];
      auto round = rounds.find(roundKey);
      if (round != rounds.end() && --round->second == 0) rounds.erase(round);
      if (rounds.empty()) mRoundsByUid.erase(uid);
    }
  }
}

// Turns a delivered upload's row into a PUT of its record, with the download URL filled in.
// Updating in place keeps the seq, so the record goes ahead of later writes, the completion stays
// attached until the record is sent, and a restart finds either the upload or the record to send.
// With the field "url", {"name":"x"} becomes {"name":"x","url":"..."}.
bool WriteQueue::BecomeRecord(const QueuedWrite& upload, const std::string& answer) {
  StorageMetadata metadata;
  nlohmann::ordered_json record = nlohmann::ordered_json::parse(upload.followBody, nullptr, false);
  if (!ParseStorageMetadata(answer, metadata) || metadata.downloadTokens.empty() || !record.is_object()) {
    return false;
  }
  record[upload.followField] = CloudStorage(mApp).DownloadUrl(upload.path, metadata.downloadTokens.front());
  std::lock_guard dbLock(mDbMutex);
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

void WriteQueue::Complete(int64_t seq, const CloudError& error, const std::string& answer) {
  Completion completion;
  {
    std::lock_guard lock(mMutex);
    auto it = mBySeq.find(seq);
    // Nothing is found for a write from an earlier run, whose callback ended with that process, or
    // for one made without a callback.
    if (it == mBySeq.end()) return;
    completion = std::move(it->second);
    mBySeq.erase(it);
  }
  mApp.PostWork([completion = std::move(completion), error, answer] { completion(error, answer); });
}

namespace {

// The value at a slash-separated path below `root`, or null.
const nlohmann::ordered_json* ValueAt(const nlohmann::ordered_json& root, const std::string& path) {
  // For the root {"a":{"b":[5,7]}} the path "a/b/1" leads to 7 and "a/b/2" to nullptr. Empty
  // segments are skipped, so "a//b" equals "a/b" and an empty path is the root itself. The pointer
  // leads into root and must not outlive it.
  const nlohmann::ordered_json* node = &root;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string key = path.substr(start, end - start);
    start = end + 1;
    if (key.empty()) continue;
    if (node->is_object()) {
      auto it = node->find(key);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      size_t index = 0;
      try {
        index = std::stoul(key);
      } catch (...) {
        return nullptr;
      }
      if (index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
  }
  return node;
}

}  // namespace

// Makes one delivery and sorts its end: after REFUSED the row is dropped, RETRY keeps it for a
// timed new try, and WAIT_FOR_ACCOUNT keeps it until something wakes the sender. The token is
// asked for write.uid, the account that made the write, and not for whichever is current by then.
WriteQueue::Outcome WriteQueue::Deliver(const QueuedWrite& write, CloudError& error, std::string& answer) {
  std::string token;
  error = mApp.Auth().FreshIdToken(write.uid, token);
  if (error.kind == CloudErrorKind::NETWORK || error.kind == CloudErrorKind::SERVER) {
    return Outcome::RETRY;
  }
  if (!error.ok()) return Outcome::WAIT_FOR_ACCOUNT;
  if (write.kind == WriteKind::ROUND) return DeliverRound(write, token, error);

  std::vector<std::string> keys;
  std::string why;
  // An upload's path names a storage object, so the database's path rules are not applied to it. A
  // path that does not split now will not do so later either, hence REFUSED and not RETRY.
  if (write.kind != WriteKind::UPLOAD && !SplitDatabasePath(write.path, keys, why)) {
    error = CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, why);
    return Outcome::REFUSED;
  }
  const CloudConfig& config = mApp.config();
  // Built by a function because the token is part of the URL or of a header, so a second try needs
  // the request made anew.
  auto makeRequest = [&](const std::string& idToken) {
    HttpRequest request;
    switch (write.kind) {
      case WriteKind::PUT:
      case WriteKind::ROUND:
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
        request.url = config.storageUrl + "/v0/b/" + cloudcommon::PercentEncodeSegment(config.storageBucket) +
                      "/o?name=" + cloudcommon::PercentEncodeSegment(write.path);
        request.headers.emplace_back("Authorization", "Bearer " + idToken);
        request.body = write.body;
        request.contentType = write.contentType.empty() ? "application/octet-stream" : write.contentType;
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
  engine::Log::Error("Cloud client " + mApp.name() + ": the server refused to " + KindName(write.kind) +
                     " \"" + write.path + "\": " + error.message);
  return Outcome::REFUSED;
}

// Keeps a round from being counted twice when it is sent again. Its key is written under
// countedRounds in the same PATCH as its increments, so a later attempt that finds the key knows
// the round is in. The read's ETag goes back as if-match; status 412 means the node has changed
// since, and reading and deciding start over.
WriteQueue::Outcome WriteQueue::DeliverRound(const QueuedWrite& write, const std::string& idToken,
                                             CloudError& error) {
  const std::optional<RoundTotals> totals = RoundTotals::FromJson(write.body);
  std::vector<std::string> keys;
  std::string why;
  if (!totals || !SplitDatabasePath(write.path, keys, why)) {
    error =
        CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, totals ? why : "the round's totals do not read");
    engine::Log::Error("Cloud client " + mApp.name() + ": a round's totals for \"" + write.path +
                       "\" are dropped: " + error.message);
    return Outcome::REFUSED;
  }
  // Shared by the exchanges below: a token renewed once serves the later ones, and `refreshed`
  // limits forced renewals to one for each call of this method.
  std::string token = idToken;
  bool refreshed = false;
  const CloudConfig& config = mApp.config();
  // One exchange, with one fresh try when the token was refused.
  auto exchange = [&](HttpRequest request, const std::string& query,
                      Outcome& failed) -> std::optional<HttpResponse> {
    request.url = DatabaseUrl(config, keys, token, query);
    HttpResponse response = mApp.http().Send(request);
    if (response.reached() && response.status == 401 && !refreshed) {
      refreshed = true;
      CloudError refresh = mApp.Auth().FreshIdToken(write.uid, token, true);
      if (refresh.kind == CloudErrorKind::NETWORK) {
        failed = Outcome::RETRY;
        return std::nullopt;
      }
      if (!refresh.ok()) {
        error = refresh;
        failed = Outcome::WAIT_FOR_ACCOUNT;
        return std::nullopt;
      }
      request.url = DatabaseUrl(config, keys, token, query);
      response = mApp.http().Send(request);
    }
    return response;
  };
  auto refused = [&](const HttpResponse& response) {
    error = AnswerError(response);
    if (IsTransient(response)) return Outcome::RETRY;
    engine::Log::Error("Cloud client " + mApp.name() + ": the server refused a round's totals for \"" +
                       write.path + "\": " + error.message);
    return Outcome::REFUSED;
  };
  // Compare-and-set on the whole prescription: read it with its tag, and write the round only
  // over what was read. A round another device changed the prescription under is decided again.
  constexpr int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Outcome failed = Outcome::RETRY;
    HttpRequest read;
    read.headers.emplace_back("X-Orvel-ETag", "true");
    std::optional<HttpResponse> current = exchange(read, "", failed);
    if (!current) return failed;
    if (!current->ok()) return refused(*current);
    const std::string tag = current->Header("ETag");
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(current->body, nullptr, false);
    // Without a tag the PATCH could not be made conditional and might count the round twice. RETRY
    // keeps the round queued meanwhile.
    if (tag.empty() || value.is_discarded()) {
      error = CloudError::Make(CloudErrorKind::SERVER, "the server answers no ETag for conditional writes");
      engine::Log::Error("Cloud client " + mApp.name() + ": a round's totals for \"" + write.path +
                         "\" cannot be counted safely: " + error.message);
      return Outcome::RETRY;
    }
    // A PATCH on a missing node would create one that holds nothing but these totals.
    if (value.is_null()) {
      error = CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, "the prescription is gone");
      engine::Log::Error("Cloud client " + mApp.name() + ": a round's totals for \"" + write.path +
                         "\" are dropped: " + error.message);
      return Outcome::REFUSED;
    }
    if (const auto* counted = ValueAt(value, "countedRounds/" + totals->roundKey);
        counted && !counted->is_null()) {
      return Outcome::DELIVERED;  // sent before, and the app did not hear the answer
    }
    nlohmann::ordered_json patch = nlohmann::ordered_json::object();
    // The server adds the amount to its own value: {"total":5} for round r1 gives
    // {"total":{".sv":{"increment":5}},"countedRounds/r1":true}.
    for (const auto& [path, amount] : totals->add) patch[path] = {{".sv", {{"increment", amount}}}};
    patch["countedRounds/" + totals->roundKey] = true;
    if (!totals->bestJson.empty()) {
      const nlohmann::ordered_json best = nlohmann::ordered_json::parse(totals->bestJson, nullptr, false);
      const auto* stored = ValueAt(value, totals->bestPath);
      // The new best is written when its score is strictly higher, or when what is stored has no
      // numeric score. With 80 stored, 81 is written and another 80 is not, so the earlier best
      // stays on a tie.
      const bool higher = best.is_object() && best.contains("score") && best["score"].is_number() &&
                          (stored == nullptr || !stored->is_object() || !stored->contains("score") ||
                           !(*stored)["score"].is_number() || (*stored)["score"] < best["score"]);
      if (higher) patch[totals->bestPath] = best;
    }
    HttpRequest update;
    update.method = "PATCH";
    update.contentType = "application/json";
    update.body = patch.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    update.headers.emplace_back("if-match", tag);
    std::optional<HttpResponse> written = exchange(update, "print=silent", failed);
    if (!written) return failed;
    if (written->reached() && written->status == 412) continue;
    if (!written->ok()) return refused(*written);
    error = CloudError::Ok();
    return Outcome::DELIVERED;
  }
  // All 32 attempts lost to other changes: the round stays queued and is tried again after the
  // usual backoff.
  error = CloudError::Make(CloudErrorKind::SERVER, "the prescription kept changing");
  return Outcome::RETRY;
}

// Each turn waits for a reason to act, stores held writes when that is due, then delivers one row.
// Deliver runs with no lock held, so Enqueue does not wait for a slow server. Two timers run side
// by side: retryAt for deliveries and storeAt for a disk that refused.
void WriteQueue::Run() {
  const auto initial = std::chrono::duration<double>(mApp.config().retryInitialSeconds);
  const auto maximum = std::chrono::duration<double>(mApp.config().retryMaxSeconds);
  // Storing again after the disk refused: from a second up to a minute, so that a full disk
  // costs no CPU and no flood of log lines.
  const auto storeInitial = std::chrono::seconds(1);
  const auto storeMaximum = std::chrono::seconds(60);
  auto backoff = initial;
  auto storeBackoff = std::chrono::duration_cast<SteadyClock::duration>(storeInitial);
  bool retrying = false;
  bool idle = false;
  SteadyClock::time_point retryAt{};
  SteadyClock::time_point storeAt{};
  for (;;) {
    bool stopping = false;
    bool held = false;
    {
      std::unique_lock lock(mMutex);
      auto ready = [this] { return mStopping || mPoke || mNewHeld; };
      const bool holding = !mPending.empty();
      // The wait ends at the earlier of the two due times. With neither set, an idle sender sleeps
      // until a flag is raised, and one that may have rows left does not wait at all.
      SteadyClock::time_point wakeAt = SteadyClock::time_point::max();
      if (retrying) wakeAt = retryAt;
      if (holding) wakeAt = std::min(wakeAt, storeAt);
      if (wakeAt != SteadyClock::time_point::max()) {
        mWake.wait_until(lock, wakeAt, ready);
      } else if (idle) {
        mWake.wait(lock, ready);
      }
      // A poke ends the wait for the next delivery but leaves backoff as it is, so the pause after
      // another failure goes on growing.
      if (mPoke) {
        mPoke = false;
        retrying = false;
      }
      mNewHeld = false;
      stopping = mStopping;
      held = !mPending.empty();
    }
    if (stopping) return;  // Stop stores what is held
    // While the disk keeps refusing, the pauses are 1, 2, 4, 8, 16, 32 and then 60 seconds. A
    // newly held write wakes the loop but does not bring storeAt forward.
    if (held && SteadyClock::now() >= storeAt) {
      std::lock_guard dbLock(mDbMutex);
      if (PersistPending()) {
        storeBackoff = storeInitial;
      } else {
        storeAt = SteadyClock::now() + storeBackoff;
        storeBackoff = std::min<SteadyClock::duration>(storeBackoff * 2, storeMaximum);
      }
    }
    // Woken for storing alone: the delivery's own pause still holds.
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
            // The row is not removed: the next turn reads it again, now as a PUT.
            backoff = initial;
            break;
          }
          error = CloudError::Make(CloudErrorKind::SERVER, "the upload's answer has no download token");
          engine::Log::Error("Cloud client " + mApp.name() + ": no record written for \"" + write->path +
                             "\": " + error.message);
        }
        [[fallthrough]];
      case Outcome::REFUSED:
        // Removed before the completion is posted, so a callback that asks Pending no longer finds
        // this write counted.
        Remove(write->seq);
        Complete(write->seq, error, answer);
        backoff = initial;
        break;
      case Outcome::RETRY:
        retrying = true;
        retryAt = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(backoff);
        // With a start of 2 and a maximum of 10 seconds, the pauses are 2, 4, 8, 10 and 10 again.
        backoff = std::min(backoff * 2, maximum);
        break;
      case Outcome::WAIT_FOR_ACCOUNT:
        idle = true;
        break;
    }
  }
}

}  // namespace platform
