#include "PostgresStore.h"

#include "TreeConditions.h"
#include "TreeRows.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>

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
    // Lets a write fail as a serialization failure (and run again) when the node it relies on
    // to stay an inner node emptied before it was pinned.
    R"sql(
CREATE FUNCTION orvel_node_pinned(pinned BIGINT) RETURNS BIGINT LANGUAGE plpgsql AS $$
BEGIN
  IF pinned = 0 THEN
    RAISE EXCEPTION 'a node emptied while a write below it was being locked' USING ERRCODE = '40001';
  END IF;
  RETURN pinned;
END $$;
-- Lets a conditional write check its conditions in the statement list that also writes and
-- commits: a condition that does not hold stops the list.
CREATE FUNCTION orvel_conditions_hold(holds BOOLEAN) RETURNS BOOLEAN LANGUAGE plpgsql AS $$
BEGIN
  IF holds IS NOT TRUE THEN
    RAISE EXCEPTION 'a condition of the write does not hold' USING ERRCODE = 'OR409';
  END IF;
  RETURN holds;
END $$;
)sql",
    // Every change that can make a server's remembered ID token wrong is announced to every
    // server, however it was made (by a server or by hand): a sign-in's ID tokens gone or
    // replaced ('f' and the sign-in), an account changed or gone ('u' and its uid), a table
    // emptied ('*').
    R"sql(
CREATE FUNCTION orvel_tokens_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('orvel_tokens', 'f' || f.family) FROM (SELECT DISTINCT family FROM old_rows WHERE kind = 0) f;
  RETURN NULL;
END $$;
CREATE TRIGGER tokens_deleted AFTER DELETE ON tokens REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION orvel_tokens_changed();
CREATE TRIGGER tokens_updated AFTER UPDATE ON tokens REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION orvel_tokens_changed();
CREATE FUNCTION orvel_account_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('orvel_tokens', 'u' || OLD.uid);
  RETURN NULL;
END $$;
CREATE TRIGGER accounts_changed AFTER UPDATE OR DELETE ON accounts
  FOR EACH ROW EXECUTE FUNCTION orvel_account_changed();
CREATE FUNCTION orvel_tokens_emptied() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('orvel_tokens', '*');
  RETURN NULL;
END $$;
CREATE TRIGGER tokens_emptied AFTER TRUNCATE ON tokens FOR EACH STATEMENT EXECUTE FUNCTION orvel_tokens_emptied();
CREATE TRIGGER accounts_emptied AFTER TRUNCATE ON accounts
  FOR EACH STATEMENT EXECUTE FUNCTION orvel_tokens_emptied();
)sql",
    // A write's node locks, the pins they rely on, its conditions and, for a single leaf, the
    // write itself, as one call (see NodeLocks in the store). Its statements run one after the
    // other, each seeing what committed before it began, so every look comes after the locks
    // taken before it.
    //   lock_keys/lock_modes/lock_paths: every node lock in its global order; mode 0 shared,
    //     2 exclusive, 1 by kind: exclusive when the node is a leaf or has no rows at all.
    //   created: the nodes written with a value below the root's children.
    //   cond_paths/cond_values: conditions on leaves (a value's stored text) or absences (NULL).
    //   leaf_above/leaf_path/leaf_value: the single leaf written (leaf_path NULL: none) and the
    //     ancestors whose leaves it replaces.
    R"sql(
CREATE FUNCTION orvel_write(lock_keys BIGINT[], lock_modes INT[], lock_paths TEXT[], created TEXT[],
                            cond_paths TEXT[], cond_values TEXT[],
                            leaf_above TEXT[], leaf_path TEXT, leaf_value TEXT)
RETURNS VOID LANGUAGE plpgsql AS $$
DECLARE
  n INT := coalesce(array_length(lock_keys, 1), 0);
  exclusive BOOLEAN[] := array_fill(FALSE, ARRAY[n]);
  -- The by-kind locks taken shared (their nodes found inner nodes), by place in the lists.
  kept INT[] := '{}';
  -- The leaf this call writes ('' matches no row below a node).
  own TEXT := coalesce(leaf_path, '');
  there BOOLEAN;
  holds BOOLEAN;
  node TEXT;
  up TEXT;
  slash INT;
  li INT;  -- the lock of `up`
