/*
 * Keeps the tree, accounts, tokens, sign-in failures, objects and push streams in PostgreSQL. Most
 * calls borrow a pooled connection through Transaction, which begins, commits, rolls back and
 * repeats writes that lost a deadlock; tree writes are sent as pipelines instead. The tree is
 * stored as one row per leaf, and advisory locks on a node and its ancestors keep overlapping
 * writes apart. Two threads serve push: one listens on a connection of its own and calls the local
 * callbacks, the other renews the leases of this process's streams.
 */
#include "PostgresStore.h"

#include "TreeConditions.h"
#include "TreeRows.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>

namespace orvelcloud {

namespace {

// Upgrades in order; the database's schema_version row says how many have run.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE tree(path TEXT COLLATE "C" PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  disabled BOOLEAN NOT NULL DEFAULT FALSE, created_ms BIGINT NOT NULL);
CREATE TABLE tokens(
  hash TEXT PRIMARY KEY, kind INTEGER NOT NULL, uid TEXT NOT NULL,
  expires_ms BIGINT NOT NULL, family TEXT NOT NULL);
CREATE INDEX tokens_family ON tokens(family);
CREATE INDEX tokens_expiry ON tokens(expires_ms);
CREATE TABLE failures(scope TEXT NOT NULL, at_ms BIGINT NOT NULL);
CREATE INDEX failures_scope ON failures(scope, at_ms);
CREATE INDEX failures_time ON failures(at_ms);
CREATE TABLE objects(
  bucket TEXT NOT NULL, name TEXT NOT NULL, content_type TEXT NOT NULL, size BIGINT NOT NULL,
  created_ms BIGINT NOT NULL, md5 TEXT NOT NULL, download_tokens TEXT NOT NULL,
  bytes BYTEA NOT NULL, PRIMARY KEY(bucket, name));
CREATE TABLE push_subscriptions(
  node TEXT NOT NULL, id BIGINT NOT NULL, uid TEXT NOT NULL, expires_ms BIGINT NOT NULL,
  PRIMARY KEY(node, id));
CREATE INDEX push_subscriptions_uid ON push_subscriptions(uid, expires_ms);
)sql",
};

// Used in two ways that must agree: ListenLoop puts it unquoted into a LISTEN statement, where
// PostgreSQL folds it to lower case, and Publish passes it to pg_notify, which takes it as it is.
// A name with capitals would therefore not match.
constexpr const char* kPushChannel = "orvel_push";
// NOTIFY payloads are limited to a little under 8000 bytes.
constexpr size_t kMaxPushPayload = 7900;
// A stream counts as reachable while its process renews it; a killed process's rows lapse.
constexpr int64_t kSubscriptionLeaseMs = 60'000;
// Shorter than the lease so that a failed round does no harm: a row renewed at 0 s lasts until 60
// s, and if the round at 20 s fails, the one at about 40 s still comes in time.
constexpr auto kHeartbeatInterval = std::chrono::seconds(20);
// Serialises schema upgrades between processes starting at once.
constexpr int64_t kMigrationLock = 0x6f7276656c01;  // "orvel" 01

// Wall-clock time, because other server processes compare these lease times with their own now; a
// steady clock's starting point is not shared between machines.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The number of the advisory lock named `name`: a stable 64-bit hash (FNV-1a), the same in every
// server process.
int64_t AdvisoryLock(const std::string& name) {
  // The multiplication is meant to wrap around at 64 bits, which unsigned arithmetic defines. If
  // two names ever give the same number, unrelated work waits for each other, but nothing that
  // needs a lock goes without one.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // PostgreSQL's lock functions take a signed 64-bit number, so about half of the names become
  // negative keys.
  return static_cast<int64_t>(hash);
}

// The advisory lock that guards the node of a tree row key.
int64_t NodeLock(const std::string& rowKey) { return AdvisoryLock("orvel-tree:" + rowKey); }

}  // namespace

// A query's answer; frees itself.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : mResult(result) {}
  ~PgResult() { PQclear(mResult); }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  // Leaves null in the moved-from object; PQclear accepts null, so the result is freed once.
  PgResult(PgResult&& other) noexcept : mResult(std::exchange(other.mResult, nullptr)) {}

  bool ok() const {
    // A null result, which libpq returns when it cannot even send or allocate, reads as a fatal
    // error here, so ok() is false for it as well.
    const ExecStatusType status = PQresultStatus(mResult);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return PQntuples(mResult); }
  int64_t affected() const {
    const char* count = PQcmdTuples(mResult);
    // The count arrives as text and is empty for statements that have none, which gives 0.
    return count && *count ? std::stoll(count) : 0;
  }
  std::string Text(int row, int column) const { return std::string(View(row, column)); }
  // The same without a copy; valid while the result lives.
  std::string_view View(int row, int column) const {
    // Going by the reported length and not by a closing zero keeps zero bytes inside binary
    // columns.
    return std::string_view(PQgetvalue(mResult, row, column),
                            static_cast<size_t>(PQgetlength(mResult, row, column)));
  }
  // stoll throws on text that is no number, and a NULL column reads as empty text, so this is for
  // columns that cannot be NULL.
  int64_t Int(int row, int column) const { return std::stoll(PQgetvalue(mResult, row, column)); }
  bool Bool(int row, int column) const { return PQgetvalue(mResult, row, column)[0] == 't'; }
  std::string Error() const {
    const char* message = PQresultErrorMessage(mResult);
    std::string text = message ? message : "no answer";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

 private:
  PGresult* mResult;
};

