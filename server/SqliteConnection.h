#pragma once
// One SQLite connection with its prepared statements cached. Used by one thread at a time
// (the store hands connections out); never shared while in use.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orvelcloud {

// A cached prepared statement, reset and unbound when the object goes out of scope.
class SqliteStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* statement) : mStatement(statement) {}
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool valid() const { return mStatement != nullptr; }
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& BindBlob(int index, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  std::string Text(int column) const;
  // The same without a copy; valid until the next Step or the statement's end.
  std::string_view View(int column) const;
  int64_t Int(int column) const;

 private:
  sqlite3_stmt* mStatement;
};

class SqliteConnection {
 public:
  ~SqliteConnection();
  // Opens the file with the store's settings (WAL, synchronous=FULL, busy time-out).
  static SqliteConnection* Open(const std::string& file, std::string& error);

  // Runs statements without results; answers false and fills LastError() on failure.
  bool Exec(const char* sql);
  SqliteStatement Prepare(const char* sql);
  std::string LastError() const;
  sqlite3* handle() const { return mDb; }

 private:
  explicit SqliteConnection(sqlite3* db) : mDb(db) {}
  sqlite3* mDb;
  std::map<const char*, sqlite3_stmt*> mStatements;  // keyed by the SQL literal's address
};

}  // namespace orvelcloud
