#pragma once
// The admin command line: acts on the store of a data folder directly, also while a server
// runs on it. Each command answers a process exit code and prints what it did; secrets
// (passwords, tokens) are read from stdin, never from arguments, and never printed.

#include "PasswordHasher.h"
#include "Store.h"

#include <iosfwd>
#include <string>

namespace orvelcloud {

struct AdminContext {
  std::string dataDir;
  std::string adminTokenFile;  // default <dataDir>/admin-token
  std::string storeUrl;        // empty: the data folder's SQLite store
  std::string storageUrl = "http://127.0.0.1:8642/storage";
  std::string bucket = "orvel";
  std::istream* input;
  std::ostream* output;
  std::ostream* errors;
  bool promptForPassword = false;  // stdin is a terminal: prompt and hide the echo
  bool createDataDir = false;      // seed and create-clinician may make a missing data folder
  // create-clinician hashes the password with these, the server's own --hash-ops and
  // --hash-mem-kib when given, so that its first sign-in needs no re-hash.
  HashLimits hashLimits = HashLimits::Interactive();
};

struct ClinicianDetails {
  std::string email;
  std::string firstName;
  std::string lastName;
  std::string expires;  // YYYY-MM-DD; the account is valid through that day
};

// Makes sure the data folder is there: an existing folder is used as it is (its mode is never
// changed); a missing one is an error unless `create`, which makes it readable by its owner only.
bool PrepareDataFolder(const std::string& dataDir, bool create, std::string& error);
// Opens the store: a PostgreSQL database when `storeUrl` is a postgresql:// address, else the
// data folder's SQLite file (the folder must exist unless `createDataDir`). Nothing and a
// message on failure.
std::unique_ptr<Store> OpenDataStore(const std::string& dataDir, const std::string& storeUrl,
                                     std::string& error, int poolSize = 16, bool createDataDir = false,
                                     int64_t tokenKeepMs = kDefaultTokenKeepMs);
// True for the addresses OpenDataStore hands to PostgreSQL.
bool IsPostgresUrl(const std::string& storeUrl);
std::string DefaultAdminTokenFile(const std::string& dataDir);

int AdminCreateClinician(AdminContext& context, const ClinicianDetails& details);
// `source` is a seed folder (holding seed.json) or a seed file.
int AdminSeed(AdminContext& context, const std::string& source);
int AdminExport(AdminContext& context, const std::string& path);
int AdminSetAdminToken(AdminContext& context);
// Lifts the account-wide sign-in lock of an e-mail's account.
int AdminUnlock(AdminContext& context, const std::string& email);

// Unix seconds (wall-clock, no time zone) of 23:59:59 on a YYYY-MM-DD day; -1 when malformed.
int64_t EndOfDaySeconds(const std::string& date);

}  // namespace orvelcloud
