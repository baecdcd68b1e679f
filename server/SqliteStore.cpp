/*
 * Stores a JSON tree, accounts, tokens, failed attempts and binary objects in one SQLite file.
 * Writes are jobs queued to a single writer thread, which runs many of them in one transaction and
 * answers each caller after the commit. Reads borrow a connection from a pool and run in a read
 * transaction of their own; a large subtree may be read by several connections pinned to one
 * snapshot. The tree is kept as one row per leaf, so a subtree is a range of keys. Initialize has
 * to succeed before anything else is called, as it opens the connections and starts the threads.
 */
#include "SqliteStore.h"

#include "SqliteConnection.h"
#include "TreeConditions.h"
#include "TreeRows.h"

#include "cloudcommon/SharedWork.h"

#include <algorithm>
#include <chrono>

namespace orvelcloud {

namespace {

// Runs at each start, so every statement tolerates existing tables; a changed column here would
// not reach a table that already exists. WITHOUT ROWID keeps the tree sorted by path itself, so
// the range reads below walk neighbouring rows. The failures table has no key of its own, because
// one scope may fail twice in the same millisecond.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS tree(path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY, kind INTEGER NOT NULL, uid TEXT NOT NULL,
  expires_ms INTEGER NOT NULL, family TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_family ON tokens(family);
CREATE INDEX IF NOT EXISTS tokens_expiry ON tokens(expires_ms);
CREATE TABLE IF NOT EXISTS failures(scope TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS failures_scope ON failures(scope, at_ms);
CREATE INDEX IF NOT EXISTS failures_time ON failures(at_ms);
CREATE TABLE IF NOT EXISTS objects(
  bucket TEXT NOT NULL, name TEXT NOT NULL, content_type TEXT NOT NULL, size INTEGER NOT NULL,
  created_ms INTEGER NOT NULL, md5 TEXT NOT NULL, download_tokens TEXT NOT NULL,
  bytes BLOB NOT NULL, PRIMARY KEY(bucket, name));
)sql";

// Group commits take at most this many queued writes, so one commit stays short.
constexpr size_t kMaxBatch = 512;
// How long a commit may wait for the writers of the previous one to send their next write.
constexpr auto kGatherTime = std::chrono::microseconds(500);
// Automatic checkpoints are switched off in Initialize, so this pause sets how often the
// write-ahead log is copied back into the main file.
constexpr auto kCheckpointInterval = std::chrono::milliseconds(200);
// A subtree read in parts is split at its children; past this many it is read in one piece.
constexpr size_t kMaxSplitChildren = 1024;
// Reads in parts at once; further large reads go in one piece meanwhile.
constexpr int kMaxSharedReads = 2;
// How long a read in parts waits for the writer's commit under way before it goes in one piece.
constexpr auto kPinWait = std::chrono::milliseconds(20);

// Takes the message from the connection, so call it before another statement runs there and
// replaces the error.
Status Failed(SqliteConnection& db, const char* what) {
  return Status::Fail(std::string(what) + ": " + db.LastError());
}

// Runs a statement whose rows nobody needs. One step completes a plain INSERT, UPDATE or DELETE; a
// returned row counts as success too. A statement that did not prepare is reported here, so
// callers can pass it on unchecked.
Status Done(SqliteConnection& db, SqliteStatement& statement, const char* what) {
  if (!statement.valid()) return Failed(db, what);
  const int rc = statement.Step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Failed(db, what);
  return Status::Ok();
}

// Hands every row with a key in [low, high) to `row`, in byte order of their keys; the views
// last only for the call.
Status ReadRange(SqliteConnection& db, const std::string& low, const std::string& high,
                 const std::function<void(std::string_view path, std::string_view value)>& row) {
  auto range = db.Prepare("SELECT path, value FROM tree WHERE path >= ?1 AND path < ?2 ORDER BY path");
  if (!range.valid()) return Failed(db, "read tree");
  range.Bind(1, low).Bind(2, high);
  int rc;
  while ((rc = range.Step()) == SQLITE_ROW) row(range.View(0), range.View(1));
  // The loop ends on any code but a row, and only SQLITE_DONE means the range was read to its end.
  // After a failure the rows already handed over are a partial value and must be dropped.
  return rc == SQLITE_DONE ? Status::Ok() : Failed(db, "read tree");
}

// Seeks from child to child of the node whose rows lie in [low, high) instead of reading every
// row, `skip` being the length of the node's key and its slash (see SeekPastChild): each child's
// key goes into `keys`, and the child's first row to `child` (if given), which may answer false
// to stop there.
Status SeekChildren(SqliteConnection& db, const std::string& low, const std::string& high, size_t skip,
                    Json& keys, const std::function<bool(const std::string& firstRow)>& child = nullptr) {
  // The cursor of the walk: where the next seek starts, and whether that key itself is excluded.
  // For node "a" (skip 2) with rows a/b/x, a/b/y and a/c, the seeks find a/b/x, then a/c, then
  // nothing: three seeks for two children, however many rows lie below each.
  std::string from = low;
  bool strict = false;
  while (true) {
    auto next =
        db.Prepare(strict ? "SELECT path FROM tree WHERE path > ?1 AND path < ?2 ORDER BY path LIMIT 1"
                          : "SELECT path FROM tree WHERE path >= ?1 AND path < ?2 ORDER BY path LIMIT 1");
    if (!next.valid()) return Failed(db, "seek children");
    next.Bind(1, from).Bind(2, high);
    const int rc = next.Step();
    if (rc == SQLITE_DONE) return Status::Ok();
    if (rc != SQLITE_ROW) return Failed(db, "seek children");
    const std::string row = next.Text(0);
    SeekPastChild(row, skip, keys, from, strict);
    // Stopping early is a success as well, so a caller that stops the walk must remember that it
    // did.
    if (child && !child(row)) return Status::Ok();
  }
}

// Hands every row of the value at `prefix` to `row`, in byte order of their keys; the views
// last only for the call. When the value is no leaf, `rowsWanted` (if given) may still decline
// the rows below it: nothing more is read then.
Status ReadRows(SqliteConnection& db, const std::string& prefix,
                const std::function<void(std::string_view path, std::string_view value)>& row,
                const std::function<bool()>& rowsWanted = nullptr) {
  // The root has no key range, so the whole table is read; `rowsWanted` is not asked in this case.
  if (prefix.empty()) {
    auto all = db.Prepare("SELECT path, value FROM tree ORDER BY path");
    if (!all.valid()) return Failed(db, "read tree");
    int rc;
    while ((rc = all.Step()) == SQLITE_ROW) row(all.View(0), all.View(1));
    return rc == SQLITE_DONE ? Status::Ok() : Failed(db, "read tree");
  }
  {
    // A leaf is a single row at the exact key. ApplySet never leaves rows both at a key and below
    // it, so finding this one ends the read.
    auto exact = db.Prepare("SELECT value FROM tree WHERE path = ?1");
    if (!exact.valid()) return Failed(db, "read tree");
    exact.Bind(1, prefix);
    const int rc = exact.Step();
    if (rc == SQLITE_ROW) {
      row(prefix, exact.View(0));
      return Status::Ok();
    }
    if (rc != SQLITE_DONE) return Failed(db, "read tree");
  }
  // A declined read returns Ok with no rows, just like a missing value. The caller has to note its
  // refusal to tell the two apart, as ReadAnswer does with `large`.
  if (rowsWanted && !rowsWanted()) return Status::Ok();
  const auto [low, high] = SubtreeRange(prefix);
  return ReadRange(db, low, high, row);
}

Status ReadRows(SqliteConnection& db, const std::string& prefix, RowBuffer& rows) {
  return ReadRows(db, prefix,
                  [&rows](std::string_view path, std::string_view value) { rows.Add(path, value); });
}

// Replaces whatever is stored at the path: old rows go first, then the new leaves come in. It must
// run inside a write job, because a failure halfway leaves the deletes in place until the job's
// savepoint is rolled back.
Status ApplySet(SqliteConnection& db, const TreeSet& set) {
  const std::string prefix = RowKey(set.path);
  if (prefix.empty()) {
    auto clear = db.Prepare("DELETE FROM tree");
    if (Status s = Done(db, clear, "clear tree"); !s.ok) return s;
  } else {
    // The old value is either one row at this key or many below it, and which one is unknown here,
    // so both deletes run.
    auto exact = db.Prepare("DELETE FROM tree WHERE path = ?1");
    exact.Bind(1, prefix);
    if (Status s = Done(db, exact, "delete node"); !s.ok) return s;
    const auto [low, high] = SubtreeRange(prefix);
    auto range = db.Prepare("DELETE FROM tree WHERE path >= ?1 AND path < ?2");
    range.Bind(1, low).Bind(2, high);
    if (Status s = Done(db, range, "delete subtree"); !s.ok) return s;
  }
  // Null means removal, so nothing is inserted. Leaving before the next loop matters: with a leaf
  // at a/b, setting a/b/c to null must not remove a/b.
  if (set.value.is_null()) return Status::Ok();
  // A value written below a leaf replaces that leaf.
  for (size_t depth = 0; depth < set.path.size(); ++depth) {
    // Takes the first `depth` segments, the path itself excluded as it was cleared above. For
    // a/b/c these are the root, a and a/b; if a/b held 1, that row goes, because a/b is now an
    // object.
    const TreePath ancestor(set.path.begin(), set.path.begin() + static_cast<long>(depth));
    auto drop = db.Prepare("DELETE FROM tree WHERE path = ?1");
    drop.Bind(1, RowKey(ancestor));
    if (Status s = Done(db, drop, "delete ancestor"); !s.ok) return s;
  }
  std::vector<TreeRow> rows;
  FlattenTree(set.path, set.value, rows);
  for (const TreeRow& row : rows) {
    // A plain INSERT, since the deletes above have made room. A key that still exists fails the
    // set instead of being overwritten silently.
    auto insert = db.Prepare("INSERT INTO tree(path, value) VALUES(?1, ?2)");
    insert.Bind(1, row.path).Bind(2, row.value);
    if (Status s = Done(db, insert, "insert leaf"); !s.ok) return s;
  }
  return Status::Ok();
}

// Reads columns by position, so both account queries must select uid, email, password_hash,
// disabled and created_ms in this order.
Account AccountFrom(SqliteStatement& row) {
  Account account;
  account.uid = row.Text(0);
  account.email = row.Text(1);
  account.passwordHash = row.Text(2);
  account.disabled = row.Int(3) != 0;
  account.createdMs = row.Int(4);
  return account;
}

}  // namespace

SqliteStore::SqliteStore(std::string file, int64_t tokenKeepMs)
    : mFile(std::move(file)), mTokens(tokenKeepMs, SteadyClock()) {
  mTokens.SetLive(true);
}

// Returns null when Initialize fails. The half-built store is then destroyed as usual, so the
// destructor has to cope with threads that never started and a missing checkpoint connection.
std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& file, std::string& error,
                                               int64_t tokenKeepMs) {
  std::unique_ptr<SqliteStore> store(new SqliteStore(file, tokenKeepMs));
  if (!store->Initialize(error)) return nullptr;
  return store;
}