BEGIN
  -- How each by-kind lock is taken, from a look up each created node's line of ancestors:
  -- those without rows below them (absent or leaves) exclusively; from the first with rows up,
  -- which are all inner nodes, shared.
  FOR i IN 1 .. n LOOP
    exclusive[i] := lock_modes[i] = 2;
  END LOOP;
  FOREACH node IN ARRAY created LOOP
    CONTINUE WHEN EXISTS (SELECT 1 FROM tree WHERE path = node);
    CONTINUE WHEN EXISTS (SELECT 1 FROM tree WHERE path >= node || '/' AND path < node || '0');
    up := node;
    LOOP
      slash := strpos(reverse(up), '/');
      EXIT WHEN slash = 0;
      up := left(up, length(up) - slash);
      EXIT WHEN EXISTS (SELECT 1 FROM tree WHERE path >= up || '/' AND path < up || '0');
      li := array_position(lock_paths, up);
      IF li IS NOT NULL THEN
        exclusive[li] := TRUE;
      END IF;
    END LOOP;
  END LOOP;
  -- Every lock in the order given.
  PERFORM count(CASE WHEN l.e THEN pg_advisory_xact_lock(l.k)::text ELSE pg_advisory_xact_lock_shared(l.k)::text END)
    FROM unnest(lock_keys, exclusive) AS l(k, e);
  FOR i IN 1 .. n LOOP
    IF lock_modes[i] = 1 AND NOT exclusive[i] THEN
      kept := kept || i;
    END IF;
  END LOOP;
  FOR i IN 1 .. coalesce(array_length(cond_paths, 1), 0) LOOP
    IF cond_values[i] IS NULL THEN
      holds := NOT EXISTS (SELECT 1 FROM tree WHERE path = cond_paths[i])
        AND NOT EXISTS (SELECT 1 FROM tree WHERE path >= cond_paths[i] || '/' AND path < cond_paths[i] || '0');
    ELSE
      holds := EXISTS (SELECT 1 FROM tree WHERE path = cond_paths[i] AND value = cond_values[i]);
    END IF;
    IF NOT holds THEN
      RAISE EXCEPTION 'a condition of the write does not hold' USING ERRCODE = 'OR409';
    END IF;
  END LOOP;
  IF leaf_path IS NOT NULL THEN
    -- The usual write: a leaf written over. Its ancestors are inner nodes and stay so (it is
    -- held exclusively), and nothing is below it.
    UPDATE tree SET value = leaf_value WHERE path = leaf_path;
    IF FOUND THEN
      RETURN;
    END IF;
    -- Otherwise the leaf replaces its node's subtree and the leaves above it; whether the node
    -- was there (as a subtree) once the locks were held.
    WITH gone AS (DELETE FROM tree WHERE path = ANY(leaf_above)
                  OR (path >= leaf_path || '/' AND path < leaf_path || '0')),
         put AS (INSERT INTO tree(path, value) VALUES (leaf_path, leaf_value)
                 ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value)
    SELECT EXISTS (SELECT 1 FROM tree WHERE path >= leaf_path || '/' AND path < leaf_path || '0') INTO there;
  END IF;
  -- An ancestor kept shared must stay an inner node until commit. Above a node that was there
  -- (held exclusively, so it stays) every ancestor does. Otherwise, from the created node up:
  -- the first ancestor kept shared that has rows of others is pinned by a key-share lock on its
  -- first such row still there, which keeps it, and every ancestor above it, an inner node; one
  -- found without them on the way (whatever the first look said) is held exclusively.
  IF cardinality(kept) > 0 THEN
    FOREACH node IN ARRAY created LOOP
      IF leaf_path IS NULL THEN
        CONTINUE WHEN EXISTS (SELECT 1 FROM tree WHERE path = node)
          OR EXISTS (SELECT 1 FROM tree WHERE path >= node || '/' AND path < node || '0');
      ELSE
        CONTINUE WHEN there;
      END IF;
      up := node;
      LOOP
        slash := strpos(reverse(up), '/');
        EXIT WHEN slash = 0;
        up := left(up, length(up) - slash);
        li := array_position(lock_paths, up);
        IF li IS NULL OR NOT li = ANY(kept) THEN
          -- Held exclusively: what is below it stays as it is.
          EXIT WHEN EXISTS (SELECT 1 FROM tree WHERE path >= up || '/' AND path < up || '0' AND path <> own);
          CONTINUE;
        END IF;
        PERFORM 1 FROM (SELECT 1 FROM tree WHERE path >= up || '/' AND path < up || '0' AND path <> own
                        ORDER BY path LIMIT 1 FOR KEY SHARE) pinned;
        EXIT WHEN FOUND;
        PERFORM pg_advisory_xact_lock(lock_keys[li]);
        kept := array_remove(kept, li);
      END LOOP;
    END LOOP;
  END IF;
END $$;
)sql",
};

