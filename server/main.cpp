// orvel-cloud: the Orvel backend server and its admin command line.

#include "Admin.h"
#include "AdminToken.h"
#include "CloudServer.h"
#include "LogText.h"
#include "SqliteStore.h"
#include "TrustedProxies.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <unistd.h>
#include <csignal>
#include <iostream>

using namespace orvelcloud;

namespace {

// Splits at the last colon, so an IPv6 host keeps its own colons: "[::1]:8642" gives host "::1"
// and port 8642. The outputs may already be changed when the answer is false, so callers must not
// use them then.
bool ParseListen(const std::string& listen, std::string& host, int& port) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  try {
    size_t used = 0;
    port = std::stoi(listen.substr(colon + 1), &used);
    // stoi stops at the first character that is no digit, so comparing `used` with the length of
    // the rest rejects "80x". Port 0 passes.
    return used == listen.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (...) {
    // stoi throws when there are no digits or the number does not fit an int; both count as a bad
    // port.
    return false;
  }
}

// Runs the server until a signal ends it and returns the process's exit status: 2 for a bad listen
// address, 1 when a startup step fails, 0 after a stop by signal. Settings come by value because
// host and port are filled in here.
int Serve(ServerSettings settings, const std::string& listen) {
  if (!ParseListen(listen, settings.host, settings.port)) {
    std::cerr << "--listen must be HOST:PORT\n";
    return 2;
  }
  // Signals are taken by sigwait below, not by whichever thread they land on: block them
  // before any thread (the store's writer, the server's workers) is started.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of the thread that starts it, which is why this has to come
  // first. A thread started earlier could still take SIGINT with its default action and end the
  // process without Stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the other side has closed raises SIGPIPE, which would end the process;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Shared by the startup steps below: each one that fails leaves its reason here, and it is
  // printed before returning.
  std::string error;
  // The data folder holds the administrator token in PostgreSQL mode too.
  if (!PrepareDataFolder(settings.dataDir, true, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  auto store = OpenDataStore(settings.dataDir, settings.store, error, settings.storePoolSize, true,
                             settings.tokenCacheMs);
  if (!store) {
    std::cerr << "cannot open the store: " << error << "\n";
    return 1;
  }
  // A file named on the command line wins over the default place in the data folder.
  const std::string tokenFile =
      settings.adminTokenFile.empty() ? DefaultAdminTokenFile(settings.dataDir) : settings.adminTokenFile;
  auto admin = AdminToken::Load(tokenFile, true, error);
  if (!admin) {
    std::cerr << error << "\n";
    return 1;
  }

  // Declared after the store and the token, so it is destroyed before them on every return path.
  // Keep that order, since it is built from both.
  CloudServer server(settings, *store, *admin);
  if (!server.Start(error)) {
    std::cerr << error << "\n";
    return 1;
  }
  // When the environment variable is set, the log names the variable and never its value.
  spdlog::info("data in {}, administrator token in {}", settings.dataDir,
               std::getenv("ORVEL_ADMIN_TOKEN") ? std::string("ORVEL_ADMIN_TOKEN") : tokenFile);
  int received = 0;
  // The main thread sleeps here while other threads serve. A signal that came during startup was
  // blocked and stays pending, so it is taken at once and the server stops straight away.
  sigwait(&signals, &received);
  spdlog::info("stopping");
  server.Stop();
  return 0;
}

// What the command line sets for serving: the settings and the values turned into settings
// after parsing.
struct ServeOptions {
  // Must stay the first member: the initializers below read their defaults from it, and members
  // are initialized in the order they are declared.
  ServerSettings settings;
  std::string listen = "127.0.0.1:8642";
  uint64_t hashOps = settings.hashLimits.opsLimit;
  // Held in KiB because that is the option's unit; main multiplies it back into bytes, so 65536
  // here becomes 67108864.
  uint64_t hashMemKib = settings.hashLimits.memLimitBytes / 1024;
  double tokenCacheSeconds = static_cast<double>(settings.tokenCacheMs) / 1000;
  bool quiet = false;
};

// Binds each option to a field by reference, so `options` must outlive the parse and must not be
// moved before it. capture_default_str copies the field's value into the help text at the moment
// of the call, so defaults have to be in place by then. A failed check is a parse error, which
// main turns into exit status 2.
void AddServeOptions(CLI::App& app, ServeOptions& options) {
  ServerSettings& settings = options.settings;
  app.add_option("--listen", options.listen, "HOST:PORT to listen on")->capture_default_str();
  app.add_option("--data", settings.dataDir, "data folder (store and administrator token)")
      ->capture_default_str();
  // The environment variable is read only when the option is not given on the command line.
  app.add_option("--store", settings.store,
                 "postgresql://… to keep everything in a PostgreSQL database shared by several servers "
                 "(default: SQLite in the data folder); ORVEL_STORE sets it too")
      ->envname("ORVEL_STORE");
  app.add_option("--store-connections", settings.storePoolSize, "database connections (PostgreSQL)")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000));
  app.add_option("--token-cache-seconds", options.tokenCacheSeconds,
                 "how long a signed-in user's token is trusted from memory; sign-out and disabling reach "
                 "every server at once (0: look it up on every request)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--trusted-proxy", settings.trustedProxies,
                 "ADDR[,ADDR]: reverse proxies (addresses or networks like 10.0.0.0/8) whose "
                 "X-Forwarded-For names the client for throttling and the log (default: none; "
                 "never taken from anyone else)")
      ->check([](const std::string& value) {
        // CLI11 takes an empty string from a check as success and any other as the message to
        // show. The parsed networks are dropped here; the setting keeps the text.
        std::string error;
        return TrustedProxies::Parse(value, error) ? std::string() : error;
      });
  app.add_option("--tls-cert", settings.tlsCertFile, "TLS certificate file (PEM)");
  app.add_option("--tls-key", settings.tlsKeyFile, "TLS private key file (PEM)");
  app.add_option("--admin-token-file", settings.adminTokenFile,
                 "administrator token file (default DATA/admin-token; ORVEL_ADMIN_TOKEN overrides)");
  app.add_option("--max-body", settings.maxBodyBytes, "largest request body in bytes")->capture_default_str();
  app.add_option("--threads", settings.threads, "worker threads for store work")
      ->capture_default_str()
      ->check(CLI::Range(4, 4096));
  app.add_option("--read-threads", settings.readThreads,
                 "worker threads for reads (0: four per core the server may run on, at most --threads)")
      ->capture_default_str()
      ->check(CLI::Range(0, 4096));
  app.add_option("--io-threads", settings.ioThreads, "threads serving connections (0: one per core)")
      ->capture_default_str()
      ->check(CLI::Range(0, 1024));
  app.add_option("--max-connections", settings.maxConnections, "connections open at once")
      ->capture_default_str()
      ->check(CLI::Range(16, 10000000));
  app.add_option("--header-timeout", settings.headerTimeoutSeconds, "seconds for a request's head to arrive")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_option("--max-streams", settings.maxStreams, "push streams open at once")->capture_default_str();
  app.add_option("--max-streams-per-account", settings.maxStreamsPerAccount, "push streams of one account")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--max-streams-per-address", settings.maxStreamsPerAddress,
                 "push streams from one client address")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000000));
  app.add_option("--bucket", settings.bucket, "storage bucket name")->capture_default_str();
  app.add_option("--api-key", settings.apiKeys, "accepted API keys (default: any)");
  // This and the memory limit go into plain fields of `options`, not into the settings; they take
  // effect only once main copies them over after the parse.
  app.add_option("--hash-ops", options.hashOps, "argon2id operations limit")->capture_default_str();
  app.add_option("--hash-mem-kib", options.hashMemKib, "argon2id memory limit in KiB")->capture_default_str();
  app.add_option("--hash-workers", settings.hashWorkers, "password hashes at once")->capture_default_str();
  app.add_option("--pair-failures", settings.pairFailuresPerHour,
                 "failed sign-ins per hour on one account from one address")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--account-failures", settings.accountFailuresPerHour,
                 "failed sign-ins per hour on one account from all addresses (admin unlock lifts it)")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--address-failures", settings.addressFailuresPerHour,
                 "failed sign-ins per hour per address")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--signups-per-hour", settings.signUpsPerHour, "new accounts per hour from one address")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_flag("--quiet", options.quiet, "no request log lines");
}

