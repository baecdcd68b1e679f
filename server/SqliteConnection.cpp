/*
 * Wraps a SQLite connection and keeps its compiled statements for reuse. Prepare hands out a
 * short-lived SqliteStatement that borrows a cached statement; callers bind values, step and read
 * columns, and its destructor makes the statement ready for the next use. The connection owns the
 * compiled statements and finalizes them when it closes.
 */
#include "SqliteConnection.h"

namespace orvelcloud {

// The reset also ends the statement's read, which would otherwise keep its snapshot open, and
// clearing the bindings frees the copied values. The statement itself stays in the connection's
// cache.
SqliteStatement::~SqliteStatement() {
  if (mStatement) {
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
  }
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before Step.
  // Parameter indexes start at 1, column indexes at 0.
  sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(mStatement, index, value);
  return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(mStatement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

int SqliteStatement::Step() { return sqlite3_step(mStatement); }

std::string SqliteStatement::Text(int column) const { return std::string(View(column)); }

std::string_view SqliteStatement::View(int column) const {
  const void* data = sqlite3_column_blob(mStatement, column);
  const int size = sqlite3_column_bytes(mStatement, column);
  // NULL and a zero-length value both come back as an empty view.
  if (!data || size <= 0) return {};
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(mStatement, column); }

SqliteConnection::~SqliteConnection() {
  // Statements go first, because sqlite3_close_v2 keeps the database open while any of them
  // remains.
  for (auto& [sql, statement] : mStatements) sqlite3_finalize(statement);
  sqlite3_close_v2(mDb);
}

SqliteConnection* SqliteConnection::Open(const std::string& file, std::string& error) {
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking per connection, which relies on one thread using the
  // connection at a time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    // A failed open can still leave a handle that must be closed; closing null does nothing.
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto* connection = new SqliteConnection(db);
  sqlite3_busy_timeout(db, 10000);
  if (!connection->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                        "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
                        "PRAGMA journal_size_limit=67108864; "
                        // Reads map the data file instead of copying each page out of the OS
                        // cache: a large subtree is thousands of pages, read on every request.
                        "PRAGMA mmap_size=1073741824;")) {
    // The message belongs to the connection, so it is copied before the delete. On success the
    // caller owns the returned pointer.
    error = connection->LastError();
    delete connection;
    return nullptr;
  }
  return connection;
}

bool SqliteConnection::Exec(const char* sql) {
  return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement SqliteConnection::Prepare(const char* sql) {
  // The lookup compares addresses, not text, so pass string literals: a reused buffer holding
  // other SQL would get the old statement. Two live objects from the same literal would share one
  // cursor and its bindings.
  auto it = mStatements.find(sql);
  if (it != mStatements.end()) return SqliteStatement(it->second);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(mDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    // A failed compile is not cached, so a later call tries again; callers can detect it through
    // valid().
    return SqliteStatement(nullptr);
  }
  mStatements.emplace(sql, statement);
  return SqliteStatement(statement);
}

std::string SqliteConnection::LastError() const { return sqlite3_errmsg(mDb); }

}  // namespace orvelcloud