// One libpq connection, used by one thread at a time.
class PgConnection {
 public:
  static std::unique_ptr<PgConnection> Connect(const std::string& url, std::string& error) {
    PGconn* conn = PQconnectdb(url.c_str());
    // Even a failed attempt leaves a PGconn that must be freed, and it owns the error text; the
    // text is copied before PQfinish.
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      PQfinish(conn);
      return nullptr;
    }
    std::unique_ptr<PgConnection> connection(new PgConnection(conn));
    // Quiet the server's notices (CREATE ... IF NOT EXISTS and the like) on our log.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return connection;
  }
  ~PgConnection() { PQfinish(mConn); }

  // mBroken covers what PQstatus does not show: a link that is still open but whose pipeline could
  // not be read to its end. Such a connection must not go back to the pool.
  bool healthy() const { return !mBroken && PQstatus(mConn) == CONNECTION_OK; }
  PGconn* handle() const { return mConn; }

  // Runs statements without parameters (several may be joined with ';').
  PgResult Exec(const std::string& sql) { return Noted(PQexec(mConn, sql.c_str())); }

  // One statement with text parameters; `binaryParams` marks parameters passed as raw bytes,
  // `binaryResult` asks for every column in binary form.
  PgResult Query(const char* sql, const std::vector<std::string>& params,
                 const std::vector<bool>& binaryParams = {}, bool binaryResult = false) {
    // The arrays point into `params`, which stays alive because PQexecParams waits for the answer.
    // libpq takes the length into account for binary parameters and reads text ones up to their
    // closing zero, so raw bytes need their flag set. A missing flag means text.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].data());
      lengths.push_back(static_cast<int>(params[i].size()));
      formats.push_back(i < binaryParams.size() && binaryParams[i] ? 1 : 0);
    }
    return Noted(PQexecParams(mConn, sql, static_cast<int>(params.size()), nullptr, values.data(),
                              lengths.data(), formats.data(), binaryResult ? 1 : 0));
  }

  struct Statement {
    std::string sql;
    std::vector<std::string> params;
  };

  // Sends every statement in one round trip (libpq's pipeline mode) and waits for all their
  // answers. Answers "" when every statement succeeded, else the first failure's message;
  // statements after a failure do not run.
  std::string Pipeline(const std::vector<Statement>& statements) {
    if (!PQenterPipelineMode(mConn)) return ConnectionError();
    std::string error;
    size_t sent = 0;
    for (const Statement& statement : statements) {
      // These arrays can go at the end of each turn, as PQsendQueryParams has by then copied the
      // values into the connection's send buffer.
      std::vector<const char*> values;
      std::vector<int> lengths;
      for (const std::string& param : statement.params) {
        values.push_back(param.data());
        lengths.push_back(static_cast<int>(param.size()));
      }
      if (!PQsendQueryParams(mConn, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), lengths.data(), nullptr, 0)) {
        error = ConnectionError();
        // The statements already queued still have answers on the way, so the sync and the reading
        // below take place even after a failed send.
        break;
      }
      ++sent;
    }
    if (!PQpipelineSync(mConn)) {
      // Without the sync point the answers cannot be read to their end: give the link up.
      mBroken = true;
      return error.empty() ? ConnectionError() : error;
    }
    for (size_t i = 0; i < sent; ++i) {
      // Each statement's results end with a null, so one inner loop belongs to one statement. All
      // of them are read even after an error; leftovers would be taken for answers to the next
      // query on this connection.
      while (PGresult* result = PQgetResult(mConn)) {
        const ExecStatusType status = PQresultStatus(result);
        // After a failure the remaining statements report that they were skipped. The first
        // message is the one that explains the cause, so later ones do not replace it.
        if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
          const char* message = PQresultErrorMessage(result);
          error = message && *message ? message : "a statement did not run";
          NoteFailure(result);
        }
        PQclear(result);
      }
    }
    // The sync point sends one result of its own after those of the statements. If it is not
    // there, sender and server are out of step and the connection is given up.
    PGresult* sync = PQgetResult(mConn);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) mBroken = true;
    PQclear(sync);
    if (!PQexitPipelineMode(mConn)) mBroken = true;
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return error;
  }

  // Also true for a transaction that has failed and awaits its ROLLBACK. This is the state a
  // failed pipeline leaves behind, since its COMMIT was skipped.
  bool InTransaction() const { return PQtransactionStatus(mConn) != PQTRANS_IDLE; }

  // Whether the last transaction was aborted by a deadlock or a serialization failure, which
  // running it again can mend. Cleared by BeginAttempt.
  bool RetryableFailure() const { return mFailedState == "40P01" || mFailedState == "40001"; }
  // Needed before each try: NoteFailure keeps the first state it sees, so an old deadlock would
  // otherwise make a later, lasting failure look worth repeating.
  void BeginAttempt() { mFailedState.clear(); }

 private:
  explicit PgConnection(PGconn* conn) : mConn(conn) {}
  PgResult Noted(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) NoteFailure(result);
    return PgResult(result);
  }
  // Keeps the first failure's SQLSTATE: the statements after it in an aborted transaction
  // fail only because of it.
  void NoteFailure(const PGresult* result) {
    if (!mFailedState.empty()) return;
    // A failure that did not come from the server, such as a lost link, has no SQLSTATE. The "?"
    // still fills the field, so that it counts as the first failure and is not repeated.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    mFailedState = state ? state : "?";
  }
  std::string ConnectionError() const {
    std::string text = PQerrorMessage(mConn);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? "the connection failed" : text;
  }
  PGconn* mConn;
  bool mBroken = false;
  std::string mFailedState;
};