// The admin subcommands and what they read from the command line.
struct AdminCommands {
  // The subcommand pointers here belong to the CLI::App and are valid only while it lives. They
  // stay null until AddAdminCommands has run, and RunAdmin asks them which command was given.
  CLI::App* command = nullptr;
  AdminContext context;
  ClinicianDetails clinician;
  CLI::App* create = nullptr;
  std::string seedSource;
  CLI::App* seed = nullptr;
  std::string exportPath;
  CLI::App* exportCommand = nullptr;
  std::string unlockEmail;
  CLI::App* unlock = nullptr;
  CLI::App* setToken = nullptr;
};

// The admin command's own --data, --store, --admin-token-file and --bucket set the same settings
// as the server's.
void AddAdminCommands(CLI::App& app, ServerSettings& settings, AdminCommands& admin) {
  admin.command = app.add_subcommand("admin", "act on the store of the data folder");
  CLI::App* command = admin.command;
  // Exactly one subcommand must follow "admin"; none or two is a parse error.
  command->require_subcommand(1);
  // The admin commands get their streams through the context rather than using the standard ones
  // by name.
  admin.context.input = &std::cin;
  admin.context.output = &std::cout;
  admin.context.errors = &std::cerr;
  command->add_option("--data", settings.dataDir, "data folder");
  command->add_option("--store", settings.store, "postgresql://… database (default: the data folder's)")
      ->envname("ORVEL_STORE");
  command->add_option("--admin-token-file", settings.adminTokenFile, "administrator token file");
  command
      ->add_option("--storage-url", admin.context.storageUrl, "public storage address used in seeded records")
      ->capture_default_str();
  command->add_option("--bucket", settings.bucket, "storage bucket name");

  admin.create =
      command->add_subcommand("create-clinician", "create a clinician account (password on stdin)");
  admin.create->add_option("--email", admin.clinician.email)->required();
  admin.create->add_option("--first-name", admin.clinician.firstName)->required();
  admin.create->add_option("--last-name", admin.clinician.lastName)->required();
  admin.create->add_option("--expires", admin.clinician.expires, "YYYY-MM-DD, valid through that day")
      ->required();
  // The seed command's --create sets this same field. That works because only one of the two can
  // be given in a run.
  admin.create->add_flag("--create", admin.context.createDataDir,
                         "make the data folder when it does not exist");
  admin.seed = command->add_subcommand("seed", "load catalogues and pictures from a seed folder or file");
  admin.seed->add_option("FILE", admin.seedSource)->required();
  admin.seed->add_flag("--create", admin.context.createDataDir,
                       "make the data folder when it does not exist");
  admin.exportCommand = command->add_subcommand("export", "print a subtree as JSON");
  admin.exportCommand->add_option("PATH", admin.exportPath)->required();
  admin.unlock = command->add_subcommand(
      "unlock", "lift the account-wide sign-in lock after failed guesses from many addresses");
  admin.unlock->add_option("--email", admin.unlockEmail)->required();
  admin.setToken = command->add_subcommand("set-admin-token",
                                           "write a new administrator token (from stdin, or a random one)");
}