// The order matters: the writer creates the schema before any other connection needs the tables,
// and the threads start last.
bool SqliteStore::Initialize(std::string& error) {
  mWriter.reset(SqliteConnection::Open(mFile, error));
  if (!mWriter) return false;
  if (!mWriter->Exec(kSchema)) {
    error = "creating the schema: " + mWriter->LastError();
    return false;
  }
  // Checkpoints run on a thread of their own, so a commit never waits for one.
  mWriter->Exec("PRAGMA wal_autocheckpoint=0");
  mCheckpointer.reset(SqliteConnection::Open(mFile, error));
  if (!mCheckpointer) return false;
  mGate.reset(SqliteConnection::Open(mFile, error));
  // The gate only ever tries for the write lock: when another process holds it, a read goes on
  // in one piece instead of waiting.
  if (!mGate || !mGate->Exec("PRAGMA busy_timeout=0")) return false;
  mPartWork = std::make_unique<cloudcommon::SharedWork>(mSplitParts - 1);
  // Both loops use their connection without checking it, so neither thread may start before all
  // the opens above have succeeded.
  mWriterThread = std::thread([this] { WriterLoop(); });
  mCheckpointThread = std::thread([this] { CheckpointLoop(); });
  return true;
}

// Stops taking writes, lets the writer finish what is queued, then joins both threads. No other
// thread may still be using the store by then.
SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(mQueueMutex);
    // Set under the mutex, so that a thread which has just found the flag false cannot go to sleep
    // after the notify and miss it.
    mStopping = true;
  }
  mQueueReady.notify_all();
  mCheckpointWake.notify_all();
  if (mWriterThread.joinable()) mWriterThread.join();
  // Joined before the last checkpoint, because that one uses the same connection as the thread;
  // the writer is joined too, so its last commits are included.
  if (mCheckpointThread.joinable()) mCheckpointThread.join();
  // A last checkpoint that never waits: another process (a server, the admin command line)
  // may still be writing to the same file.
  if (mCheckpointer) mCheckpointer->Exec("PRAGMA wal_checkpoint(PASSIVE)");
}

