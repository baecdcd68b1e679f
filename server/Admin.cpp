/*
 * Runs the administrator's commands directly on a store: creating a clinician, seeding catalogues
 * and pictures, exporting a subtree, setting the administrator token and lifting a sign-in lock.
 * Commands that need the store open it through OpenDataStore, which picks PostgreSQL or the SQLite
 * file in the data folder. The exit code is 0 on success, 2 when a date, name, path or address is
 * refused before anything is opened, and 1 for other failures. Results go to the context's output
 * stream, prompts and messages to its error stream, so exported JSON can be piped on its own.
 */
#include "Admin.h"

#include "LogText.h"

#include "Accounts.h"
#include "AdminToken.h"
#include "PasswordHasher.h"
#include "PostgresStore.h"
#include "Secrets.h"
#include "SqliteStore.h"
#include "StorageRoutes.h"

#include "cloudcommon/AsciiText.h"
#include "cloudcommon/TreeJson.h"
#include "cloudcommon/TreePath.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace orvelcloud {

namespace {

namespace fs = std::filesystem;

// Reads one line from the context's input, with a prompt and hidden echo only when
// promptForPassword is set. At the end of the input the answer is an empty string, which the
// caller has to deal with.
std::string ReadSecretLine(AdminContext& context, const char* prompt) {
  std::string line;
  if (context.promptForPassword) {
    *context.errors << prompt << std::flush;
    termios saved{};
    // tcgetattr fails when stdin is not a terminal; there are then no settings to change or to put
    // back.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
      termios hidden = saved;
      // Only the echo bit is cleared. Line editing keeps working, and the saved copy restores the
      // exact earlier settings after the read.
      hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    std::getline(*context.input, line);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    *context.errors << "\n";
  } else {
    std::getline(*context.input, line);
  }
  // getline removes the newline only. Input with CRLF line ends would otherwise leave a carriage
  // return as the last character of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string DownloadUrl(const AdminContext& context, const ObjectMeta& meta) {
  // The path added here starts with a slash, so storageUrl is expected without one at its end.
  return context.storageUrl + "/v0/b/" + meta.bucket + "/o/" + cloudcommon::PercentEncodeSegment(meta.name) +
         "?alt=media&token=" + meta.downloadTokens;
}

// Replaces every "storage:<object name>" text by that object's download address.
bool ResolveStorageLinks(Json& value, const std::map<std::string, std::string>& urls, std::string& missing) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // rfind with position 0 can match only at the start of the text, so "storage:" further inside
    // a string is left alone.
    if (text.rfind("storage:", 0) == 0) {
      // The prefix is 8 characters long: "storage:a.png" looks up "a.png", the key under which
      // AdminSeed recorded the picture.
      auto it = urls.find(text.substr(8));
      if (it == urls.end()) {
        missing = text;
        return false;
      }
      // `text` refers to the string inside `value`, so it must not be used after this assignment.
      value = it->second;
    }
    return true;
  }
  // Covers arrays and objects. Iterating over an object visits its values, so keys are never
  // rewritten. A failure stops the walk with earlier children already replaced, and the caller
  // must then drop the whole value.
  if (value.is_structured()) {
    for (auto& child : value) {
      if (!ResolveStorageLinks(child, urls, missing)) return false;
    }
  }
  return true;
}

}  // namespace

std::string DefaultAdminTokenFile(const std::string& dataDir) { return dataDir + "/admin-token"; }

bool IsPostgresUrl(const std::string& storeUrl) {
  return storeUrl.rfind("postgresql://", 0) == 0 || storeUrl.rfind("postgres://", 0) == 0;
}

bool PrepareDataFolder(const std::string& dataDir, bool create, std::string& error) {
  std::error_code ec;
  // The overload with an error code does not throw. For a missing path both is_directory and
  // exists are false, which leads on to the `create` check.
  const fs::file_status status = fs::status(dataDir, ec);
  if (fs::is_directory(status)) return true;  // someone's folder: its mode stays as they set it
  if (fs::exists(status)) {
    error = dataDir + " is not a folder";
    return false;
  }
  if (!create) {
    error = "no data folder " + dataDir + " (--create makes a new one)";
    return false;
  }
  // Missing parent folders are made as well, but the mode set below applies to dataDir alone.
  fs::create_directories(dataDir, ec);
  if (ec) {
    error = "cannot create " + dataDir + ": " + ec.message();
    return false;
  }
  // A folder made here holds the store and the administrator token: its owner's only.
  ::chmod(dataDir.c_str(), 0700);
  return true;
}