// Copies the final settings into the context, then runs the one subcommand that was parsed and
// returns its result as the exit status. Call it only after main has worked out the hash limits,
// since they are copied here.
int RunAdmin(const ServerSettings& settings, AdminCommands& admin) {
  AdminContext& context = admin.context;
  context.dataDir = settings.dataDir;
  context.adminTokenFile = settings.adminTokenFile;
  context.storeUrl = settings.store;
  context.bucket = settings.bucket;
  // True only when stdin is a terminal, so a password piped in by a script is not prompted for.
  context.promptForPassword = isatty(STDIN_FILENO) != 0;
  // These come from the server's --hash-ops and --hash-mem-kib, which have no copy under "admin"
  // and so are written before it.
  context.hashLimits = settings.hashLimits;
  if (admin.create->parsed()) return AdminCreateClinician(context, admin.clinician);
  if (admin.seed->parsed()) return AdminSeed(context, admin.seedSource);
  if (admin.exportCommand->parsed()) return AdminExport(context, admin.exportPath);
  if (admin.setToken->parsed()) return AdminSetAdminToken(context);
  if (admin.unlock->parsed()) return AdminUnlock(context, admin.unlockEmail);
  // A new subcommand needs its own line above, or it parses well and still ends here with the
  // status of a wrong command line.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before anything is logged, so every line of the process goes through the escaping
  // formatter.
  spdlog::set_formatter(EscapingFormatter(std::make_unique<spdlog::pattern_formatter>()));
  CLI::App app{"orvel-cloud: accounts, database, file storage and push messages for Orvel"};
  // The subcommand is optional: without one the program serves.
  app.require_subcommand(0, 1);
  app.footer(
      "Exit status: 0 done (or a server stopped by SIGINT/SIGTERM); 1 the work failed (the store,\n"
      "the port, a file, an admin command's own error); 2 the command line is wrong.");
  // The options hold references into `serve` and `admin`, so both live here in main, through the
  // parse and the run.
  ServeOptions serve;
  AddServeOptions(app, serve);
  AdminCommands admin;
  AddAdminCommands(app, serve.settings, admin);

  try {
    // Help also arrives as a ParseError, but app.exit answers 0 for it after printing, so asking
    // for help succeeds.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes (105, 106, 109 ...) differ per mistake; every wrong command line is 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Values whose option differs in unit or sense from the setting are converted here, before
  // either branch below uses them.
  serve.settings.hashLimits = {serve.hashOps, serve.hashMemKib * 1024};
  // The cast drops fractions of a millisecond: 0.5 seconds becomes 500, and anything under 0.001
  // becomes 0.
  serve.settings.tokenCacheMs = static_cast<int64_t>(serve.tokenCacheSeconds * 1000);
  serve.settings.logRequests = !serve.quiet;
  if (admin.command->parsed()) return RunAdmin(serve.settings, admin);
  return Serve(serve.settings, serve.listen);
}