// Borrows the queue's mutex only to read `mStopping`; the checkpoint connection belongs to this
// thread while the loop runs.
void SqliteStore::CheckpointLoop() {
  std::unique_lock lock(mQueueMutex);
  while (!mStopping) {
    // Sleeps for the full interval unless the store is stopping; the predicate sends spurious
    // wake-ups back to sleep.
    mCheckpointWake.wait_for(lock, kCheckpointInterval, [this] { return mStopping; });
    if (mStopping) break;
    // Released during the checkpoint, since copying pages takes time and Write needs this mutex to
    // queue a job.
    lock.unlock();
    // PASSIVE copies what it can without blocking the writer or readers.
    mCheckpointer->Exec("PRAGMA wal_checkpoint(PASSIVE)");
    lock.lock();
  }
}

// Hands the job to the writer thread and blocks until its transaction has ended. That is why jobs
// may capture the caller's locals by reference. A job must not call Write itself: the writer
// thread would wait for its own answer.
Status SqliteStore::Write(WriteJob job) {
  std::future<Status> done;
  {
    std::lock_guard lock(mQueueMutex);
    // Once stopping is set the writer may already have left its loop, and a job queued now would
    // wait forever for an answer.
    if (mStopping) return Status::Fail("store is closing");
    mQueue.push_back({std::move(job), {}});
    // Taken while still locked: after the unlock the writer may have moved this entry away, and
    // back() could be somebody else's write.
    done = mQueue.back().done.get_future();
  }
  mQueueReady.notify_one();
  return done.get();
}

// Collects queued writes into a batch, runs each in a savepoint of one shared transaction and
// commits once. A failing job loses only its own changes, while a failing commit fails the whole
// batch.
void SqliteStore::WriterLoop() {
  SqliteConnection& db = *mWriter;
  size_t lastBatch = 0;
  while (true) {
    std::vector<PendingWrite> batch;
    {
      std::unique_lock lock(mQueueMutex);
      mQueueReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
      // Stopping alone does not end the loop; the queue must be empty too, so each write accepted
      // before the stop still gets its commit and its answer.
      if (mQueue.empty()) return;  // stopping with nothing left to write
      // Under concurrent load, writers whose previous write just finished are about to send
      // their next one: give them a moment to join this commit instead of paying for another
      // fsync right after it. A lone writer never waits.
      if (lastBatch > 1 && mQueue.size() < lastBatch) {
        mQueueReady.wait_for(lock, kGatherTime, [&] { return mStopping || mQueue.size() >= lastBatch; });
      }
      // What exceeds the limit stays queued in order: of 600 waiting writes, 512 go into this
      // commit and 88 are left for the next.
      while (!mQueue.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(mQueue.front()));
        mQueue.pop_front();
      }
    }
    lastBatch = batch.size();
    // Held back until the commit is decided, because a job that succeeded is still lost if the
    // commit fails.
    std::vector<Status> outcomes(batch.size());
    // Readers pinning one snapshot on several connections wait for the commit, never see half.
    std::lock_guard pin(mPinMutex);
    // IMMEDIATE takes the write lock at once. With a plain BEGIN, a job that first reads and then
    // writes could be refused the lock halfway. If it fails here, no job has run and every caller
    // gets the error.
    if (!db.Exec("BEGIN IMMEDIATE")) {
      const Status failed = Failed(db, "begin");
      for (auto& pending : batch) pending.done.set_value(failed);
      continue;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!db.Exec("SAVEPOINT job")) {
        outcomes[i] = Failed(db, "savepoint");
        continue;
      }
      outcomes[i] = batch[i].job(db);
      // ROLLBACK TO undoes the job's changes but keeps the savepoint open, so the RELEASE below is
      // needed after a failure as well as after a success.
      if (!outcomes[i].ok) db.Exec("ROLLBACK TO job");
      db.Exec("RELEASE job");
    }
    if (!db.Exec("COMMIT")) {
      // Read before the ROLLBACK, which would replace the error. The ROLLBACK closes a transaction
      // that is still open, as the next BEGIN would fail inside it.
      const Status failed = Failed(db, "commit");
      db.Exec("ROLLBACK");
      for (auto& status : outcomes) status = failed;
    }
    // Callers wake only now, so a read they start next already sees their own write.
    for (size_t i = 0; i < batch.size(); ++i) batch[i].done.set_value(outcomes[i]);
  }
}

// Takes the connection returned last, or opens a new one when the pool is empty, so there are as
// many readers as reads ever ran at once. Opening happens outside the lock and so holds up nobody.
// Null means the open failed, with the reason in `error`.
std::unique_ptr<SqliteConnection> SqliteStore::AcquireReader(std::string& error) {
  {
    std::lock_guard lock(mReadersMutex);
    if (!mReaders.empty()) {
      auto connection = std::move(mReaders.back());
      mReaders.pop_back();
      return connection;
    }
  }
  return std::unique_ptr<SqliteConnection>(SqliteConnection::Open(mFile, error));
}

// The connection must come back with no transaction open, because its next user starts with BEGIN,
// which fails inside one.
void SqliteStore::ReleaseReader(std::unique_ptr<SqliteConnection> connection) {
  std::lock_guard lock(mReadersMutex);
  mReaders.push_back(std::move(connection));
}

// Lends `query` a pooled connection for one read transaction. The result must own its data, since
// the connection goes to another reader as soon as this returns.
template <class T>
Result<T> SqliteStore::Read(const std::function<Result<T>(SqliteConnection&)>& query) {
  std::string error;
  auto connection = AcquireReader(error);
  if (!connection) return Result<T>::Fail("opening a reader: " + error);
  // One read transaction so a multi-statement read sees one snapshot.
  if (!connection->Exec("BEGIN")) return Result<T>::Fail(Failed(*connection, "begin read").error);
  Result<T> result = query(*connection);
  // Ends the snapshot. A reader that kept it would go on seeing old data and hold back how far
  // checkpoints can copy.
  connection->Exec("COMMIT");
  ReleaseReader(std::move(connection));
  return result;
}