namespace {

// A write aborted by a deadlock or a serialization failure (the database picks one of the
// writers that wait on each other and aborts it) runs again, up to this many times in all,
// after a short pause that grows and is jittered so the same writers do not meet again in step.
constexpr int kWriteAttempts = 5;

// `attempt` counts from 1. After the first failure the pause is 500 to 1499 microseconds, after
// the fourth 2000 to 2999, and the fifth failure is final. The caller keeps its connection while
// this sleeps, and must have rolled back before so that no locks are held meanwhile.
bool RetryAfter(PgConnection& db, int attempt) {
  if (attempt >= kWriteAttempts || !db.healthy() || !db.RetryableFailure()) return false;
  std::this_thread::sleep_for(std::chrono::microseconds(500 * attempt + randombytes_uniform(1000)));
  return true;
}

Status FailedStatus(const PgResult& result, const char* what) {
  return Status::Fail(std::string(what) + ": " + result.Error());
}

template <class T>
Result<T> FailedResult(const PgResult& result, const char* what) {
  return Result<T>::Fail(std::string(what) + ": " + result.Error());
}

// Hands every row of the value at `prefix` to `row`, in byte order of their keys; the views
// last only for the call.
Status ReadRows(PgConnection& db, const std::string& prefix,
                const std::function<void(std::string_view path, std::string_view value)>& row) {
  // Held in an optional because the two branches build the result and PgResult has neither a
  // default constructor nor an assignment.
  std::optional<PgResult> result;
  if (prefix.empty()) {
    result.emplace(db.Query("SELECT path, value FROM tree ORDER BY path", {}));
  } else {
    // The range takes in `low` and leaves out `high`, and covers the rows below the node but not
    // the node's own row, hence the separate exact look-up. The path column's "C" collation makes
    // PostgreSQL's comparison and order go by bytes, which the range depends on.
    const auto [low, high] = SubtreeRange(prefix);
    // A leaf has no rows below it, so the exact row and the range never both answer. Two
    // branches rather than one OR, so that each is an index look-up and not a table scan.
    result.emplace(db.Query(
        "(SELECT path, value FROM tree WHERE path = $1) UNION ALL "
        "(SELECT path, value FROM tree WHERE path >= $2 AND path < $3) ORDER BY path",
        {prefix, low, high}));
  }
  if (!result->ok()) return FailedStatus(*result, "read tree");
  for (int i = 0; i < result->rows(); ++i) row(result->View(i, 0), result->View(i, 1));
  return Status::Ok();
}

Status ReadRows(PgConnection& db, const std::string& prefix, RowBuffer& rows) {
  return ReadRows(db, prefix, [&rows](std::string_view path, std::string_view value) { rows.Add(path, value); });
}

// The advisory locks that keep concurrent writes to overlapping subtrees serial: the written
// node exclusively, every ancestor shared, in one global order so no two writers wait on each
// other in a cycle. Lock keys are numbers of our own, never outside text.
// A conditional write also locks the nodes it checks (see ConditionLockedShared), so that a
// checked node cannot change until the write commits.
struct LockedPath {
  // Points into the caller's sets or conditions, which must stay in place until LockPaths returns.
  const TreePath* path;
  bool exclusive;
};

void LockPaths(const std::vector<LockedPath>& paths, std::vector<PgConnection::Statement>& out) {
  // The map sorts by lock number, which gives the common order, and holds each lock once. Taking a
  // lock shared and later exclusively in the same transaction could leave two writers each waiting
  // for the other's shared hold.
  std::map<int64_t, bool> locks;  // key → exclusive
  for (const LockedPath& locked : paths) {
    TreePath ancestor;
    for (const std::string& segment : *locked.path) {
      // For a path a/b this notes the root and "a" as shared. Writers to a/b and a/c can then run
      // together, while a writer to "a" or to the root, which needs its node exclusively, waits
      // for them. try_emplace leaves an entry alone that is already exclusive.
      locks.try_emplace(NodeLock(RowKey(ancestor)), false);
      ancestor.push_back(segment);
    }
    bool& exclusive = locks[NodeLock(RowKey(*locked.path))];
    // The stronger mode wins: when one update touches both x/a and x/b/c, "x" stays shared, but a
    // node that is written by one path and an ancestor of another is locked exclusively.
    exclusive = exclusive || locked.exclusive;
  }
  for (const auto& [key, exclusive] : locks) {
    // These locks belong to the transaction and end with its COMMIT or ROLLBACK, so there is no
    // unlock to send.
    out.push_back({std::string(exclusive ? "SELECT pg_advisory_xact_lock(" : "SELECT pg_advisory_xact_lock_shared(") +
                       std::to_string(key) + ")",
                   {}});
  }
}

void LockNodes(const std::vector<TreeSet>& sets, std::vector<PgConnection::Statement>& out) {
  std::vector<LockedPath> paths;
  paths.reserve(sets.size());
  for (const TreeSet& set : sets) paths.push_back({&set.path, true});
  LockPaths(paths, out);
}

// A condition that a single leaf row holds (a user's userType or registeredBy, as most checks
// are) needs only a shared node lock, so that checks of one clinician's or one client's record
// run side by side: a write at the node or above it waits for the shared lock, and a write
// below it must delete the leaf row, which the check holds with FOR SHARE. Any other condition
// (absent, an object, presence) has no such row and locks its node exclusively.
bool ConditionLockedShared(const TreeCondition& condition) {
  // Asked in two places that must agree: WriteTreeIf chooses the lock mode by it, and CurrentValue
  // chooses the row lock that makes a shared mode sufficient. Changing one use without the other
  // would let a checked value change before the commit.
  return !condition.presenceOnly && !condition.value.is_null() && !condition.value.is_object();
}

// The advisory lock that makes counting and recording a sign-in scope's failures one step.
int64_t ScopeLock(const std::string& scope) { return AdvisoryLock("orvel-failures:" + scope); }

// Must run inside a transaction, whose end gives the locks back. The set also removes repeated
// scopes. ScopeLock's own name prefix keeps these locks apart from those of tree nodes.
Status LockScopes(PgConnection& db, const std::vector<std::string>& scopes) {
  std::set<int64_t> keys;  // one global order, so two attempts never wait on each other in a cycle
  for (const std::string& scope : scopes) keys.insert(ScopeLock(scope));
  for (int64_t key : keys) {
    PgResult lock = db.Exec("SELECT pg_advisory_xact_lock(" + std::to_string(key) + ")");
    if (!lock.ok()) return FailedStatus(lock, "lock failures");
  }
  return Status::Ok();
}

// The value a condition is about, read inside the write's transaction after its locks.
Status CurrentValue(PgConnection& db, const TreeCondition& condition, Json& current) {
  const std::string prefix = RowKey(condition.path);
  // FOR SHARE makes another transaction's update or delete of this row wait until this one ends,
  // and cannot be used in a read-only transaction.
  if (ConditionLockedShared(condition)) {
    // A leaf has no rows below it, so its own row is the whole value.
    PgResult leaf = db.Query("SELECT value FROM tree WHERE path = $1 FOR SHARE", {prefix});
    if (!leaf.ok()) return FailedStatus(leaf, "check condition");
    current = nullptr;
    // No row means there is no leaf here: the node is absent or has become an object. Both leave
    // `current` null for ConditionHolds to judge.
    if (leaf.rows() == 0) return Status::Ok();
    current = Json::parse(leaf.View(0, 0), nullptr, false);
    if (current.is_discarded()) return Status::Fail("a stored leaf does not parse");
    return Status::Ok();
  }
  if (!condition.presenceOnly) {
    RowBuffer rows;
    if (Status s = ReadRows(db, prefix, rows); !s.ok) return s;
    if (!BuildTree(prefix, rows, current)) return Status::Fail("a stored leaf does not parse");
    return Status::Ok();
  }
  // Presence needs no values, so one row at or below the node is enough and a large subtree is not
  // read. `current` becomes true or null, not the stored value.
  bool present = false;
  if (prefix.empty()) {
    PgResult any = db.Query("SELECT 1 FROM tree LIMIT 1", {});
    if (!any.ok()) return FailedStatus(any, "check condition");
    present = any.rows() > 0;
  } else {
    const auto [low, high] = SubtreeRange(prefix);
    PgResult found = db.Query(
        "(SELECT 1 FROM tree WHERE path = $1) UNION ALL "
        "(SELECT 1 FROM tree WHERE path >= $2 AND path < $3 LIMIT 1) LIMIT 1",
        {prefix, low, high});
    if (!found.ok()) return FailedStatus(found, "check condition");
    present = found.rows() > 0;
  }
  current = present ? Json(true) : Json(nullptr);
  return Status::Ok();
}

// Queues the deletes before the insert, because the statements run in the order they are added and
// the new rows may have the same keys as the old ones. Nothing runs here; the caller supplies
// BEGIN, the locks and COMMIT.
void ApplySet(const TreeSet& set, std::vector<PgConnection::Statement>& out) {
  const std::string prefix = RowKey(set.path);
  // An empty key is the root: the whole table is cleared, and there are no ancestors to look at.
  if (prefix.empty()) {
    out.push_back({"DELETE FROM tree", {}});
  } else {
    // The node itself, its subtree, and, when a value is written, any leaf on the way down
    // (a value written below a leaf replaces that leaf; removing below one leaves it alone).
    // One simple statement each, so every one is an index look-up; the pipeline sends them
    // together.
    const auto [low, high] = SubtreeRange(prefix);
    out.push_back({"DELETE FROM tree WHERE path = $1", {prefix}});
    out.push_back({"DELETE FROM tree WHERE path >= $1 AND path < $2", {low, high}});
    TreePath ancestor;
    // For a/b this removes a leaf row at the root and at "a"; a/b itself is dealt with above. A
    // null value skips the loop.
    for (size_t depth = 0; !set.value.is_null() && depth < set.path.size(); ++depth) {
      out.push_back({"DELETE FROM tree WHERE path = $1", {RowKey(ancestor)}});
      ancestor.push_back(set.path[depth]);
    }
  }
  if (set.value.is_null()) return;
  std::vector<TreeRow> rows;
  FlattenTree(set.path, set.value, rows);
  // A value with nothing to store flattens to no rows, which leaves the node just deleted.
  if (rows.empty()) return;
  Json batch = Json::array();
  // All rows travel as one JSON parameter that json_to_recordset unpacks, so the statement stays
  // the same for one row or thousands and does not meet the limit on parameters per statement.
  for (TreeRow& row : rows) batch.push_back(Json{{"p", std::move(row.path)}, {"v", std::move(row.value)}});
  out.push_back({"INSERT INTO tree(path, value) SELECT p, v FROM json_to_recordset($1::json) AS r(p TEXT, v TEXT) "
                 "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
                 {batch.dump(-1, ' ', false, Json::error_handler_t::replace)}});
}

// Reads columns by position, so both account queries must select uid, email, password_hash,
// disabled and created_ms in that order. The caller has to check first that there is a row.
Account AccountFrom(const PgResult& row) {
  Account account;
  account.uid = row.Text(0, 0);
  account.email = row.Text(0, 1);
  account.passwordHash = row.Text(0, 2);
  account.disabled = row.Bool(0, 3);
  account.createdMs = row.Int(0, 4);
  return account;
}

}  // namespace