constexpr const char* kPushChannel = "orvel_push";
// Where the database announces changes to tokens and accounts (see the third upgrade).
constexpr const char* kTokenChannel = "orvel_tokens";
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
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      PQfinish(conn);
      return nullptr;
    }
    std::unique_ptr<PgConnection> connection(new PgConnection(conn));
    // Quiet the server's notices (CREATE ... IF NOT EXISTS and the like) on our log.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return connection;
  }
  ~PgConnection() { PQfinish(mConn); }

  // mBroken covers what PQstatus does not show: a link that is still open but whose pipeline could
  // not be read to its end. Such a connection must not go back to the pool.
  bool healthy() const { return !mBroken && PQstatus(mConn) == CONNECTION_OK; }
  PGconn* handle() const { return mConn; }

  // Runs statements without parameters (several may be joined with ';').
  PgResult Exec(const std::string& sql) { return Noted(PQexec(mConn, sql.c_str())); }

  // One statement with text parameters, prepared on this connection the first time it runs;
  // `binaryParams` marks parameters passed as raw bytes, `binaryResult` asks for every column
  // in binary form.
  PgResult Query(const char* sql, const std::vector<std::string>& params,
                 const std::vector<bool>& binaryParams = {}, bool binaryResult = false) {
    const std::string* name = Prepared(sql);
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].data());
      lengths.push_back(static_cast<int>(params[i].size()));
      formats.push_back(i < binaryParams.size() && binaryParams[i] ? 1 : 0);
    }
    if (!name) {
      // Run unprepared, so that the failure comes back with the database's own message.
      return Noted(PQexecParams(mConn, sql, static_cast<int>(params.size()), nullptr, values.data(),
                                lengths.data(), formats.data(), binaryResult ? 1 : 0));
    }
    return Noted(PQexecPrepared(mConn, name->c_str(), static_cast<int>(params.size()), values.data(),
                                lengths.data(), formats.data(), binaryResult ? 1 : 0));
  }

  struct Statement {
    const char* sql;  // one of this file's fixed statements, prepared once per connection
    std::vector<std::string> params;
  };

  // Sends every statement in one round trip (libpq's pipeline mode) and waits for all their
  // answers, which land in `results` (one per statement sent) when given. Answers "" when
  // every statement succeeded, else the first failure's message; statements after a failure
  // do not run.
  std::string Pipeline(const std::vector<Statement>& statements, std::vector<PgResult>* results = nullptr) {
    std::vector<const std::string*> names;
    for (const Statement& statement : statements) {
      names.push_back(Prepared(statement.sql));
      if (!names.back()) return "preparing a statement: " + mPrepareError;
    }
    if (!PQenterPipelineMode(mConn)) return ConnectionError();
    std::string error;
    size_t sent = 0;
    for (size_t s = 0; s < statements.size(); ++s) {
      std::vector<const char*> values;
      std::vector<int> lengths;
      for (const std::string& param : statements[s].params) {
        values.push_back(param.data());
        lengths.push_back(static_cast<int>(param.size()));
      }
      if (!PQsendQueryPrepared(mConn, names[s]->c_str(), static_cast<int>(values.size()), values.data(),
                               lengths.data(), nullptr, 0)) {
        error = ConnectionError();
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
      PGresult* kept = nullptr;
      while (PGresult* result = PQgetResult(mConn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (error.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
          const char* message = PQresultErrorMessage(result);
          error = message && *message ? message : "a statement did not run";
          NoteFailure(result);
        }
        if (results && !kept) {
          kept = result;
        } else {
          PQclear(result);
        }
      }
      if (results) results->emplace_back(kept);
    }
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
  const std::string& FailedState() const { return mFailedState; }
  void BeginAttempt() { mFailedState.clear(); }

 private:
  explicit PgConnection(PGconn* conn) : mConn(conn) {}
  PgResult Noted(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) NoteFailure(result);
    return PgResult(result);
  }
  // The name `sql` is prepared under on this connection (prepared now if it is new); null
  // when preparing failed. Every statement text is one of this file's constants, so the
  // cache stays small.
  const std::string* Prepared(const char* sql) {
    auto found = mPrepared.find(sql);
    if (found != mPrepared.end()) return &found->second;
    const std::string name = "orvel_" + std::to_string(mPrepared.size());
    PGresult* prepared = PQprepare(mConn, name.c_str(), sql, 0, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    if (!ok) {
      NoteFailure(prepared);
      const char* message = PQresultErrorMessage(prepared);
      mPrepareError = message && *message ? message : ConnectionError();
      while (!mPrepareError.empty() && (mPrepareError.back() == '\n' || mPrepareError.back() == ' ')) {
        mPrepareError.pop_back();
      }
    }
    PQclear(prepared);
    if (!ok) return nullptr;
    return &mPrepared.emplace(sql, name).first->second;
  }
  // Keeps the first failure's SQLSTATE: the statements after it in an aborted transaction
  // fail only because of it.
  void NoteFailure(const PGresult* result) {
    if (!mFailedState.empty()) return;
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
  std::unordered_map<std::string, std::string> mPrepared;  // statement text → name
  std::string mPrepareError;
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
  std::optional<PgResult> result;
  if (prefix.empty()) {
    result.emplace(db.Query("SELECT path, value FROM tree ORDER BY path", {}));
  } else {
    const auto [low, high] = SubtreeRange(prefix);
    // A leaf has no rows below it, so the exact row and the range never both answer. Two
    // branches rather than one OR, so that each is an index look-up and not a table scan.
    result.emplace(
        db.Query("(SELECT path, value FROM tree WHERE path = $1) UNION ALL "
                 "(SELECT path, value FROM tree WHERE path >= $2 AND path < $3) ORDER BY path",
                 {prefix, low, high}));
  }
  if (!result->ok()) return FailedStatus(*result, "read tree");
  for (int i = 0; i < result->rows(); ++i) row(result->View(i, 0), result->View(i, 1));
  return Status::Ok();
}

Status ReadRows(PgConnection& db, const std::string& prefix, RowBuffer& rows) {
  return ReadRows(db, prefix,
                  [&rows](std::string_view path, std::string_view value) { rows.Add(path, value); });
}

// A set that writes one leaf below the root: its row and the ancestors whose rows (leaves
// until now) it replaces. The database writes a leaf that is there over in place; otherwise
// what goes (a subtree below, leaves above) and the row written are never the same rows, so
// it deletes and inserts them in one statement.
struct LeafWrite {
  std::string path;
  std::string value;
  std::vector<std::string> above;
};

std::optional<LeafWrite> SingleLeaf(const std::vector<TreeSet>& sets) {
  if (sets.size() != 1) return std::nullopt;
  const TreeSet& set = sets.front();
  if (set.path.empty() || set.value.is_null() || set.value.is_object()) return std::nullopt;
  std::vector<TreeRow> rows;
  FlattenTree(set.path, set.value, rows);
  LeafWrite leaf{RowKey(set.path), {}, {}};
  if (rows.size() != 1 || rows.front().path != leaf.path) return std::nullopt;
  leaf.value = std::move(rows.front().value);
  TreePath ancestor;
  for (const std::string& segment : set.path) {
    leaf.above.push_back(RowKey(ancestor));
    ancestor.push_back(segment);
  }
  return leaf;
}

// How writes to overlapping parts of the tree keep out of each other's way: advisory locks,
// one per node (numbers of our own, never outside text), taken in one global order so that no
// two writers wait on each other in a cycle.
//
// - A written node is held exclusively; each of its ancestors shared, so writes to different
//   children of one node run side by side, and a write at the node waits for them.
// - An ancestor that the write turns into an inner node, because it is absent or a leaf now,
//   is held exclusively instead: the write creates or replaces it.
// - A conditional write holds each node it checks: shared when the condition is a leaf's value
//   or an absence, which only a write at the node, above it, or one creating or replacing it
//   from below can change (all of which hold it exclusively); exclusively when the condition
//   is an inner node's value or its presence, which any write below changes.
//
// So checks of one account's leaves and absent fields run side by side, as do its writes to
// different fields. Which ancestors are absent or leaves is decided as the locks are taken;
// an ancestor kept shared is then pinned until commit by a key-share lock on one of its rows,
// so that it cannot empty under the write, and one found absent or a leaf by then is held
// exclusively after all. The database does all of that in one call (orvel_write, see the
// fourth upgrade), which also checks the conditions and writes a single leaf.
enum class NodeMode { SHARED = 0, BY_KIND = 1, EXCLUSIVE = 2 };

struct NodeEntry {
  NodeMode mode = NodeMode::SHARED;
  std::string key;  // the node's row key
};

class NodeLocks {
 public:
  // A written node and its ancestors; `creates` when the write puts a value there (removing
  // creates nothing).
  void Write(const TreePath& path, bool creates) {
    TreePath ancestor;
    for (const std::string& segment : path) {
      // The root is never absent for locking: a condition on it holds it exclusively.
      Add(ancestor, creates && !ancestor.empty() ? NodeMode::BY_KIND : NodeMode::SHARED);
      ancestor.push_back(segment);
    }
    Add(path, NodeMode::EXCLUSIVE);
  }
  void Check(const TreeCondition& condition) {
    TreePath ancestor;
    for (const std::string& segment : condition.path) {
      Add(ancestor, NodeMode::SHARED);
      ancestor.push_back(segment);
    }
    const bool absent = condition.presenceOnly ? condition.value == false : condition.value.is_null();
    const bool leaf = !condition.presenceOnly && !condition.value.is_null() && !condition.value.is_object();
    const bool shared = !condition.path.empty() && (absent || leaf);
    Add(condition.path, shared ? NodeMode::SHARED : NodeMode::EXCLUSIVE);
  }
  // The call that takes the locks and pins what they rely on for `sets`, checks `conditions`
  // (each CheckableInSql) and, when `leaf` is given, writes it.
  PgConnection::Statement Call(const std::vector<TreeSet>& sets, const std::vector<TreeCondition>& conditions,
                               const LeafWrite* leaf) const;

 private:
  void Add(const TreePath& path, NodeMode mode) {
    const std::string key = RowKey(path);
    NodeEntry& entry = mLocks[NodeLock(key)];
    if (entry.key.empty()) entry.key = key;
    entry.mode = std::max(entry.mode, mode);
  }
  std::map<int64_t, NodeEntry> mLocks;  // by lock number: the global order
};

// A text[] parameter; `nulls` marks the items that are NULL.
std::string TextArray(const std::vector<std::string>& items, const std::vector<bool>& nulls = {}) {
  size_t size = 2;
  for (const std::string& item : items) size += item.size() + 3;
  std::string out;
  out.reserve(size);
  out += '{';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (i < nulls.size() && nulls[i]) {
      out += "NULL";
      continue;
    }
    out += '"';
    // Copied in runs between the characters that need a backslash (values can be megabytes).
    const std::string& item = items[i];
    size_t from = 0;
    for (size_t special; (special = item.find_first_of("\"\\", from)) != std::string::npos;
         from = special + 1) {
      out.append(item, from, special - from);
      out += '\\';
      out += item[special];
    }
    out.append(item, from, std::string::npos);
    out += '"';
  }
  out += '}';
  return out;
}

// $8 is "" when no leaf is written (the root's row key is never a single leaf's).
constexpr const char* kWriteCall =
    "SELECT orvel_write($1::bigint[], $2::int[], $3::text[], $4::text[], $5::text[], $6::text[], $7::text[], "
    "NULLIF($8, ''), $9)";

PgConnection::Statement NodeLocks::Call(const std::vector<TreeSet>& sets,
                                        const std::vector<TreeCondition>& conditions,
                                        const LeafWrite* leaf) const {
  std::vector<std::string> keys, modes, paths;
  for (const auto& [number, lock] : mLocks) {
    keys.push_back(std::to_string(number));
    modes.push_back(std::to_string(static_cast<int>(lock.mode)));
    paths.push_back(lock.key);
  }
  std::vector<std::string> created;
  for (const TreeSet& set : sets) {
    if (!set.value.is_null() && set.path.size() >= 2) created.push_back(RowKey(set.path));
  }
  std::vector<std::string> checked, values;
  std::vector<bool> absent;
  for (const TreeCondition& condition : conditions) {
    checked.push_back(RowKey(condition.path));
    const bool none = condition.presenceOnly || condition.value.is_null();
    // (A spelling that differs from the stored one only sends the write the longer way.)
    values.push_back(none ? std::string()
                          : condition.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    absent.push_back(none);
  }
  return {kWriteCall,
          {TextArray(keys), TextArray(modes), TextArray(paths), TextArray(created), TextArray(checked),
           TextArray(values, absent), leaf ? TextArray(leaf->above) : "{}", leaf ? leaf->path : "",
           leaf ? leaf->value : ""}};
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

// The statement that reads what a condition is about, inside the write's transaction after
// its locks: the rows of the value, or (for presence) whether there is any.
PgConnection::Statement ConditionRead(const TreeCondition& condition) {
  const std::string prefix = RowKey(condition.path);
  if (prefix.empty()) {
    return {condition.presenceOnly ? "SELECT '', '' FROM tree LIMIT 1"
                                   : "SELECT path, value FROM tree ORDER BY path",
            {}};
  }
  const auto [low, high] = SubtreeRange(prefix);
  if (condition.presenceOnly) {
    return {
        "(SELECT path, '' FROM tree WHERE path = $1) UNION ALL "
        "(SELECT path, '' FROM tree WHERE path >= $2 AND path < $3 LIMIT 1) LIMIT 1",
        {prefix, low, high}};
  }
  return {
      "(SELECT path, value FROM tree WHERE path = $1) UNION ALL "
      "(SELECT path, value FROM tree WHERE path >= $2 AND path < $3) ORDER BY path",
      {prefix, low, high}};
}

// The SQLSTATE of orvel_write's failed condition.
constexpr const char* kConditionFailed = "OR409";

// Whether orvel_write can check `condition`: a leaf's value (compared as the stored text the
// store writes for it; a value stored in another spelling fails there, and the caller then
// decides on the values read) or an absence, below the root.
bool CheckableInSql(const TreeCondition& condition) {
  if (condition.path.empty()) return false;
  if (condition.presenceOnly) return condition.value == false;
  return !condition.value.is_object();
}

// The value a condition's read found (stored form; for presence, true or null).
Status ConditionValue(const TreeCondition& condition, const PgResult& rows, Json& current) {
  if (!rows.ok()) return FailedStatus(rows, "check condition");
  if (condition.presenceOnly) {
    current = rows.rows() > 0 ? Json(true) : Json(nullptr);
    return Status::Ok();
  }
  RowBuffer buffer;
  for (int i = 0; i < rows.rows(); ++i) buffer.Add(rows.View(i, 0), rows.View(i, 1));
  if (!BuildTree(RowKey(condition.path), buffer, current))
    return Status::Fail("a stored leaf does not parse");
  return Status::Ok();
}

// Replaces the node, its subtree and, when a value is written, any leaf on the way down (a
// value written below a leaf replaces that leaf; removing below one leaves it alone): one
// delete, whose parts are each an index look-up, and one insert of every new row.
void ApplySet(const TreeSet& set, std::vector<PgConnection::Statement>& out) {
  const std::string prefix = RowKey(set.path);
  if (!prefix.empty() && !set.value.is_null() && !set.value.is_object()) {
    // A leaf (the usual write): one statement. What goes (a subtree below, leaves above) and
    // the row that is written are never the same rows, so the delete and the upsert can run
    // in one statement.
    const auto [low, high] = SubtreeRange(prefix);
    std::vector<std::string> above;
    TreePath ancestor;
    for (const std::string& segment : set.path) {
      above.push_back(RowKey(ancestor));
      ancestor.push_back(segment);
    }
    std::vector<TreeRow> rows;
    FlattenTree(set.path, set.value, rows);
    if (rows.size() == 1 && rows.front().path == prefix) {
      out.push_back(
          {"WITH gone AS (DELETE FROM tree WHERE path = ANY($1::text[]) OR (path >= $2 AND path < $3)) "
           "INSERT INTO tree(path, value) VALUES ($4, $5) "
           "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
           {TextArray(above), low, high, prefix, std::move(rows.front().value)}});
      return;
    }
  }
  if (prefix.empty()) {
    out.push_back({"DELETE FROM tree", {}});
  } else {
    const auto [low, high] = SubtreeRange(prefix);
    std::vector<std::string> exact = {prefix};
    TreePath ancestor;
    for (size_t depth = 0; !set.value.is_null() && depth < set.path.size(); ++depth) {
      exact.push_back(RowKey(ancestor));
      ancestor.push_back(set.path[depth]);
    }
    out.push_back({"DELETE FROM tree WHERE path = ANY($1::text[]) OR (path >= $2 AND path < $3)",
                   {TextArray(exact), low, high}});
  }
  if (set.value.is_null()) return;
  std::vector<TreeRow> rows;
  FlattenTree(set.path, set.value, rows);
  if (rows.empty()) return;
  std::vector<std::string> paths, values;
  paths.reserve(rows.size());
  values.reserve(rows.size());
  for (TreeRow& row : rows) {
    paths.push_back(std::move(row.path));
    values.push_back(std::move(row.value));
  }
  out.push_back(
      {"INSERT INTO tree(path, value) SELECT * FROM unnest($1::text[], $2::text[]) "
       "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
       {TextArray(paths), TextArray(values)}});
}

// A write as the statements that make it, sent in one round trip: a single leaf is one call,
// its own transaction; anything else the call and the writes of its sets between BEGIN and
// COMMIT.
std::vector<PgConnection::Statement> WriteStatements(const NodeLocks& locks, const std::vector<TreeSet>& sets,
                                                     const std::vector<TreeCondition>& conditions) {
  if (const std::optional<LeafWrite> leaf = SingleLeaf(sets)) return {locks.Call(sets, conditions, &*leaf)};
  std::vector<PgConnection::Statement> statements = {{"BEGIN", {}}, locks.Call(sets, conditions, nullptr)};
  for (const TreeSet& set : sets) ApplySet(set, statements);
  statements.push_back({"COMMIT", {}});
  return statements;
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

PostgresStore::PostgresStore(std::string url, int64_t tokenKeepMs)
    : mUrl(std::move(url)), mTokens(tokenKeepMs, SteadyClock()) {
  unsigned char random[12];
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  mNode = hex;
}

std::unique_ptr<PostgresStore> PostgresStore::Open(const std::string& url, int poolSize, std::string& error,
                                                   int64_t tokenKeepMs) {
  if (sodium_init() < 0) {
    error = "libsodium did not start";
    return nullptr;
  }
  std::unique_ptr<PostgresStore> store(new PostgresStore(url, tokenKeepMs));
  if (!store->Initialize(std::max(1, poolSize), error)) return nullptr;
  return store;
}

bool PostgresStore::Initialize(int poolSize, std::string& error) {
  mWrites.size = poolSize;
  mReads.size = poolSize;
  auto db = PgConnection::Connect(mUrl, error);
  if (!db) return false;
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
    PgResult current = db->Exec("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!current.ok()) {
      error = "reading the schema version: " + current.Error();
      return false;
    }
    const int64_t version = current.Int(0, 0);
    if (version > SchemaVersion()) {
      error = "the database's schema (version " + std::to_string(version) +
              ") is newer than this server's (" + std::to_string(SchemaVersion()) + ")";
      return false;
    }
    for (int64_t next = version; next < SchemaVersion(); ++next) {
      PgResult step = db->Exec(std::string("BEGIN;") + kMigrations[next] +
                               ";DELETE FROM schema_version;INSERT INTO schema_version VALUES(" +
                               std::to_string(next + 1) + ");COMMIT;");
      if (!step.ok()) {
        error = "upgrading the schema to version " + std::to_string(next + 1) + ": " + step.Error();
        db->Exec("ROLLBACK");
        return false;
      }
      spdlog::info("database schema upgraded to version {}", next + 1);
    }
    return true;
  };
  const bool upgraded = upgrade();
  db->Exec("SELECT pg_advisory_unlock(" + std::to_string(kMigrationLock) + ")");
  if (!upgraded) return false;
  {
    std::lock_guard lock(mWrites.mutex);
    mWrites.idle.push_back(std::move(db));
    mWrites.open = 1;
  }
  mListener = std::thread([this] { ListenLoop(); });
  mHeartbeat = std::thread([this] { HeartbeatLoop(); });
  return true;
}

PostgresStore::~PostgresStore() {
  mStopping = true;
  mHeartbeatWake.notify_all();
  if (mListener.joinable()) mListener.join();
  if (mHeartbeat.joinable()) mHeartbeat.join();
  std::string error;
  if (auto db = Acquire(mWrites, error)) {
    db->Query("DELETE FROM push_subscriptions WHERE node = $1", {mNode});
    Release(mWrites, std::move(db));
  }
}

std::unique_ptr<PgConnection> PostgresStore::Acquire(Pool& pool, std::string& error) {
  std::unique_lock lock(pool.mutex);
  pool.ready.wait(lock, [&pool] { return !pool.idle.empty() || pool.open < pool.size; });
  if (!pool.idle.empty()) {
    auto connection = std::move(pool.idle.back());
    pool.idle.pop_back();
    return connection;
  }
  ++pool.open;
  lock.unlock();
  auto connection = PgConnection::Connect(mUrl, error);
  if (!connection) {
    lock.lock();
    --pool.open;
    pool.ready.notify_one();
  }
  return connection;
}

void PostgresStore::Release(Pool& pool, std::unique_ptr<PgConnection> connection) {
  std::lock_guard lock(pool.mutex);
  if (connection->healthy()) {
    pool.idle.push_back(std::move(connection));
  } else {
    --pool.open;  // a broken link is dropped; the next caller opens a fresh one
  }
  pool.ready.notify_one();
}

template <class T>
Result<T> PostgresStore::Read(const std::function<Result<T>(PgConnection&)>& work) {
  std::string error;
  auto db = Acquire(mReads, error);
  if (!db) return Result<T>::Fail("connecting to the database: " + error);
  Result<T> result = work(*db);
  Release(mReads, std::move(db));
  return result;
}

template <class T>
Result<T> PostgresStore::Transaction(bool readOnly, const std::function<Result<T>(PgConnection&)>& work) {
  Pool& pool = readOnly ? mReads : mWrites;
  std::string error;
  auto db = Acquire(pool, error);
  if (!db) return Result<T>::Fail("connecting to the database: " + error);
  for (int attempt = 1;; ++attempt) {
    db->BeginAttempt();
    PgResult begin = db->Exec(readOnly ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    if (!begin.ok()) {
      Release(pool, std::move(db));
      return FailedResult<T>(begin, "begin");
    }
    Result<T> result = work(*db);
    if (result.ok()) {
      PgResult commit = db->Exec("COMMIT");
      if (!commit.ok()) result = FailedResult<T>(commit, "commit");
    } else {
      db->Exec("ROLLBACK");
    }
    // Reads are not run again: some hand their rows on as they come.
    if (!result.ok() && !readOnly && RetryAfter(*db, attempt)) continue;
    Release(pool, std::move(db));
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
  return Read<Json>([&](PgConnection& db) -> Result<Json> {
    RowBuffer rows;
    const std::string prefix = RowKey(path);
    if (Status s = ReadRows(db, prefix, rows); !s.ok) return Result<Json>::Fail(s.error);
    Json value;
    if (!BuildTree(prefix, rows, value)) return Result<Json>::Fail("a stored leaf does not parse");
    return Result<Json>::Of(std::move(value));
  });
}

Result<std::vector<Json>> PostgresStore::ReadTrees(const std::vector<TreePath>& paths) {
  using R = Result<std::vector<Json>>;
  // The whole tree has no range of its own; it is read rarely, and alone.
  const bool root =
      std::any_of(paths.begin(), paths.end(), [](const TreePath& path) { return path.empty(); });
  if (paths.size() < 2 || root) return Store::ReadTrees(paths);
  std::vector<std::string> prefixes, lows, highs;
  for (const TreePath& path : paths) {
    prefixes.push_back(RowKey(path));
    auto [low, high] = SubtreeRange(prefixes.back());
    lows.push_back(std::move(low));
    highs.push_back(std::move(high));
  }
  return Read<std::vector<Json>>([&](PgConnection& db) -> R {
    // One statement, so one snapshot: each path's exact row and its range, numbered by path.
    PgResult found = db.Query(
        "SELECT q.n, t.path, t.value FROM unnest($1::text[], $2::text[], $3::text[]) WITH ORDINALITY "
        "AS q(p, lo, hi, n) CROSS JOIN LATERAL ((SELECT path, value FROM tree WHERE path = q.p) UNION ALL "
        "(SELECT path, value FROM tree WHERE path >= q.lo AND path < q.hi)) t ORDER BY q.n, t.path",
        {TextArray(prefixes), TextArray(lows), TextArray(highs)});
    if (!found.ok()) return FailedResult<std::vector<Json>>(found, "read trees");
    std::vector<RowBuffer> rows(paths.size());
    for (int i = 0; i < found.rows(); ++i) {
      const int64_t n = found.Int(i, 0);
      if (n < 1 || n > static_cast<int64_t>(rows.size())) return R::Fail("read trees: a row of no path");
      rows[static_cast<size_t>(n - 1)].Add(found.View(i, 1), found.View(i, 2));
    }
    std::vector<Json> values(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
      if (!BuildTree(prefixes[k], rows[k], values[k])) return R::Fail("a stored leaf does not parse");
    }
    return R::Of(std::move(values));
  });
}

Result<std::string> PostgresStore::ReadAnswer(const TreePath& path) {
  const std::string prefix = RowKey(path);
  AnswerBuilder answer(prefix);
  auto add = [&answer](std::string_view rowPath, std::string_view value) { answer.Add(rowPath, value); };
  Result<bool> read = Read<bool>([&](PgConnection& db) -> Result<bool> {
    if (Status s = ReadRows(db, prefix, add); !s.ok) return Result<bool>::Fail(s.error);
    return Result<bool>::Of(true);
  });
  if (!read.ok()) return Result<std::string>::Fail(read.error);
  // Written after the read, so the connection goes back to the pool at once.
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
  NodeLocks locks;
  for (const TreeSet& set : sets) locks.Write(set.path, !set.value.is_null());
  const std::vector<PgConnection::Statement> statements = WriteStatements(locks, sets, {});
  std::string error;
  auto db = Acquire(mWrites, error);
  if (!db) return Status::Fail("connecting to the database: " + error);
  for (int attempt = 1;; ++attempt) {
    db->BeginAttempt();
    error = db->Pipeline(statements);
    if (db->healthy() && db->InTransaction()) db->Exec("ROLLBACK");
    if (error.empty() || !RetryAfter(*db, attempt)) break;
  }
  Release(mWrites, std::move(db));
  return error.empty() ? Status::Ok() : Status::Fail("write tree: " + error);
}

Result<WriteOutcome> PostgresStore::WriteTreeIf(const std::vector<TreeCondition>& conditions,
                                                const std::vector<TreeSet>& sets) {
  using R = Result<WriteOutcome>;
  NodeLocks locks;
  for (const TreeSet& set : sets) locks.Write(set.path, !set.value.is_null());
  for (const TreeCondition& condition : conditions) locks.Check(condition);
  std::string error;
  auto db = Acquire(mWrites, error);
  if (!db) return R::Fail("connecting to the database: " + error);
  if (std::all_of(conditions.begin(), conditions.end(), CheckableInSql)) {
    // The usual case (fields that hold leaves or are absent): conditions, write and commit in
    // one round trip. Only when a condition fails is it decided again on the values read.
    const std::vector<PgConnection::Statement> oneTrip = WriteStatements(locks, sets, conditions);
    for (int tries = 1;; ++tries) {
      db->BeginAttempt();
      error = db->Pipeline(oneTrip);
      if (db->healthy() && db->InTransaction()) db->Exec("ROLLBACK");
      if (error.empty()) {
        Release(mWrites, std::move(db));
        return R::Of(WriteOutcome::WRITTEN);
      }
      if (db->FailedState() == kConditionFailed) break;
      if (!RetryAfter(*db, tries)) {
        Release(mWrites, std::move(db));
        return R::Fail("write tree: " + error);
      }
    }
  }
  // Otherwise, round trip one: the locks, the reads of every checked node and the write
  // itself, uncommitted; round trip two: COMMIT when every condition held, else ROLLBACK.
  // Every read comes after the locks (read committed, so it sees each write that held a
  // conflicting lock before).
  std::vector<PgConnection::Statement> statements = {{"BEGIN", {}}, locks.Call(sets, {}, nullptr)};
  const size_t firstRead = statements.size();
  for (const TreeCondition& condition : conditions) statements.push_back(ConditionRead(condition));
  for (const TreeSet& set : sets) ApplySet(set, statements);
  auto attempt = [&]() -> R {
    std::vector<PgResult> results;
    if (error = db->Pipeline(statements, &results); !error.empty()) return R::Fail("write tree: " + error);
    for (size_t i = 0; i < conditions.size(); ++i) {
      Json current;
      if (Status s = ConditionValue(conditions[i], results[firstRead + i], current); !s.ok)
        return R::Fail(s.error);
      if (!ConditionHolds(conditions[i], current)) return R::Of(WriteOutcome::CONFLICT);
    }
    PgResult commit = db->Exec("COMMIT");
    if (!commit.ok()) return FailedResult<WriteOutcome>(commit, "commit");
    return R::Of(WriteOutcome::WRITTEN);
  };
  for (int tries = 1;; ++tries) {
    db->BeginAttempt();
    R result = attempt();
    if (db->healthy() && db->InTransaction()) db->Exec("ROLLBACK");
    if (!result.ok() && RetryAfter(*db, tries)) continue;
    Release(mWrites, std::move(db));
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
  return Read<std::optional<Account>>([&](PgConnection& db) -> R {
    PgResult find = db.Query(
        "SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE email = $1", {email});
    if (!find.ok()) return FailedResult<std::optional<Account>>(find, "find account");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(AccountFrom(find));
  });
}

Result<std::optional<Account>> PostgresStore::FindAccountById(const std::string& uid) {
  using R = Result<std::optional<Account>>;
  return Read<std::optional<Account>>([&](PgConnection& db) -> R {
    PgResult find = db.Query(
        "SELECT uid, email, password_hash, disabled, created_ms FROM accounts WHERE uid = $1", {uid});
    if (!find.ok()) return FailedResult<std::optional<Account>>(find, "find account");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(AccountFrom(find));
  });
}

Status PostgresStore::UpdatePasswordHash(const std::string& uid, const std::string& hash) {
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult update = db.Query("UPDATE accounts SET password_hash = $2 WHERE uid = $1", {uid, hash});
    return update.ok() ? Status::Ok() : FailedStatus(update, "update password");
  });
  // This process forgets at once; the others when the database's announcement reaches them.
  mTokens.ForgetAccount(uid);
  return s;
}

Status PostgresStore::SetAccountDisabled(const std::string& uid, bool disabled) {
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult update =
        db.Query("UPDATE accounts SET disabled = $2 WHERE uid = $1", {uid, disabled ? "true" : "false"});
    return update.ok() ? Status::Ok() : FailedStatus(update, "disable account");
  });
  mTokens.ForgetAccount(uid);
  return s;
}

Status PostgresStore::PutToken(TokenKind kind, const std::string& tokenHash, const TokenRecord& record) {
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult insert = db.Query(
        "INSERT INTO tokens(hash, kind, uid, expires_ms, family) VALUES($1, $2, $3, $4, $5) "
        "ON CONFLICT (hash) DO UPDATE SET kind = EXCLUDED.kind, uid = EXCLUDED.uid, "
        "expires_ms = EXCLUDED.expires_ms, family = EXCLUDED.family",
        {tokenHash, std::to_string(static_cast<int>(kind)), record.uid, std::to_string(record.expiresMs),
         record.family});
    return insert.ok() ? Status::Ok() : FailedStatus(insert, "put token");
  });
  // A token stored over another of the same hash is not answered as the old one.
  if (kind == TokenKind::ID) mTokens.ForgetToken(tokenHash);
  return s;
}

Result<std::optional<TokenRecord>> PostgresStore::FindToken(TokenKind kind, const std::string& tokenHash) {
  using R = Result<std::optional<TokenRecord>>;
  const bool remembered = kind == TokenKind::ID;
  if (remembered) {
    if (auto kept = mTokens.Find(tokenHash)) return R::Of(std::move(kept));
  }
  const uint64_t turn = mTokens.Turn();
  R found = Read<std::optional<TokenRecord>>([&](PgConnection& db) -> R {
    PgResult find = db.Query(
        "SELECT t.uid, t.expires_ms, t.family, a.disabled FROM tokens t JOIN accounts a ON a.uid = t.uid "
        "WHERE t.hash = $1 AND t.kind = $2",
        {tokenHash, std::to_string(static_cast<int>(kind))});
    if (!find.ok()) return FailedResult<std::optional<TokenRecord>>(find, "find token");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(TokenRecord{find.Text(0, 0), find.Int(0, 1), find.Text(0, 2), find.Bool(0, 3)});
  });
  if (remembered && found.ok() && *found.value) mTokens.Keep(tokenHash, **found.value, turn);
  return found;
}

Result<bool> PostgresStore::PutTokenOfFamily(TokenKind kind, const std::string& tokenHash,
                                             const TokenRecord& record) {
  Result<bool> stored = Transaction<bool>(false, [&](PgConnection& db) -> Result<bool> {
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
        {tokenHash, std::to_string(static_cast<int>(kind)), record.uid, std::to_string(record.expiresMs),
         record.family});
    if (!insert.ok()) return FailedResult<bool>(insert, "put token");
    return Result<bool>::Of(true);
  });
  if (kind == TokenKind::ID) mTokens.ForgetToken(tokenHash);
  return stored;
}