Result<Json> SqliteStore::ReadTree(const TreePath& path) {
  return Read<Json>([&](SqliteConnection& db) -> Result<Json> {
    RowBuffer rows;
    const std::string prefix = RowKey(path);
    if (Status s = ReadRows(db, prefix, rows); !s.ok) return Result<Json>::Fail(s.error);
    Json value;
    // One damaged leaf fails the whole read, so the caller never takes a partial tree for the full
    // value.
    if (!BuildTree(prefix, rows, value)) return Result<Json>::Fail("a stored leaf does not parse");
    return Result<Json>::Of(std::move(value));
  });
}

// Reads all paths in one transaction, so the values fit together even while writes go on. The
// result has one value per path in the same order, and the first failure fails the whole call.
Result<std::vector<Json>> SqliteStore::ReadTrees(const std::vector<TreePath>& paths) {
  using R = Result<std::vector<Json>>;
  return Read<std::vector<Json>>([&](SqliteConnection& db) -> R {
    std::vector<Json> values;
    values.reserve(paths.size());
    for (const TreePath& path : paths) {
      RowBuffer rows;
      const std::string prefix = RowKey(path);
      if (Status s = ReadRows(db, prefix, rows); !s.ok) return R::Fail(s.error);
      if (!BuildTree(prefix, rows, values.emplace_back())) return R::Fail("a stored leaf does not parse");
    }
    return R::Of(std::move(values));
  });
}

// Returns the value as finished JSON text. The loop runs at most twice: a first pass may find the
// value large and try it in parts, and if that is not possible a second pass reads it in one
// piece. Each pass has its own builder and snapshot, so nothing is mixed between them.
Result<std::string> SqliteStore::ReadAnswer(const TreePath& path) {
  const std::string prefix = RowKey(path);
  const size_t parts = mSplitParts;
  // The whole tree is read only by administrators, rarely: always in one piece.
  bool share = parts > 1 && !prefix.empty();
  while (true) {
    AnswerBuilder answer(prefix);
    auto add = [&answer](std::string_view rowPath, std::string_view value) { answer.Add(rowPath, value); };
    bool large = false;
    Result<bool> read = Read<bool>([&](SqliteConnection& db) -> Result<bool> {
      // Records the size as a side effect and answers the opposite: a large value declines its
      // rows. It is not passed once `share` is false, so `large` then stays false and the loop
      // ends.
      auto inOnePiece = [&] { return !(large = IsLarge(db, prefix)); };
      if (Status s = ReadRows(db, prefix, add, share ? inOnePiece : std::function<bool()>()); !s.ok) {
        return Result<bool>::Fail(s.error);
      }
      return Result<bool>::Of(true);
    });
    if (large) {
      // A few shared reads at once keep the part threads busy; more would only open more
      // connections.
      if (mSharedReads.fetch_add(1) < kMaxSharedReads) {
        auto shared = ReadAnswerInParts(prefix, parts);
        --mSharedReads;
        // A failure from the parts is final too; only an empty optional leads to the read in one
        // piece.
        if (shared) return std::move(*shared);
      } else {
        --mSharedReads;
      }
      share = false;  // after all in one piece
      continue;
    }
    if (!read.ok()) return Result<std::string>::Fail(read.error);
    // Written after the read transaction, so the reader goes back to the pool at once; the
    // builder keeps its own copy of the keys and leaves.
    std::string text;
    if (!answer.Finish(text)) return Result<std::string>::Fail("a stored leaf does not parse");
    return Result<std::string>::Of(std::move(text));
  }
}

// Both values are raised to at least 1. One part turns sharing off in ReadAnswer, and a minimum of
// one row keeps the offset in IsLarge from going negative.
void SqliteStore::SetReadSplit(ReadSplit split) {
  mSplitParts = std::max<size_t>(1, split.parts);
  mSplitMinRows = std::max<size_t>(1, split.minRows);
}

// With a minimum of 1000 rows the probe skips 999 and asks for one more, so it finds a row only if
// at least 1000 exist. A failing probe counts as small, which leads to the ordinary read.
bool SqliteStore::IsLarge(SqliteConnection& db, const std::string& prefix) const {
  const auto [low, high] = SubtreeRange(prefix);
  // Steps over keys only, and no further than the smallest read worth sharing.
  auto probe = db.Prepare("SELECT 1 FROM tree WHERE path >= ?1 AND path < ?2 LIMIT 1 OFFSET ?3");
  if (!probe.valid()) return false;
  probe.Bind(1, low).Bind(2, high).Bind(3, static_cast<int64_t>(mSplitMinRows) - 1);
  return probe.Step() == SQLITE_ROW;
}

// On true, every reader is inside a transaction on the same snapshot and the caller must end each
// one. On false, none has a transaction open and they can go back to the pool.
bool SqliteStore::PinReaders(std::vector<std::unique_ptr<SqliteConnection>>& readers) {
  // Nothing commits while the gate holds the write lock (the writer thread waits on the mutex,
  // other processes are refused the lock), so every reader starting its read now sees the same
  // snapshot, and keeps it until its COMMIT. A commit under way is waited for, but not a writer
  // that is itself kept waiting by another process.
  std::unique_lock pin(mPinMutex, std::defer_lock);
  // The mutex also guards `mGate`, one connection shared by all reading threads. If the lock is
  // not free within 20 ms, or the gate is refused, nothing has begun yet and there is nothing to
  // undo.
  if (!pin.try_lock_for(kPinWait) || !mGate->Exec("BEGIN IMMEDIATE")) return false;
  size_t begun = 0;
  bool pinned = true;
  for (auto& reader : readers) {
    if (!reader->Exec("BEGIN")) {
      pinned = false;
      break;
    }
    // Counted before the first read, so a reader whose BEGIN worked but whose read failed is
    // rolled back too.
    ++begun;
    // BEGIN alone takes no snapshot in SQLite; the first read does. Without this step a reader
    // could pick up a later commit after the gate opens. An empty table serves as well.
    auto touch = reader->Prepare("SELECT 1 FROM tree LIMIT 1");
    const int rc = touch.valid() ? touch.Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      pinned = false;
      break;
    }
  }
  // The gate has written nothing; this only gives up the write lock, and it must happen whether or
  // not the pinning worked.
  mGate->Exec("ROLLBACK");
  if (!pinned) {
    for (size_t r = 0; r < begun; ++r) readers[r]->Exec("ROLLBACK");
  }
  return pinned;
}