// The version is the number of migrations, so appending one raises it. An entry that has run on a
// database is not run there again, which means that editing it does not change existing databases.
int PostgresStore::SchemaVersion() { return static_cast<int>(std::size(kMigrations)); }

// The node name is 12 random bytes written as 24 hex digits, plus the closing zero in the buffer.
// It marks this process's rows in push_subscriptions; a restarted server gets a new name and
// leaves the rows of the old one to their lease.
PostgresStore::PostgresStore(std::string url) : mUrl(std::move(url)) {
  unsigned char random[12];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  mNode = hex;
}

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& url, int poolSize,
                                                   std::string& error) {
  // Has to succeed before the constructor runs, as that draws random bytes.
  if (sodium_init() < 0) {
    error = "libsodium did not start";
    return nullptr;
  }
  std::unique_ptr<PostgresStore> store(new PostgresStore(url));
  // With a pool size below 1, Acquire could neither open a connection nor find an idle one and
  // would wait forever.
  if (!store->Initialize(std::max(1, poolSize), error)) return nullptr;
  return store;
}

bool PostgresStore::Initialize(int poolSize, std::string& error) {
  // Set ahead of the early returns because the destructor also runs for a store that failed to
  // start, and its call to Acquire waits on this number.
  mPoolSize = poolSize;
  auto db = PgConnection::Connect(mUrl, error);
  if (!db) return false;
  // A lock of the session and not of a transaction, since it has to span several transactions. If
  // the connection ends early, the server releases it.
  PgResult lock = db->Exec("SELECT pg_advisory_lock(" + std::to_string(kMigrationLock) + ")");
  if (!lock.ok()) {
    error = "locking the schema: " + lock.Error();
    return false;
  }
  auto upgrade = [&]() -> bool {
    PgResult table = db->Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    if (!table.ok()) {
      error = "creating the schema version table: " + table.Error();
      return false;
    }
    // A new database has no row yet and gives 0, so all migrations run.
    PgResult current = db->Exec("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!current.ok()) {
      error = "reading the schema version: " + current.Error();
      return false;
    }
    const int64_t version = current.Int(0, 0);
    // An older server does not know what a newer schema changed, so it refuses to start on it.
    if (version > SchemaVersion()) {
      error = "the database's schema (version " + std::to_string(version) +
              ") is newer than this server's (" + std::to_string(SchemaVersion()) + ")";
      return false;
    }
    for (int64_t next = version; next < SchemaVersion(); ++next) {
      // The step and its version number commit together, as PostgreSQL can roll back schema
      // changes too. From version 0 this runs kMigrations[0] and stores 1; if it fails, the
      // database stays at version 0 and the next start tries again.
      PgResult step = db->Exec(std::string("BEGIN;") + kMigrations[next] +
                               ";DELETE FROM schema_version;INSERT INTO schema_version VALUES(" +
                               std::to_string(next + 1) + ");COMMIT;");
      if (!step.ok()) {
        error = "upgrading the schema to version " + std::to_string(next + 1) + ": " + step.Error();
        // An error skips the rest of the string, COMMIT included, and leaves the failed
        // transaction open. It has to end before the unlock that follows can run on this
        // connection.
        db->Exec("ROLLBACK");
        return false;
      }
      spdlog::info("database schema upgraded to version {}", next + 1);
    }
    return true;
  };
  const bool upgraded = upgrade();
  // Needed after success as well as failure: the connection goes on to live in the pool and would
  // keep the lock, and other processes would wait for it at their start.
  db->Exec("SELECT pg_advisory_unlock(" + std::to_string(kMigrationLock) + ")");
  if (!upgraded) return false;
  {
    std::lock_guard lock(mPoolMutex);
    mIdle.push_back(std::move(db));
    // The connection used for the upgrade becomes the first one of the pool, so it must be
    // counted.
    mOpen = 1;
  }
  // The threads start last: the heartbeat needs the push_subscriptions table and borrows from the
  // pool.
  mListener = std::thread([this] { ListenLoop(); });
  mHeartbeat = std::thread([this] { HeartbeatLoop(); });
  return true;
}

// The threads are joined before the rows are deleted, so that neither still uses this object. The
// listener notices mStopping after a poll of at most 200 ms or, without a connection, after its
// pause. If the delete cannot be made, the rows lapse with their lease.
PostgresStore::~PostgresStore() {
  mStopping = true;
  mHeartbeatWake.notify_all();
  if (mListener.joinable()) mListener.join();
  if (mHeartbeat.joinable()) mHeartbeat.join();
  std::string error;
  if (auto db = Acquire(error)) {
    db->Query("DELETE FROM push_subscriptions WHERE node = $1", {mNode});
    Release(std::move(db));
  }
}

std::unique_ptr<PgConnection> PostgresStore::Acquire(std::string& error) {
  std::unique_lock lock(mPoolMutex);
  // Waits without a time limit until a connection is idle or one more may be opened.
  mPoolReady.wait(lock, [this] { return !mIdle.empty() || mOpen < mPoolSize; });
  if (!mIdle.empty()) {
    auto connection = std::move(mIdle.back());
    mIdle.pop_back();
    return connection;
  }
  // The place is counted before connecting, while the lock is still held, so that callers arriving
  // together cannot exceed the pool size. The lock is then let go, because connecting can be slow
  // and others may need to give connections back.
  ++mOpen;
  lock.unlock();
  auto connection = PgConnection::Connect(mUrl, error);
  if (!connection) {
    lock.lock();
    // Gives the place back and wakes one waiter, who may try to connect in its turn. The caller
    // gets null with `error` set.
    --mOpen;
    mPoolReady.notify_one();
  }
  return connection;
}

void PostgresStore::Release(std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(mPoolMutex);
  if (connection->healthy()) {
    mIdle.push_back(std::move(connection));
  } else {
    --mOpen;  // a broken link is dropped; the next caller opens a fresh one
  }
  // Either way one waiter can go on: it finds an idle connection or a free place to open a new
  // one.
  mPoolReady.notify_one();
}