// A store address takes precedence, and the data folder is then neither checked nor made. Callers
// that leave createDataDir at its default, such as AdminExport and AdminUnlock, get an error for a
// missing folder instead of a new empty store.
std::unique_ptr<Store> OpenDataStore(const std::string& dataDir, const std::string& storeUrl,
                                     std::string& error, int poolSize, bool createDataDir,
                                     int64_t tokenKeepMs) {
  if (!storeUrl.empty()) {
    if (!IsPostgresUrl(storeUrl)) {
      error = "--store must be a postgresql:// address";
      return nullptr;
    }
    return PostgresStore::Open(storeUrl, poolSize, error, tokenKeepMs);
  }
  if (!PrepareDataFolder(dataDir, createDataDir, error)) return nullptr;
  return SqliteStore::Open(dataDir + "/orvel.sqlite3", error, tokenKeepMs);
}

namespace {

// The admin commands touch the data folder for the SQLite store and the default token file.
bool UsesDataFolder(const AdminContext& context, bool needsToken) {
  // With both a store address and a token file given, nothing lives in the data folder, so it need
  // not exist.
  return context.storeUrl.empty() || (needsToken && context.adminTokenFile.empty());
}

}  // namespace

int64_t EndOfDaySeconds(const std::string& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  char tail = 0;
  // The extra %c catches text after the day: "2027-1-05x" has 10 characters but yields four
  // fields, not three, and is refused.
  if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
    return -1;
  // Starting at 1970 keeps valid results positive (1970-01-01 gives 86399), so -1 can only mean an
  // error.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970) return -1;
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = 23;
  fields.tm_min = 59;
  fields.tm_sec = 59;
  // timegm reads the fields as UTC, so the result does not depend on the time zone of the machine.
  const std::time_t seconds = timegm(&fields);
  // timegm normalises 2027-02-30 to March: refuse days that do not exist.
  std::tm back{};
  gmtime_r(&seconds, &back);
  // For 2027-02-30 the way back gives day 2 and month 2 (March, counted from 0) against the
  // expected 30 and 1.
  if (back.tm_mday != day || back.tm_mon != month - 1) return -1;
  return static_cast<int64_t>(seconds);
}