Status PostgresStore::DeleteTokenFamily(const std::string& family) {
  Status s = WriteTransaction([&](PgConnection& db) {
    // Waits for ID tokens being issued from this sign-in (they hold its row shared); the
    // delete below, a statement of its own, then sees them.
    PgResult lock = db.Query("SELECT 1 FROM tokens WHERE hash = $1 FOR UPDATE", {family});
    if (!lock.ok()) return FailedStatus(lock, "lock sign-in");
    PgResult remove = db.Query("DELETE FROM tokens WHERE family = $1 OR hash = $1", {family});
    return remove.ok() ? Status::Ok() : FailedStatus(remove, "delete tokens");
  });
  mTokens.ForgetFamily(family);
  return s;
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
    names.reserve(scopes.size());
    for (const FailureScope& scope : scopes) names.push_back(scope.scope);
    if (Status s = LockScopes(db, names); !s.ok) return Result<bool>::Fail(s.error);
    for (const FailureScope& scope : scopes) {
      PgResult count = db.Query("SELECT COUNT(*) FROM failures WHERE scope = $1 AND at_ms >= $2",
                                {scope.scope, std::to_string(sinceMs)});
      if (!count.ok()) return FailedResult<bool>(count, "count failures");
      if (count.Int(0, 0) >= scope.limit) return Result<bool>::Of(false);
    }
    for (const FailureScope& scope : scopes) {
      PgResult insert =
          db.Query("INSERT INTO failures(scope, at_ms) VALUES($1, $2)", {scope.scope, std::to_string(nowMs)});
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
    PgResult insert = db.Query(
        "INSERT INTO objects(bucket, name, content_type, size, created_ms, md5, download_tokens, bytes) "
        "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (bucket, name) DO UPDATE SET "
        "content_type = EXCLUDED.content_type, size = EXCLUDED.size, created_ms = EXCLUDED.created_ms, "
        "md5 = EXCLUDED.md5, bytes = EXCLUDED.bytes",
        {meta.bucket, meta.name, meta.contentType, std::to_string(meta.size), std::to_string(meta.createdMs),
         meta.md5Base64, meta.downloadTokens, bytes},
        {false, false, false, false, false, false, false, true});
    return insert.ok() ? Status::Ok() : FailedStatus(insert, "put object");
  });
}