// Runs `work` between BEGIN and COMMIT on a pooled connection. A failed Result rolls back, while
// an ok Result commits, even one that holds false or nothing. In a write `work` may run up to five
// times, so it must not leave effects outside the database that a repeat would double. It must not
// start another transaction through the pool either: that takes a second connection, and with a
// pool of one it would wait for itself.
template <class T>
Result<T> PostgresStore::Transaction(bool readOnly,
                                     const std::function<Result<T>(PgConnection&)>& work) {
  std::string error;
  auto db = Acquire(error);
  if (!db) return Result<T>::Fail("connecting to the database: " + error);
  for (int attempt = 1;; ++attempt) {
    db->BeginAttempt();
    // Repeatable read gives all queries of one read the same snapshot, which ReadShallow needs as
    // it asks many times. Writes use the database's default isolation.
    PgResult begin = db->Exec(readOnly ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    if (!begin.ok()) {
      Release(std::move(db));
      return FailedResult<T>(begin, "begin");
    }
    Result<T> result = work(*db);
    if (result.ok()) {
      PgResult commit = db->Exec("COMMIT");
      if (!commit.ok()) result = FailedResult<T>(commit, "commit");
    } else {
      // Ends the failed transaction before a retry or before the connection goes back; otherwise
      // the next BEGIN would land inside it.
      db->Exec("ROLLBACK");
    }
    // Reads are not run again: some hand their rows on as they come.
    if (!result.ok() && !readOnly && RetryAfter(*db, attempt)) continue;
    Release(std::move(db));
    return result;
  }
}

Status PostgresStore::WriteTransaction(const std::function<Status(PgConnection&)>& work) {
  // The bool carries no meaning; it lets calls that return just a Status use the same retry and
  // rollback path.
  Result<bool> result = Transaction<bool>(false, [&](PgConnection& db) -> Result<bool> {
    Status s = work(db);
    if (!s.ok) return Result<bool>::Fail(s.error);
    return Result<bool>::Of(true);
  });
  return result.ok() ? Status::Ok() : Status::Fail(result.error);
}

Result<Json> PostgresStore::ReadTree(const TreePath& path) {
  return Transaction<Json>(true, [&](PgConnection& db) -> Result<Json> {
    RowBuffer rows;
    const std::string prefix = RowKey(path);
    if (Status s = ReadRows(db, prefix, rows); !s.ok) return Result<Json>::Fail(s.error);
    Json value;
    if (!BuildTree(prefix, rows, value)) return Result<Json>::Fail("a stored leaf does not parse");
    return Result<Json>::Of(std::move(value));
  });
}

Result<std::string> PostgresStore::ReadAnswer(const TreePath& path) {
  const std::string prefix = RowKey(path);
  AnswerBuilder answer(prefix);
  // The rows go into a builder that lives outside the transaction. A second run would add them
  // twice, which is why a failed read is reported and not repeated.
  auto add = [&answer](std::string_view rowPath, std::string_view value) { answer.Add(rowPath, value); };
  Result<bool> read = Transaction<bool>(true, [&](PgConnection& db) -> Result<bool> {
    if (Status s = ReadRows(db, prefix, add); !s.ok) return Result<bool>::Fail(s.error);
    return Result<bool>::Of(true);
  });
  if (!read.ok()) return Result<std::string>::Fail(read.error);
  // Written after the transaction, so the connection goes back to the pool at once.
  std::string text;
  if (!answer.Finish(text)) return Result<std::string>::Fail("a stored leaf does not parse");
  return Result<std::string>::Of(std::move(text));
}

Result<Json> PostgresStore::ReadShallow(const TreePath& path) {
  return Transaction<Json>(true, [&](PgConnection& db) -> Result<Json> {
    const std::string prefix = RowKey(path);
    if (!prefix.empty()) {
      PgResult exact = db.Query("SELECT value FROM tree WHERE path = $1", {prefix});
      if (!exact.ok()) return FailedResult<Json>(exact, "read shallow");
      // A leaf has no children to list, so its value is the whole answer.
      if (exact.rows() == 1) {
        Json leaf = Json::parse(exact.Text(0, 0), nullptr, false);
        if (leaf.is_discarded()) return Result<Json>::Fail("a stored leaf does not parse");
        return Result<Json>::Of(std::move(leaf));
      }
    }
    const auto [low, high] = SubtreeRange(prefix);
    // Where the child's name starts in a row key: after the prefix and one separator, so at 4 for
    // a prefix of 3 bytes, and at 0 for the root.
    const size_t skip = prefix.empty() ? 0 : prefix.size() + 1;
    Json keys = Json::object();
    // Child by child (see SeekPastChild).
    std::string from = low;
    bool strict = false;
    // Each turn fetches the first row from `from` on, and SeekPastChild notes its child in `keys`
    // and moves `from` and `strict` beyond that child. The number of look-ups thus follows the
    // number of children, not the number of rows beneath them.
    while (true) {
      std::optional<PgResult> next;
      if (prefix.empty()) {
        next.emplace(db.Query(strict ? "SELECT path FROM tree WHERE path > $1 ORDER BY path LIMIT 1"
                                     : "SELECT path FROM tree WHERE path >= $1 ORDER BY path LIMIT 1",
                              {from}));
      } else {
        next.emplace(db.Query(strict ? "SELECT path FROM tree WHERE path > $1 AND path < $2 "
                                       "ORDER BY path LIMIT 1"
                                     : "SELECT path FROM tree WHERE path >= $1 AND path < $2 "
                                       "ORDER BY path LIMIT 1",
                              {from, high}));
      }
      if (!next->ok()) return FailedResult<Json>(*next, "read shallow");
      if (next->rows() == 0) break;
      const std::string row = next->Text(0, 0);
      SeekPastChild(row, skip, keys, from, strict);
    }
    // No rows at all means that the node does not exist, which is answered as null and not as an
    // empty object.
    if (keys.empty()) return Result<Json>::Of(nullptr);
    return Result<Json>::Of(std::move(keys));
  });
}

Status PostgresStore::WriteTree(const std::vector<TreeSet>& sets) {
  // The hot write path: the whole transaction goes out in one round trip.
  std::vector<PgConnection::Statement> statements = {{"BEGIN", {}}};
  LockNodes(sets, statements);
  // Setting one scalar at a/b makes ten statements: BEGIN, three locks (root and "a" shared, a/b
  // exclusive), four deletes (the node, its subtree, the root's and "a"'s own rows), the insert
  // and COMMIT. The locks must come before the first delete.
  for (const TreeSet& set : sets) ApplySet(set, statements);
  statements.push_back({"COMMIT", {}});
  std::string error;
  auto db = Acquire(error);
  if (!db) return Status::Fail("connecting to the database: " + error);
  for (int attempt = 1;; ++attempt) {
    db->BeginAttempt();
    error = db->Pipeline(statements);
    // When a statement fails, the COMMIT behind it is skipped and the transaction stays open with
    // its locks. The rollback frees them before RetryAfter pauses, and the same statements can
    // then be sent again unchanged.
    if (db->healthy() && db->InTransaction()) db->Exec("ROLLBACK");
    if (error.empty() || !RetryAfter(*db, attempt)) break;
  }
  Release(std::move(db));
  return error.empty() ? Status::Ok() : Status::Fail("write tree: " + error);
}

Result<WriteOutcome> PostgresStore::WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                                const std::vector<TreeSet>& sets) {
  using R = Result<WriteOutcome>;
  std::vector<LockedPath> paths;
  for (const TreeSet& set : sets) paths.push_back({&set.path, true});
  for (const TreeCondition& condition : conditions) {
    // A node that is both written and checked ends up exclusive, since LockPaths merges the two
    // entries.
    paths.push_back({&condition.path, !ConditionLockedShared(condition)});
  }
  std::vector<PgConnection::Statement> begin = {{"BEGIN", {}}};
  LockPaths(paths, begin);
  // Prepared before a connection is taken, so that flattening large values does not keep one from
  // other callers.
  std::vector<PgConnection::Statement> writes;
  for (const TreeSet& set : sets) ApplySet(set, writes);
  writes.push_back({"COMMIT", {}});
  std::string error;
  auto db = Acquire(error);
  if (!db) return R::Fail("connecting to the database: " + error);
  auto attempt = [&]() -> R {
    // Round trip one: the locks. Read committed, so every read after them sees each write that
    // held them before.
    if (error = db->Pipeline(begin); !error.empty()) return R::Fail("write tree: " + error);
    for (const TreeCondition& condition : conditions) {
      Json current;
      if (Status s = CurrentValue(*db, condition, current); !s.ok) return R::Fail(s.error);
      // A conflict is an ok Result, so it is not repeated here. The caller has to decide again
      // from fresh data, as DatabaseRoutes does by asking the rules once more. No write has been
      // sent at this point, and the rollback below ends the transaction.
      if (!ConditionHolds(condition, current)) return R::Of(WriteOutcome::CONFLICT);
    }
    error = db->Pipeline(writes);
    return error.empty() ? R::Of(WriteOutcome::WRITTEN) : R::Fail("write tree: " + error);
  };
  for (int tries = 1;; ++tries) {
    db->BeginAttempt();
    R result = attempt();
    // Catches both ways out that skip COMMIT, a failure and a conflict. After a successful write
    // the connection is idle and nothing is sent.
    if (db->healthy() && db->InTransaction()) db->Exec("ROLLBACK");
    // A repeated attempt takes the locks and reads the conditions anew, since the data may have
    // changed during the pause.
    if (!result.ok() && RetryAfter(*db, tries)) continue;
    Release(std::move(db));
    return result;
  }
}