// Checks the arguments, opens the store and the token, and only then asks for the password, so a
// setup problem shows before anything is typed. The account and its user record are two separate
// writes: when the second fails, the account stays and the message says so.
int AdminCreateClinician(AdminContext& context, const ClinicianDetails& details) {
  const int64_t expires = EndOfDaySeconds(details.expires);
  if (expires < 0) {
    *context.errors << "--expires must be a date YYYY-MM-DD\n";
    return 2;
  }
  if (details.firstName.empty() || details.lastName.empty()) {
    *context.errors << "--first-name and --last-name must not be empty\n";
    return 2;
  }
  std::string error;
  // OpenDataStore skips the folder when the store is PostgreSQL, yet the default token file still
  // goes there. The folder therefore has to be ready before AdminToken::Load.
  if (UsesDataFolder(context, true) && !PrepareDataFolder(context.dataDir, context.createDataDir, error)) {
    *context.errors << error << "\n";
    return 1;
  }
  auto store = OpenDataStore(context.dataDir, context.storeUrl, error, 16, context.createDataDir);
  if (!store) {
    *context.errors << error << "\n";
    return 1;
  }
  const std::string tokenFile =
      context.adminTokenFile.empty() ? DefaultAdminTokenFile(context.dataDir) : context.adminTokenFile;
  // Accounts needs an AdminToken to be constructed, so one is loaded here, and a missing token
  // file is created on the way.
  auto admin = AdminToken::Load(tokenFile, true, error);
  if (!admin) {
    *context.errors << error << "\n";
    return 1;
  }
  const std::string password = ReadSecretLine(context, "Password for the new clinician: ");
  ServerSettings settings;
  settings.hashLimits = context.hashLimits;
  PasswordHasher hasher(settings.hashLimits, 1);
  Accounts accounts(*store, hasher, *admin, settings, SystemClock());
  std::string code;
  const auto uid = accounts.Create(details.email, password, code);
  if (!uid) {
    *context.errors << "cannot create the account: " << code << "\n";
    return 1;
  }
  const std::string email = cloudcommon::AsciiLower(details.email);
  // Times in the user record are in seconds: the clock answers milliseconds and is divided by
  // 1000, while `expires` is in seconds already.
  const Json user = {{"userType", "clinician"},
                     {"firstName", details.firstName},
                     {"lastName", details.lastName},
                     {"userName", ""},
                     {"email", email},
                     {"registeredBy", ""},
                     {"subscriptionExpiration", expires},
                     {"lastSignIn", SystemClock()() / 1000},
                     {"profilePhotoUrl", ""}};
  auto stored = cloudcommon::NormalizeForStore(user, 2);
  if (Status s = store->WriteTree({{{"users", *uid}, stored.value}}); !s.ok) {
    *context.errors << "the account exists but its user record could not be written: " << s.error << "\n";
    return 1;
  }
  *context.output << "created clinician " << *uid << " <" << email << ">, valid through " << details.expires
                  << "\n";
  return 0;
}

// Stores each picture as it is read, but collects the catalogue entries and writes them with one
// WriteTree at the end. A bad entry therefore leaves the catalogues untouched, although pictures
// stored before it remain.
int AdminSeed(AdminContext& context, const std::string& source) {
  fs::path file = source;
  if (fs::is_directory(file)) file /= "seed.json";
  std::ifstream in(file);
  if (!in) {
    *context.errors << "cannot read " << file.string() << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value. That is not an object
  // either, so the check below covers both cases.
  Json seed = Json::parse(text.str(), nullptr, false);
  if (!seed.is_object()) {
    *context.errors << file.string() << " is not a JSON object\n";
    return 1;
  }
  std::string error;
  auto store = OpenDataStore(context.dataDir, context.storeUrl, error, 16, context.createDataDir);
  if (!store) {
    *context.errors << error << "\n";
    return 1;
  }

  // Pictures first, so the records can name their download addresses.
  std::map<std::string, std::string> urls;
  if (seed.contains("pictures")) {
    for (auto it = seed["pictures"].begin(); it != seed["pictures"].end(); ++it) {
      const std::string& name = it.key();
      if (!cloudcommon::IsValidObjectName(name) || !it->is_string()) {
        *context.errors << "bad picture entry " << name << "\n";
        return 1;
      }
      // Picture paths are relative to the folder of the seed file, not to the working directory.
      const fs::path picture = file.parent_path() / it->get<std::string>();
      std::ifstream bytesIn(picture, std::ios::binary);
      if (!bytesIn) {
        *context.errors << "cannot read " << picture.string() << "\n";
        return 1;
      }
      std::stringstream bytes;
      bytes << bytesIn.rdbuf();
      const std::string ext = picture.extension().string();
      const std::string type = ext == ".png"                       ? "image/png"
                               : (ext == ".jpg" || ext == ".jpeg") ? "image/jpeg"
                                                                   : "application/octet-stream";
      auto meta = StorageRoutes::PutObject(*store, context.bucket, name, type, bytes.str(), SystemClock()());
      if (!meta.ok()) {
        *context.errors << "storing " << name << " failed: " << meta.error << "\n";
        return 1;
      }
      urls[name] = DownloadUrl(context, *meta.value);
    }
  }

  std::vector<TreeSet> sets;
  int entries = 0;
  // Only these four names are read as catalogues; one that is absent from the seed is skipped, and
  // other top-level names apart from "pictures" are ignored.
  for (const char* catalogue : {"pluginVersion", "games", "exercises", "workouts"}) {
    if (!seed.contains(catalogue)) continue;
    Json& node = seed[catalogue];
    std::string missing;
    if (!ResolveStorageLinks(node, urls, missing)) {
      *context.errors << "no picture named " << missing << " in \"pictures\"\n";
      return 1;
    }
    if (!node.is_object()) {
      *context.errors << catalogue << " must be an object\n";
      return 1;
    }
    // Entry by entry, so entries added since the last seed stay.
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!cloudcommon::IsValidKey(it.key())) {
        *context.errors << "bad key " << catalogue << "/" << it.key() << "\n";
        return 1;
      }
      auto stored = cloudcommon::NormalizeForStore(it.value(), 2);
      if (!stored.ok) {
        *context.errors << catalogue << "/" << it.key() << ": " << stored.error << "\n";
        return 1;
      }
      sets.push_back({{catalogue, it.key()}, std::move(stored.value)});
      ++entries;
    }
  }
  if (Status s = store->WriteTree(sets); !s.ok) {
    *context.errors << "writing the catalogues failed: " << s.error << "\n";
    return 1;
  }
  *context.output << "seeded " << entries << " catalogue entries and " << urls.size() << " pictures\n";
  return 0;
}