// Splits the children of the node into runs, reads each run on its own connection and joins the
// texts. An empty optional means no split was possible and the caller should read in one piece; a
// result, even a failed one, is the final answer.
std::optional<Result<std::string>> SqliteStore::ReadAnswerInParts(const std::string& prefix, size_t parts) {
  using Answer = Result<std::string>;
  std::vector<std::unique_ptr<SqliteConnection>> readers;
  // Returns the connections as they are, so it fits only while no transaction is open. After a
  // successful pin, `finish` must be used instead.
  auto release = [&] {
    for (auto& reader : readers) ReleaseReader(std::move(reader));
    readers.clear();
  };
  std::string error;
  for (size_t r = 0; r < parts; ++r) {
    auto reader = AcquireReader(error);
    if (!reader) break;
    readers.push_back(std::move(reader));
  }
  // Fewer connections than parts is treated like a failed pin: all go back and the caller reads in
  // one piece.
  if (readers.size() < parts || !PinReaders(readers)) {
    release();
    return std::nullopt;
  }
  auto finish = [&] {
    for (auto& reader : readers) reader->Exec("COMMIT");
    release();
  };
  // The first reader also does the seeking. That is over before the tasks start, so it is free to
  // read part 0.
  SqliteConnection& db = *readers[0];
  // Where each child's rows begin, seeking from child to child; every part reads the rows of a
  // run of whole children. A leaf at the prefix, a single child or too many to seek: the caller
  // reads in one piece.
  const auto [low, high] = SubtreeRange(prefix);
  const size_t skip = prefix.size() + 1;
  std::vector<std::string> starts;
  {
    // Checked again because this is a newer snapshot than the one ReadAnswer measured, and the
    // node may have become a leaf since.
    auto exact = db.Prepare("SELECT 1 FROM tree WHERE path = ?1");
    if (!exact.valid() || exact.Bind(1, prefix).Step() != SQLITE_DONE) {
      finish();
      return std::nullopt;
    }
    // SeekChildren needs somewhere to put the keys; only the first rows collected in `starts` are
    // used here.
    Json keys = Json::object();
    const Status seek = SeekChildren(db, low, high, skip, keys, [&starts](const std::string& firstRow) {
      starts.push_back(firstRow);
      // Lets one start too many in: 1025 entries mean "too many", while a node with exactly 1024
      // children is still split.
      return starts.size() <= kMaxSplitChildren;
    });
    // A failed seek is made to look like no children, so the check below sends the caller to the
    // read in one piece.
    if (!seek.ok) starts.clear();
  }
  if (starts.size() < 2 || starts.size() > kMaxSplitChildren) {
    finish();
    return std::nullopt;
  }

  // The work and the result of one task. `children` locates each written child inside `text` by
  // offset and size. `read` holds a database failure or exception, and `damaged` a leaf that did
  // not parse.
  struct Part {
    std::string low;
    std::string high;
    std::unique_ptr<AnswerBuilder> builder;
    std::string text;
    std::vector<AnswerBuilder::WrittenChild> children;
    Status read = Status::Ok();
    bool damaged = false;
  };
  // No more parts than children, so each part gets at least one; readers beyond this number stay
  // idle.
  const size_t count = std::min(parts, starts.size());
  std::vector<Part> split(count);
  for (size_t p = 0; p < count; ++p) {
    // With 10 children and 4 parts the cuts fall at 0, 2, 5 and 7, giving runs of 2, 3, 2 and 3.
    // Each part ends where the next begins, so no row is missed or read twice, and cutting at a
    // child's first row keeps children whole.
    split[p].low = p == 0 ? low : starts[p * starts.size() / count];
    split[p].high = p + 1 == count ? high : starts[(p + 1) * starts.size() / count];
  }
  std::vector<std::function<void()>> tasks;
  for (size_t p = 0; p < count; ++p) {
    // Each task has a reader and a part of its own and shares only the prefix, which it just
    // reads, so no lock is needed. The references hold because `split` no longer changes size.
    tasks.emplace_back([&prefix, &part = split[p], &reader = *readers[p]] {
      try {
        part.builder = std::make_unique<AnswerBuilder>(prefix);
        AnswerBuilder& builder = *part.builder;
        part.read = ReadRange(
            reader, part.low, part.high,
            [&builder](std::string_view path, std::string_view value) { builder.Add(path, value); });
        if (part.read.ok) part.damaged = !builder.WriteChildren(part.text, part.children);
      } catch (const std::exception& e) {
        // Kept as the part's result, so that the calling thread reports it after the run.
        part.read = Status::Fail(std::string("reading a part: ") + e.what());
      }
    });
  }
  // The code below relies on all tasks having ended when this returns: it gives their connections
  // away and reads their parts without a lock.
  mPartWork->Run(tasks);
  // Nothing below reads the database, so the connections go back before the joining starts.
  finish();

  std::vector<AnswerBuilder::JoinedChild> children;
  for (const Part& part : split) {
    if (!part.read.ok) return Answer::Fail(part.read.error);
    if (part.damaged) return Answer::Fail("a stored leaf does not parse");
    for (const auto& child : part.children) {
      // A view into the part's text, not a copy, so `split` must stay alive and unchanged until
      // the children are joined.
      children.push_back({child.key, std::string_view(part.text).substr(child.at, child.size)});
    }
  }
  std::string text;
  AnswerBuilder::JoinChildren(children, text);
  return Answer::Of(std::move(text));
}

// Answers one level only: a leaf gives its value, an object its child keys, and a missing path
// null. It seeks from child to child, so the cost follows the number of children and not the rows
// below them.
Result<Json> SqliteStore::ReadShallow(const TreePath& path) {
  return Read<Json>([&](SqliteConnection& db) -> Result<Json> {
    const std::string prefix = RowKey(path);
    if (!prefix.empty()) {
      auto exact = db.Prepare("SELECT value FROM tree WHERE path = ?1");
      exact.Bind(1, prefix);
      const int rc = exact.Step();
      if (rc == SQLITE_ROW) {
        // Parsing without exceptions: bad text comes back as a discarded value, which is checked
        // next.
        Json leaf = Json::parse(exact.Text(0), nullptr, false);
        if (leaf.is_discarded()) return Result<Json>::Fail("a stored leaf does not parse");
        return Result<Json>::Of(std::move(leaf));
      }
      if (rc != SQLITE_DONE) return Result<Json>::Fail(Failed(db, "read shallow").error);
    }
    auto [low, high] = SubtreeRange(prefix);
    // Valid UTF-8 never holds the byte 0xFF, so it bounds the root's range.
    if (prefix.empty()) high = "\xff";
    // Row keys below the root have nothing in front of the child's name. For node a/b the name
    // starts after "a/b/", at 4.
    const size_t skip = prefix.empty() ? 0 : prefix.size() + 1;
    Json keys = Json::object();
    if (Status s = SeekChildren(db, low, high, skip, keys); !s.ok) return Result<Json>::Fail(s.error);
    // No child means no row in the range, and so no value: an empty object is not what the caller
    // gets.
    if (keys.empty()) return Result<Json>::Of(nullptr);
    return Result<Json>::Of(std::move(keys));
  });
}