Result<bool> PostgresStore::CreateAccount(const Account& account) {
  return Transaction<bool>(false, [&](PgConnection& db) -> Result<bool> {
    // ON CONFLICT names no column, so it covers a taken email as well as a taken uid. Either
    // inserts no row, affected() is 0 and the answer is false; no error is raised.
    PgResult insert = db.Query(
        "INSERT INTO accounts(uid, email, password_hash, disabled, created_ms) "
        "VALUES($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
        {account.uid, account.email, account.passwordHash, account.disabled ? "true" : "false",
         std::to_string(account.createdMs)});
    if (!insert.ok()) return FailedResult<bool>(insert, "create account");
    return Result<bool>::Of(insert.affected() == 1);
  });
}

Result<std::optional<Account>> PostgresStore::FindAccountByEmail(const std::string& email) {
  using R = Result<std::optional<Account>>;
  return Transaction<std::optional<Account>>(true, [&](PgConnection& db) -> R {
    PgResult find = db.Query(
        "SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE email = $1",
        {email});
    if (!find.ok()) return FailedResult<std::optional<Account>>(find, "find account");
    // An unknown email is an ok Result with nothing in it, so that callers can tell it from a
    // database failure. The email must match the stored text exactly.
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(AccountFrom(find));
  });
}

Result<std::optional<Account>> PostgresStore::FindAccountById(const std::string& uid) {
  using R = Result<std::optional<Account>>;
  return Transaction<std::optional<Account>>(true, [&](PgConnection& db) -> R {
    PgResult find = db.Query(
        "SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE uid = $1", {uid});
    if (!find.ok()) return FailedResult<std::optional<Account>>(find, "find account");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(AccountFrom(find));
  });
}

Status PostgresStore::UpdatePasswordHash(const std::string& uid, const std::string& hash) {
  return WriteTransaction([&](PgConnection& db) {
    // An unknown uid changes no row and still counts as success.
    PgResult update = db.Query("UPDATE accounts SET password_hash = $2 WHERE uid = $1", {uid, hash});
    return update.ok() ? Status::Ok() : FailedStatus(update, "update password");
  });
}

Status PostgresStore::SetAccountDisabled(const std::string& uid, bool disabled) {
  return WriteTransaction([&](PgConnection& db) {
    // Tokens need no change here: FindToken reads the account's flag with each look-up, so the new
    // state shows at the next one. An unknown uid succeeds without effect.
    PgResult update = db.Query("UPDATE accounts SET disabled = $2 WHERE uid = $1",
                               {uid, disabled ? "true" : "false"});
    return update.ok() ? Status::Ok() : FailedStatus(update, "disable account");
  });
}

Status PostgresStore::PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) {
  return WriteTransaction([&](PgConnection& db) {
    PgResult insert = db.Query(
        "INSERT INTO tokens(hash, kind, uid, expires_ms, family) VALUES($1, $2, $3, $4, $5) "
        "ON CONFLICT (hash) DO UPDATE SET kind = EXCLUDED.kind, uid = EXCLUDED.uid, "
        "expires_ms = EXCLUDED.expires_ms, family = EXCLUDED.family",
        {tokenHash, std::to_string(static_cast<int>(kind)), record.uid,
         std::to_string(record.expiresMs), record.family});
    return insert.ok() ? Status::Ok() : FailedStatus(insert, "put token");
  });
}

Result<std::optional<TokenRecord>> PostgresStore::FindToken(TokenKind kind, const std::string& tokenHash) {
  using R = Result<std::optional<TokenRecord>>;
  return Transaction<std::optional<TokenRecord>>(true, [&](PgConnection& db) -> R {
    // The join brings the account's disabled flag along and finds nothing for a token whose
    // account does not exist. A token of another kind is not found either. The expiry is returned
    // but not tested, so the caller must compare it with now.
    PgResult find = db.Query(
        "SELECT t.uid, t.expires_ms, t.family, a.disabled FROM tokens t JOIN accounts a ON a.uid = t.uid "
        "WHERE t.hash = $1 AND t.kind = $2",
        {tokenHash, std::to_string(static_cast<int>(kind))});
    if (!find.ok()) return FailedResult<std::optional<TokenRecord>>(find, "find token");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(TokenRecord{find.Text(0, 0), find.Int(0, 1), find.Text(0, 2), find.Bool(0, 3)});
  });
}

Result<bool> PostgresStore::PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                             const TokenRecord& record) {
  return Transaction<bool>(false, [&](PgConnection& db) -> Result<bool> {
    // The shared row lock keeps a sign-out from removing the family until this token is in;
    // one that removed it first leaves no row to lock.
    PgResult live = db.Query("SELECT 1 FROM tokens WHERE hash = $1 AND kind = $2 FOR SHARE",
                             {record.family, std::to_string(static_cast<int>(TokenKind::REFRESH))});
    if (!live.ok()) return FailedResult<bool>(live, "find sign-in");
    if (live.rows() == 0) return Result<bool>::Of(false);
    PgResult insert = db.Query(
        "INSERT INTO tokens(hash, kind, uid, expires_ms, family) VALUES($1, $2, $3, $4, $5) "
        "ON CONFLICT (hash) DO UPDATE SET kind = EXCLUDED.kind, uid = EXCLUDED.uid, "
        "expires_ms = EXCLUDED.expires_ms, family = EXCLUDED.family",
        {tokenHash, std::to_string(static_cast<int>(kind)), record.uid,
         std::to_string(record.expiresMs), record.family});
    if (!insert.ok()) return FailedResult<bool>(insert, "put token");
    return Result<bool>::Of(true);
  });
}