// Prints the subtree at `path` as indented JSON. Stored text that is not valid UTF-8 comes out
// with replacement characters, where the default error handler would throw.
int AdminExport(AdminContext& context, const std::string& path) {
  auto keys = cloudcommon::SplitPath(path);
  if (!keys) {
    *context.errors << "bad path " << path << "\n";
    return 2;
  }
  std::string error;
  auto store = OpenDataStore(context.dataDir, context.storeUrl, error);
  if (!store) {
    *context.errors << error << "\n";
    return 1;
  }
  auto value = store->ReadTree(*keys);
  if (!value.ok()) {
    *context.errors << "reading failed: " << value.error << "\n";
    return 1;
  }
  // JSON escapes C0 controls only; C1 controls and bidirectional overrides would still act on
  // the reader's terminal, so they are written as \u escapes too.
  *context.output << EscapeTerminalControls(cloudcommon::ToAnswer(*value.value)
                                                .dump(2, ' ', false, Json::error_handler_t::replace))
                  << "\n";
  return 0;
}

// Works on the token file alone and opens no store. A server that took its token from the
// environment has no file to watch and does not pick up the new one.
int AdminSetAdminToken(AdminContext& context) {
  const std::string file =
      context.adminTokenFile.empty() ? DefaultAdminTokenFile(context.dataDir) : context.adminTokenFile;
  std::string error;
  // Passing false means a missing data folder is an error here, whatever createDataDir says.
  if (UsesDataFolder(context, true) && !PrepareDataFolder(context.dataDir, false, error)) {
    *context.errors << error << "\n";
    return 1;
  }
  // A token given on stdin is used; with none (an empty line or a terminal), a new random one.
  std::string token;
  // At a terminal nothing is read, so the command does not wait for input and goes on to a random
  // token.
  if (!context.promptForPassword) std::getline(*context.input, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.empty()) token = RandomToken(32);
  if (!AdminToken::Write(file, token, error)) {
    *context.errors << error << "\n";
    return 1;
  }
  *context.output << "administrator token written to " << file << " (readable by its owner only)\n";
  return 0;
}

int AdminUnlock(AdminContext& context, const std::string& given) {
  // Lower-cased before the scope is built, so the letter case typed by the administrator makes no
  // difference.
  const std::string email = cloudcommon::AsciiLower(given);
  if (!Accounts::IsValidEmail(email)) {
    *context.errors << "--email must be an e-mail address\n";
    return 2;
  }
  std::string error;
  auto store = OpenDataStore(context.dataDir, context.storeUrl, error);
  if (!store) {
    *context.errors << error << "\n";
    return 1;
  }
  if (Status s = store->ClearFailures(Accounts::AccountFailureScope(email)); !s.ok) {
    *context.errors << "unlocking failed: " << s.error << "\n";
    return 1;
  }
  *context.output << "sign-in unlocked for " << email << "\n";
  return 0;
}

}  // namespace orvelcloud