// All sets share one job and so one savepoint: if one fails, none remains. They apply in order, so
// setting a to {"b":1} and then a/c to 2 leaves both children.
Status SqliteStore::WriteTree(const std::vector<TreeSet>& sets) {
  return Write([&sets](SqliteConnection& db) {
    for (const TreeSet& set : sets) {
      if (Status s = ApplySet(db, set); !s.ok) return s;
    }
    return Status::Ok();
  });
}

namespace {

// The value a condition is about, read on the writer's connection inside its transaction.
Status CurrentValue(SqliteConnection& db, const TreeCondition& condition, Json& current) {
  const std::string prefix = RowKey(condition.path);
  // The full value is built only when the condition compares it; a test for presence takes one to
  // two look-ups instead.
  if (!condition.presenceOnly) {
    RowBuffer rows;
    if (Status s = ReadRows(db, prefix, rows); !s.ok) return s;
    if (!BuildTree(prefix, rows, current)) return Status::Fail("a stored leaf does not parse");
    return Status::Ok();
  }
  bool present = false;
  if (prefix.empty()) {
    auto any = db.Prepare("SELECT 1 FROM tree LIMIT 1");
    const int rc = any.valid() ? any.Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed(db, "check condition");
    present = rc == SQLITE_ROW;
  } else {
    auto exact = db.Prepare("SELECT 1 FROM tree WHERE path = ?1");
    // An unprepared statement is given an error code of its own, so one check covers both a failed
    // prepare and a failed step.
    const int rc = exact.valid() ? exact.Bind(1, prefix).Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed(db, "check condition");
    present = rc == SQLITE_ROW;
    // An object has no row at its own key; it exists if at least one row lies below it.
    if (!present) {
      const auto [low, high] = SubtreeRange(prefix);
      auto below = db.Prepare("SELECT 1 FROM tree WHERE path >= ?1 AND path < ?2 LIMIT 1");
      const int found = below.valid() ? below.Bind(1, low).Bind(2, high).Step() : SQLITE_ERROR;
      if (found != SQLITE_ROW && found != SQLITE_DONE) return Failed(db, "check condition");
      present = found == SQLITE_ROW;
    }
  }
  // True stands for whatever value is there, so a condition marked presenceOnly can tell only null
  // from not null.
  current = present ? Json(true) : Json(nullptr);
  return Status::Ok();
}

}  // namespace

// Checks every condition before the first set. The checks also see what earlier jobs of the same
// batch wrote, although that is not committed yet.
Result<WriteOutcome> SqliteStore::WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                              const std::vector<TreeSet>& sets) {
  // The job runs on the one writer connection inside BEGIN IMMEDIATE, so no other write (of
  // this process or another) comes between its checks and its sets.
  bool holds = true;
  Status s = Write([&](SqliteConnection& db) {
    for (const TreeCondition& condition : conditions) {
      Json current;
      if (Status read = CurrentValue(db, condition, current); !read.ok) return read;
      if (!ConditionHolds(condition, current)) {
        holds = false;
        // A conflict is an answer and not an error. Nothing has been written yet, so the job can
        // end as a success with nothing to roll back.
        return Status::Ok();
      }
    }
    for (const TreeSet& set : sets) {
      if (Status applied = ApplySet(db, set); !applied.ok) return applied;
    }
    return Status::Ok();
  });
  if (!s.ok) return Result<WriteOutcome>::Fail(s.error);
  return Result<WriteOutcome>::Of(holds ? WriteOutcome::WRITTEN : WriteOutcome::CONFLICT);
}

// Returns false when the uid or the email is already taken; the existing account stays as it was.
Result<bool> SqliteStore::CreateAccount(const Account& account) {
  bool created = false;
  Status s = Write([&](SqliteConnection& db) {
    auto insert = db.Prepare(
        "INSERT INTO accounts(uid, email, password_hash, disabled, created_ms) "
        "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT DO NOTHING");
    insert.Bind(1, account.uid).Bind(2, account.email).Bind(3, account.passwordHash);
    insert.Bind(4, int64_t{account.disabled ? 1 : 0}).Bind(5, account.createdMs);
    if (Status done = Done(db, insert, "create account"); !done.ok) return done;
    // Must follow the insert directly, as it counts the rows of the last change on this
    // connection: 1 if inserted, 0 if a conflict skipped it.
    created = sqlite3_changes(db.handle()) == 1;
    return Status::Ok();
  });
  if (!s.ok) return Result<bool>::Fail(s.error);
  return Result<bool>::Of(created);
}

// An unknown email gives an empty optional, and only a database error is a failure. The comparison
// is byte for byte, so upper and lower case differ.
Result<std::optional<Account>> SqliteStore::FindAccountByEmail(const std::string& email) {
  using R = Result<std::optional<Account>>;
  return Read<std::optional<Account>>([&](SqliteConnection& db) -> R {
    auto find =
        db.Prepare("SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE email = ?1");
    find.Bind(1, email);
    const int rc = find.Step();
    if (rc == SQLITE_ROW) return R::Of(AccountFrom(find));
    if (rc == SQLITE_DONE) return R::Of(std::nullopt);
    return R::Fail(Failed(db, "find account").error);
  });
}

Result<std::optional<Account>> SqliteStore::FindAccountById(const std::string& uid) {
  using R = Result<std::optional<Account>>;
  return Read<std::optional<Account>>([&](SqliteConnection& db) -> R {
    auto find =
        db.Prepare("SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE uid = ?1");
    find.Bind(1, uid);
    const int rc = find.Step();
    if (rc == SQLITE_ROW) return R::Of(AccountFrom(find));
    if (rc == SQLITE_DONE) return R::Of(std::nullopt);
    return R::Fail(Failed(db, "find account").error);
  });
}