Result<std::optional<ObjectMeta>> PostgresStore::GetObjectMeta(const std::string& bucket,
                                                               const std::string& name) {
  using R = Result<std::optional<ObjectMeta>>;
  return Read<std::optional<ObjectMeta>>([&](PgConnection& db) -> R {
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
  return Read<std::optional<std::string>>([&](PgConnection& db) -> R {
    PgResult find = db.Query("SELECT bytes FROM objects WHERE bucket = $1 AND name = $2", {bucket, name}, {},
                             /*binaryResult=*/true);
    if (!find.ok()) return FailedResult<std::optional<std::string>>(find, "object bytes");
    if (find.rows() == 0) return R::Of(std::nullopt);
    return R::Of(find.Text(0, 0));
  });
}

uint64_t PostgresStore::Subscribe(const std::string& uid, PushCallback callback) {
  uint64_t id;
  {
    std::lock_guard lock(mPushMutex);
    id = mNextSubscription++;
    mSubscriptions.emplace(id, std::make_pair(uid, std::move(callback)));
  }
  Status s = WriteTransaction([&](PgConnection& db) {
    PgResult insert =
        db.Query("INSERT INTO push_subscriptions(node, id, uid, expires_ms) VALUES($1, $2, $3, $4)",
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
  const std::string payload =
      Json{{"uid", uid}, {"message", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (payload.size() > kMaxPushPayload) return Result<int64_t>::Fail("push message too large");
  // The notification leaves at commit, to every process listening, this one included.
  return Transaction<int64_t>(false, [&](PgConnection& db) -> Result<int64_t> {
    PgResult notify = db.Query("SELECT pg_notify($1, $2)", {kPushChannel, payload});
    if (!notify.ok()) return FailedResult<int64_t>(notify, "publish");
    PgResult count = db.Query("SELECT COUNT(*) FROM push_subscriptions WHERE uid = $1 AND expires_ms >= $2",
                              {uid, std::to_string(NowMs())});
    if (!count.ok()) return FailedResult<int64_t>(count, "count streams");
    return Result<int64_t>::Of(count.Int(0, 0));
  });
}

void PostgresStore::ListenLoop() {
  std::unique_ptr<PgConnection> db;
  int backoffMs = 100;
  while (!mStopping) {
    if (!db || !db->healthy()) {
      std::string error;
      db = PgConnection::Connect(mUrl, error);
      if (db) {
        PgResult listen = db->Exec(std::string("LISTEN ") + kPushChannel + ";LISTEN " + kTokenChannel);
        if (!listen.ok()) {
          spdlog::warn("push listener: {}", listen.Error());
          db.reset();
        } else {
          // From here on every token change reaches this process.
          mTokens.SetLive(true);
        }
      }
      if (!db) {
        std::this_thread::sleep_for(std::chrono::milliseconds(backoffMs));
        backoffMs = std::min(backoffMs * 2, 5000);
        continue;
      }
      backoffMs = 100;
    }
    pollfd fd{PQsocket(db->handle()), POLLIN, 0};
    if (poll(&fd, 1, 200) < 0) continue;
    if (PQconsumeInput(db->handle()) == 0) {
      spdlog::warn("push listener lost its connection; reconnecting");
      // Token changes may be missed until it is back: none is answered from memory till then.
      mTokens.SetLive(false);
      db.reset();
      continue;
    }
    while (PGnotify* note = PQnotifies(db->handle())) {
      if (std::strcmp(note->relname, kTokenChannel) == 0) {
        const std::string_view change = note->extra;
        if (change == "*") {
          mTokens.ForgetAll();
        } else if (change.size() > 1 && change[0] == 'f') {
          mTokens.ForgetFamily(std::string(change.substr(1)));
        } else if (change.size() > 1 && change[0] == 'u') {
          mTokens.ForgetAccount(std::string(change.substr(1)));
        } else {
          mTokens.ForgetAll();
        }
        PQfreemem(note);
        continue;
      }
      const Json payload = Json::parse(note->extra, nullptr, false);
      PQfreemem(note);
      if (!payload.is_object() || !payload.contains("uid") || !payload["uid"].is_string() ||
          !payload.contains("message") || !payload["message"].is_string()) {
        continue;
      }
      const std::string uid = payload["uid"];
      const std::string message = payload["message"];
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
    mHeartbeatWake.wait_for(lock, kHeartbeatInterval, [this] { return mStopping.load(); });
    if (mStopping) break;
    const int64_t now = NowMs();
    Status s = WriteTransaction([&](PgConnection& db) {
      PgResult renew = db.Query("UPDATE push_subscriptions SET expires_ms = $2 WHERE node = $1",
                                {mNode, std::to_string(now + kSubscriptionLeaseMs)});
      if (!renew.ok()) return FailedStatus(renew, "renew streams");
      PgResult lapse =
          db.Query("DELETE FROM push_subscriptions WHERE expires_ms < $1", {std::to_string(now)});
      return lapse.ok() ? Status::Ok() : FailedStatus(lapse, "drop lapsed streams");
    });
    if (!s.ok) spdlog::warn("push stream lease: {}", s.error);
  }
}

}  // namespace orvelcloud