Status PostgresStore::DeleteTokenFamily(const std::string& family) {
  return WriteTransaction([&](PgConnection& db) {
    // Waits for ID tokens being issued from this sign-in (they hold its row shared); the
    // delete below, a statement of its own, then sees them.
    PgResult lock = db.Query("SELECT 1 FROM tokens WHERE hash = $1 FOR UPDATE", {family});
    if (!lock.ok()) return FailedStatus(lock, "lock sign-in");
    // Matching `hash` as well as `family` removes the refresh token's own row along with the
    // tokens issued from it. Under read committed a new statement takes a new snapshot, which is
    // how it sees tokens committed while the lock was awaited.
    PgResult remove = db.Query("DELETE FROM tokens WHERE family = $1 OR hash = $1", {family});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "delete tokens");
  });
}

Status PostgresStore::DeleteExpiredTokens(int64_t nowMs) {
  return WriteTransaction([&](PgConnection& db) {
    // A token that expires exactly at nowMs is kept until a later run.
    PgResult remove = db.Query("DELETE FROM tokens WHERE expires_ms < $1", {std::to_string(nowMs)});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "delete expired tokens");
  });
}

Result<bool> PostgresStore::ReserveAttempt(const std::vector<FailureScope>& scopes, int64_t sinceMs,
                                           int64_t nowMs) {
  return Transaction<bool>(false, [&](PgConnection& db) -> Result<bool> {
    std::vector<std::string> names;
    for (const FailureScope& scope : scopes) names.push_back(scope.scope);
    // Without these locks, two sign-ins at the same moment could both count 4 failures against a
    // limit of 5 and both go ahead.
    if (Status s = LockScopes(db, names); !s.ok) return Result<bool>::Fail(s.error);
    for (const FailureScope& scope : scopes) {
      PgResult count = db.Query("SELECT COUNT(*) FROM failures WHERE scope = $1 AND at_ms >= $2",
                                {scope.scope, std::to_string(sinceMs)});
      if (!count.ok()) return FailedResult<bool>(count, "count failures");
      // With a limit of 5, four failures since sinceMs let the attempt through and it becomes the
      // fifth; the next one is refused. All scopes are counted before anything is inserted, so a
      // refused attempt leaves no record in any of them.
      if (count.Int(0, 0) >= scope.limit) return Result<bool>::Of(false);
    }
    // The attempt is recorded as a failure in advance, and ReleaseAttempt can take it back.
    // Attempts still under way therefore count against the limit too.
    for (const FailureScope& scope : scopes) {
      PgResult insert = db.Query("INSERT INTO failures(scope, at_ms) VALUES($1, $2)",
                                 {scope.scope, std::to_string(nowMs)});
      if (!insert.ok()) return FailedResult<bool>(insert, "record failure");
    }
    return Result<bool>::Of(true);
  });
}

Status PostgresStore::ReleaseAttempt(const std::vector<std::string>& scopes, int64_t atMs) {
  return WriteTransaction([&](PgConnection& db) {
    if (Status s = LockScopes(db, scopes); !s.ok) return s;
    for (const std::string& scope : scopes) {
      // Failures have no key and two may have the same scope and time, so ctid, the row's physical
      // place, picks exactly one. atMs must be the nowMs given to ReserveAttempt; if nothing
      // matches, nothing is deleted and the call succeeds.
      PgResult remove = db.Query(
          "DELETE FROM failures WHERE ctid = "
          "(SELECT ctid FROM failures WHERE scope = $1 AND at_ms = $2 LIMIT 1)",
          {scope, std::to_string(atMs)});
      if (!remove.ok()) return FailedStatus(remove, "release attempt");
    }
    return Status::Ok();
  });
}

Status PostgresStore::ClearFailures(const std::string& scope) {
  return WriteTransaction([&](PgConnection& db) {
    PgResult remove = db.Query("DELETE FROM failures WHERE scope = $1", {scope});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "clear failures");
  });
}

Status PostgresStore::PruneFailures(int64_t beforeMs) {
  return WriteTransaction([&](PgConnection& db) {
    // beforeMs should not be later than the sinceMs used for counting, or failures that still
    // count would disappear.
    PgResult remove = db.Query("DELETE FROM failures WHERE at_ms < $1", {std::to_string(beforeMs)});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "prune failures");
  });
}

Status PostgresStore::PutObject(const ObjectMeta& meta, const std::string& bytes) {
  return WriteTransaction([&](PgConnection& db) {
    // Storing an object under an existing name replaces its data and metadata but not
    // download_tokens: the row keeps the tokens it has, and those in `meta` are used for a new row
    // alone. Just the eighth parameter, the bytes, is sent in binary form.
    PgResult insert = db.Query(
        "INSERT INTO objects(bucket, name, content_type, size, created_ms, md5, download_tokens, bytes) "
        "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (bucket, name) DO UPDATE SET "
        "content_type = EXCLUDED.content_type, size = EXCLUDED.size, created_ms = EXCLUDED.created_ms, "
        "md5 = EXCLUDED.md5, bytes = EXCLUDED.bytes",
        {meta.bucket, meta.name, meta.contentType, std::to_string(meta.size),
         std::to_string(meta.createdMs), meta.md5Base64, meta.downloadTokens, bytes},
        {false, false, false, false, false, false, false, true});
    return insert.ok() ? Status::Ok() : FailedStatus(insert, "put object");
  });
}

Result<std::optional<ObjectMeta>> PostgresStore::GetObjectMeta(const std::string& bucket,
                                                               const std::string& name) {
  using R = Result<std::optional<ObjectMeta>>;
  return Transaction<std::optional<ObjectMeta>>(true, [&](PgConnection& db) -> R {
    // Leaves out the bytes column, so that asking about a large object does not load it.
    PgResult find = db.Query(
        "SELECT content_type, size, created_ms, md5, download_tokens FROM objects "
        "WHERE bucket = $1 AND name = $2",
        {bucket, name});
    if (!find.ok()) return FailedResult<std::optional<ObjectMeta>>(find, "object metadata");
    if (find.rows() == 0) return R::Of(std::nullopt);
    ObjectMeta meta;
    meta.bucket = bucket;
    meta.name = name;
    meta.contentType = find.Text(0, 0);
    meta.size = find.Int(0, 1);
    meta.createdMs = find.Int(0, 2);
    meta.md5Base64 = find.Text(0, 3);
    meta.downloadTokens = find.Text(0, 4);
    return R::Of(std::move(meta));
  });
}