// An unknown uid changes no row and still returns Ok.
Status SqliteStore::UpdatePasswordHash(const std::string& uid, const std::string& hash) {
  Status s = Write([&](SqliteConnection& db) {
    auto update = db.Prepare("UPDATE accounts SET password_hash = ?2 WHERE uid = ?1");
    update.Bind(1, uid).Bind(2, hash);
    return Done(db, update, "update password");
  });
  // Runs even if the write failed; forgetting too much costs only another look-up in the database.
  mTokens.ForgetAccount(uid);
  return s;
}

// Remembered token records carry the account's disabled flag, so they have to go whenever it
// changes, in either direction. An unknown uid is no error here.
Status SqliteStore::SetAccountDisabled(const std::string& uid, bool disabled) {
  Status s = Write([&](SqliteConnection& db) {
    auto update = db.Prepare("UPDATE accounts SET disabled = ?2 WHERE uid = ?1");
    update.Bind(1, uid).Bind(2, int64_t{disabled ? 1 : 0});
    return Done(db, update, "disable account");
  });
  // Forgotten once committed: a look-up that read before the commit cannot keep its record.
  mTokens.ForgetAccount(uid);
  return s;
}

Status SqliteStore::PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) {
  Status s = Write([&](SqliteConnection& db) {
    auto insert = db.Prepare(
        "INSERT OR REPLACE INTO tokens(hash, kind, uid, expires_ms, family) VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, tokenHash).Bind(2, static_cast<int64_t>(kind)).Bind(3, record.uid);
    insert.Bind(4, record.expiresMs).Bind(5, record.family);
    return Done(db, insert, "put token");
  });
  // FindToken remembers only ID tokens, so other kinds have nothing to forget. It comes after the
  // write, so a record read before the replacement does not stay.
  if (kind == TokenKind::ID) mTokens.ForgetToken(tokenHash);
  return s;
}

// Neither expiry nor the disabled flag is checked here; both are in the record for the caller to
// judge. The join leaves out tokens whose account does not exist.
Result<std::optional<TokenRecord>> SqliteStore::FindToken(TokenKind kind, const std::string& tokenHash) {
  using R = Result<std::optional<TokenRecord>>;
  const bool remembered = kind == TokenKind::ID;
  if (remembered) {
    if (auto kept = mTokens.Find(tokenHash)) return R::Of(std::move(kept));
  }
  // Taken before the read and handed to Keep below. If a write forgets this token while the read
  // is under way, the turn lets the cache see that the record is out of date.
  const uint64_t turn = mTokens.Turn();
  R found = Read<std::optional<TokenRecord>>([&](SqliteConnection& db) -> R {
    auto find = db.Prepare(
        "SELECT t.uid, t.expires_ms, t.family, a.disabled FROM tokens t JOIN accounts a ON a.uid = t.uid "
        "WHERE t.hash = ?1 AND t.kind = ?2");
    find.Bind(1, tokenHash).Bind(2, static_cast<int64_t>(kind));
    const int rc = find.Step();
    if (rc == SQLITE_ROW)
      return R::Of(TokenRecord{find.Text(0), find.Int(1), find.Text(2), find.Int(3) != 0});
    if (rc == SQLITE_DONE) return R::Of(std::nullopt);
    return R::Fail(Failed(db, "find token").error);
  });
  // Only tokens that were found are kept. A miss is not remembered, so a token stored a moment
  // later is found at once.
  if (remembered && found.ok() && *found.value) mTokens.Keep(tokenHash, **found.value, turn);
  return found;
}

// Stores the token only while the refresh token that heads its family still exists. Test and
// insert are one statement, so after DeleteTokenFamily has committed, a late call cannot bring the
// family back.
Result<bool> SqliteStore::PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                           const TokenRecord& record) {
  bool stored = false;
  Status s = Write([&](SqliteConnection& db) {
    auto insert = db.Prepare(
        "INSERT OR REPLACE INTO tokens(hash, kind, uid, expires_ms, family) "
        "SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM tokens WHERE hash = ?5 AND kind = ?6)");
    insert.Bind(1, tokenHash).Bind(2, static_cast<int64_t>(kind)).Bind(3, record.uid);
    // Parameter 5 serves twice: as the new row's family and as the hash of the refresh token that
    // must exist.
    insert.Bind(4, record.expiresMs).Bind(5, record.family).Bind(6, static_cast<int64_t>(TokenKind::REFRESH));
    if (Status done = Done(db, insert, "put token"); !done.ok) return done;
    // Zero changes mean the family's refresh token was gone, and the caller gets false.
    stored = sqlite3_changes(db.handle()) == 1;
    return Status::Ok();
  });
  if (kind == TokenKind::ID) mTokens.ForgetToken(tokenHash);
  if (!s.ok) return Result<bool>::Fail(s.error);
  return Result<bool>::Of(stored);
}

// Matches the hash as well as the family column, because the family is named after the hash of its
// refresh token. An unknown family deletes nothing and is still Ok.
Status SqliteStore::DeleteTokenFamily(const std::string& family) {
  Status s = Write([&](SqliteConnection& db) {
    auto remove = db.Prepare("DELETE FROM tokens WHERE family = ?1 OR hash = ?1");
    remove.Bind(1, family);
    return Done(db, remove, "delete tokens");
  });
  mTokens.ForgetFamily(family);
  return s;
}

Status SqliteStore::DeleteExpiredTokens(int64_t nowMs) {
  return Write([&](SqliteConnection& db) {
    // Strictly less: a token that expires exactly at `nowMs` stays until a later call.
    auto remove = db.Prepare("DELETE FROM tokens WHERE expires_ms < ?1");
    remove.Bind(1, nowMs);
    return Done(db, remove, "delete expired tokens");
  });
}

// Counts and records in one job, so two attempts at the same time cannot both take the last place.
// With a limit of 5 and 4 entries since `sinceMs`, this attempt is recorded as the fifth and the
// next one is refused.
Result<bool> SqliteStore::ReserveAttempt(const std::vector<FailureScope>& scopes, int64_t sinceMs,
                                         int64_t nowMs) {
  bool reserved = true;
  Status s = Write([&](SqliteConnection& db) {
    for (const FailureScope& scope : scopes) {
      auto count = db.Prepare("SELECT COUNT(*) FROM failures WHERE scope = ?1 AND at_ms >= ?2");
      if (!count.valid() || count.Bind(1, scope.scope).Bind(2, sinceMs).Step() != SQLITE_ROW) {
        return Failed(db, "count failures");
      }
      if (count.Int(0) >= scope.limit) {
        // One full scope refuses the attempt for all. The inserts come after this loop, so a
        // refused attempt leaves no entry anywhere.
        reserved = false;
        return Status::Ok();
      }
    }
    for (const FailureScope& scope : scopes) {
      auto insert = db.Prepare("INSERT INTO failures(scope, at_ms) VALUES(?1, ?2)");
      insert.Bind(1, scope.scope).Bind(2, nowMs);
      if (Status done = Done(db, insert, "record failure"); !done.ok) return done;
    }
    return Status::Ok();
  });
  if (!s.ok) return Result<bool>::Fail(s.error);
  return Result<bool>::Of(reserved);
}