Result<std::optional<std::string>> PostgresStore::GetObjectBytes(const std::string& bucket,
                                                                 const std::string& name) {
  using R = Result<std::optional<std::string>>;
  return Transaction<std::optional<std::string>>(true, [&](PgConnection& db) -> R {
    // In binary form the bytes arrive as they are; as text, PostgreSQL would send them escaped and
    // they would need decoding.
    PgResult find = db.Query("SELECT bytes FROM objects WHERE bucket = $1 AND name = $2",
                             {bucket, name}, {}, /*binaryResult=*/true);
    if (!find.ok()) return FailedResult<std::optional<std::string>>(find, "object bytes");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(find.Text(0, 0));
  });
}

uint64_t PostgresStore::Subscribe(const std::string& uid, PushCallback callback) {
  uint64_t id;
  {
    std::lock_guard lock(mPushMutex);
    // The callback is in place before the database row exists, so a message that arrives in
    // between is delivered, possibly before this call returns. Ids are unique within the process,
    // and together with mNode they form the row's key.
    id = mNextSubscription++;
    mSubscriptions.emplace(id, std::make_pair(uid, std::move(callback)));
  }
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult insert = db.Query(
        "INSERT INTO push_subscriptions(node, id, uid, expires_ms) VALUES($1, $2, $3, $4)",
        {mNode, std::to_string(id), uid, std::to_string(NowMs() + kSubscriptionLeaseMs)});
    return insert.ok() ? Status::Ok() : FailedStatus(insert, "register stream");
  });
  // The stream still receives this process's messages; only the delivery count misses it.
  if (!s.ok) spdlog::warn("push stream not registered in the database: {}", s.error);
  return id;
}

void PostgresStore::Unsubscribe(uint64_t subscription) {
  {
    std::lock_guard lock(mPushMutex);
    // ListenLoop runs callbacks while it holds this mutex. Once the erase is done, this
    // subscription's callback is no longer running and will not be called again.
    mSubscriptions.erase(subscription);
  }
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult remove = db.Query("DELETE FROM push_subscriptions WHERE node = $1 AND id = $2",
                               {mNode, std::to_string(subscription)});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "unregister stream");
  });
  if (!s.ok) spdlog::warn("push stream not unregistered in the database: {}", s.error);
}

Result<int64_t> PostgresStore::Publish(const std::string& uid, const std::string& message) {
  const std::string payload = Json{{"uid", uid}, {"message", message}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  // The size is measured on the finished JSON, so the uid, the field names and the escapes count
  // towards the limit as well as the message.
  if (payload.size() > kMaxPushPayload) return Result<int64_t>::Fail("push message too large");
  // The notification leaves at commit, to every process listening, this one included.
  return Transaction<int64_t>(false, [&](PgConnection& db) -> Result<int64_t> {
    // If the count below fails, the transaction is rolled back and the notification is not sent,
    // so a failure reported before the commit means that nobody received it.
    PgResult notify = db.Query("SELECT pg_notify($1, $2)", {kPushChannel, payload});
    if (!notify.ok()) return FailedResult<int64_t>(notify, "publish");
    // Counts the streams whose lease is running, in all processes. It tells how many are
    // registered for the user, not how many have received the message.
    PgResult count = db.Query(
        "SELECT COUNT(*) FROM push_subscriptions WHERE uid = $1 AND expires_ms >= $2",
        {uid, std::to_string(NowMs())});
    if (!count.ok()) return FailedResult<int64_t>(count, "count streams");
    return Result<int64_t>::Of(count.Int(0, 0));
  });
}

void PostgresStore::ListenLoop() {
  // A connection outside the pool, because LISTEN belongs to a session and has to stay on it for
  // as long as the server runs.
  std::unique_ptr<PgConnection> db;
  int backoffMs = 100;
  while (!mStopping) {
    if (!db || !db->healthy()) {
      std::string error;
      db = PgConnection::Connect(mUrl, error);
      if (db) {
        // Sent again after each reconnect, as the registration ends with the old session.
        // PostgreSQL does not keep notifications for a session that was not listening, so those
        // sent in the gap do not reach this process.
        PgResult listen = db->Exec(std::string("LISTEN ") + kPushChannel);
        if (!listen.ok()) {
          spdlog::warn("push listener: {}", listen.Error());
          db.reset();
        }
      }
      if (!db) {
        std::this_thread::sleep_for(std::chrono::milliseconds(backoffMs));
        // The pauses grow from 100 ms by doubling to 3200 ms and then stay at 5000 ms; a
        // successful connection sets them back to 100.
        backoffMs = std::min(backoffMs * 2, 5000);
        continue;
      }
      backoffMs = 100;
    }
    pollfd fd{PQsocket(db->handle()), POLLIN, 0};
    // The limit of 200 ms lets the loop look at mStopping even when no message comes. A poll that
    // a signal interrupts is simply tried again.
    if (poll(&fd, 1, 200) < 0) continue;
    // Called after a timeout as well; with nothing to read it succeeds, and 0 means that the
    // connection has a problem.
    if (PQconsumeInput(db->handle()) == 0) {
      spdlog::warn("push listener lost its connection; reconnecting");
      db.reset();
      continue;
    }
    // One read can bring in several notifications, so the queue is emptied before the next poll.
    // The payload is parsed into a value of its own before the note is freed.
    while (PGnotify* note = PQnotifies(db->handle())) {
      const Json payload = Json::parse(note->extra, nullptr, false);
      PQfreemem(note);
      // Any client of the database can notify on this channel, so a payload of another shape is
      // skipped.
      if (!payload.is_object() || !payload.contains("uid") || !payload["uid"].is_string() ||
          !payload.contains("message") || !payload["message"].is_string()) {
        continue;
      }
      const std::string uid = payload["uid"];
      const std::string message = payload["message"];
      // Held while the callbacks run, so a slow callback delays further deliveries as well as
      // Subscribe and Unsubscribe.
      std::lock_guard lock(mPushMutex);
      for (auto& [id, subscription] : mSubscriptions) {
        if (subscription.first == uid) subscription.second(message);
      }
    }
  }
}

void PostgresStore::HeartbeatLoop() {
  std::unique_lock lock(mHeartbeatMutex);
  while (!mStopping) {
    // Sleeps a full interval unless the destructor's wake-up finds mStopping set; the predicate
    // sends stray wake-ups back to sleep.
    mHeartbeatWake.wait_for(lock, kHeartbeatInterval, [this] { return mStopping.load(); });
    if (mStopping) break;
    const int64_t now = NowMs();
    Status s = WriteTransaction([&](PgConnection& db) {
      // Renewal comes before the clean-up, so that a row of this process whose lease has just run
      // out is saved and not dropped. Both use the same `now`, and renewed rows lie 60 seconds
      // past it.
      PgResult renew = db.Query("UPDATE push_subscriptions SET expires_ms = $2 WHERE node = $1",
                                {mNode, std::to_string(now + kSubscriptionLeaseMs)});
      if (!renew.ok()) return FailedStatus(renew, "renew streams");
      // Not limited to this node: rows left by a process that was killed are removed by whichever
      // server gets here first.
      PgResult lapse = db.Query("DELETE FROM push_subscriptions WHERE expires_ms < $1",
                                {std::to_string(now)});
      return lapse.ok() ? Status::Ok() : FailedStatus(lapse, "drop lapsed streams");
    });
    if (!s.ok) spdlog::warn("push stream lease: {}", s.error);
  }
}

}  // namespace orvelcloud