// Takes back one reserved attempt; `atMs` must be the `nowMs` it was reserved with. Two attempts
// in the same millisecond have equal rows, so the inner query picks a single one. If none matches,
// nothing is deleted.
Status SqliteStore::ReleaseAttempt(const std::vector<std::string>& scopes, int64_t atMs) {
  return Write([&](SqliteConnection& db) {
    for (const std::string& scope : scopes) {
      auto remove = db.Prepare(
          "DELETE FROM failures WHERE rowid = "
          "(SELECT rowid FROM failures WHERE scope = ?1 AND at_ms = ?2 LIMIT 1)");
      remove.Bind(1, scope).Bind(2, atMs);
      if (Status done = Done(db, remove, "release attempt"); !done.ok) return done;
    }
    return Status::Ok();
  });
}

Status SqliteStore::ClearFailures(const std::string& scope) {
  return Write([&](SqliteConnection& db) {
    auto remove = db.Prepare("DELETE FROM failures WHERE scope = ?1");
    remove.Bind(1, scope);
    return Done(db, remove, "clear failures");
  });
}

// Entries at exactly `beforeMs` stay. The time must not be later than a `sinceMs` still in use by
// ReserveAttempt, or its counts would come out too low.
Status SqliteStore::PruneFailures(int64_t beforeMs) {
  return Write([&](SqliteConnection& db) {
    auto remove = db.Prepare("DELETE FROM failures WHERE at_ms < ?1");
    remove.Bind(1, beforeMs);
    return Done(db, remove, "prune failures");
  });
}

Status SqliteStore::PutObject(const ObjectMeta& meta, const std::string& bytes) {
  return Write([&](SqliteConnection& db) {
    // An object stored already keeps its download tokens (see Store::PutObject).
    auto insert = db.Prepare(
        "INSERT INTO objects(bucket, name, content_type, size, created_ms, md5, download_tokens, bytes) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(bucket, name) DO UPDATE SET "
        "content_type = excluded.content_type, size = excluded.size, created_ms = excluded.created_ms, "
        "md5 = excluded.md5, bytes = excluded.bytes");
    insert.Bind(1, meta.bucket).Bind(2, meta.name).Bind(3, meta.contentType).Bind(4, meta.size);
    // The size is stored as given and not measured from `bytes`, so the caller must keep the two
    // in step.
    insert.Bind(5, meta.createdMs).Bind(6, meta.md5Base64).Bind(7, meta.downloadTokens);
    insert.BindBlob(8, bytes);
    return Done(db, insert, "put object");
  });
}

// Leaves the bytes column out, so a large object is not loaded just to describe it.
Result<std::optional<ObjectMeta>> SqliteStore::GetObjectMeta(const std::string& bucket,
                                                             const std::string& name) {
  using R = Result<std::optional<ObjectMeta>>;
  return Read<std::optional<ObjectMeta>>([&](SqliteConnection& db) -> R {
    auto find = db.Prepare(
        "SELECT content_type, size, created_ms, md5, download_tokens FROM objects "
        "WHERE bucket = ?1 AND name = ?2");
    find.Bind(1, bucket).Bind(2, name);
    const int rc = find.Step();
    if (rc == SQLITE_DONE) return R::Of(std::nullopt);
    if (rc != SQLITE_ROW) return R::Fail(Failed(db, "object metadata").error);
    ObjectMeta meta;
    meta.bucket = bucket;
    meta.name = name;
    meta.contentType = find.Text(0);
    meta.size = find.Int(1);
    meta.createdMs = find.Int(2);
    meta.md5Base64 = find.Text(3);
    meta.downloadTokens = find.Text(4);
    return R::Of(std::move(meta));
  });
}

// Runs in a read of its own, so a call made after GetObjectMeta may already see a newer object.
Result<std::optional<std::string>> SqliteStore::GetObjectBytes(const std::string& bucket,
                                                               const std::string& name) {
  using R = Result<std::optional<std::string>>;
  return Read<std::optional<std::string>>([&](SqliteConnection& db) -> R {
    auto find = db.Prepare("SELECT bytes FROM objects WHERE bucket = ?1 AND name = ?2");
    find.Bind(1, bucket).Bind(2, name);
    const int rc = find.Step();
    if (rc == SQLITE_DONE) return R::Of(std::nullopt);
    if (rc != SQLITE_ROW) return R::Fail(Failed(db, "object bytes").error);
    return R::Of(find.Text(0));
  });
}

// Subscriptions live only in memory. One uid may hold several, and the returned number is the only
// way to remove one. Numbers count up, so a removed one is not handed out again.
uint64_t SqliteStore::Subscribe(const std::string& uid, PushCallback callback) {
  std::lock_guard lock(mPushMutex);
  const uint64_t id = mNextSubscription++;
  mSubscriptions.emplace(id, std::make_pair(uid, std::move(callback)));
  return id;
}

// An unknown number is ignored. Publish holds the same mutex while it calls back, so when this
// returns no other thread is still inside the removed callback.
void SqliteStore::Unsubscribe(uint64_t subscription) {
  std::lock_guard lock(mPushMutex);
  mSubscriptions.erase(subscription);
}

Result<int64_t> SqliteStore::Publish(const std::string& uid, const std::string& message) {
  // One SQLite file serves one server process, so the fan-out stays in this process.
  std::lock_guard lock(mPushMutex);
  // Counts callbacks called, not users; zero means nobody is listening and is not an error.
  int64_t reached = 0;
  for (auto& [id, subscription] : mSubscriptions) {
    if (subscription.first == uid) {
      // Runs on the publisher's thread with the mutex held, so a slow callback delays other
      // publishers and anyone subscribing or unsubscribing.
      subscription.second(message);
      ++reached;
    }
  }
  return Result<int64_t>::Of(reached);
}

}  // namespace orvelcloud
