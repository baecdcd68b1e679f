// orvel-cloud: the Orvel backend server and its admin command line.

#include "Admin.h"
#include "AdminToken.h"
#include "CloudServer.h"
#include "LogText.h"
#include "SqliteStore.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <unistd.h>
#include <csignal>
#include <iostream>

using namespace orvelcloud;

namespace {

bool ParseListen(const std::string& listen, std::string& host, int& port) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  try {
    size_t used = 0;
    port = std::stoi(listen.substr(colon + 1), &used);
    return used == listen.size() - colon - 1 && port >= 0 && port <= 65535;
  } catch (...) {
    return false;
  }
}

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
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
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
  const std::string tokenFile =
      settings.adminTokenFile.empty() ? DefaultAdminTokenFile(settings.dataDir) : settings.adminTokenFile;
  auto admin = AdminToken::Load(tokenFile, true, error);
  if (!admin) {
    std::cerr << error << "\n";
    return 1;
  }

  CloudServer server(settings, *store, *admin);
  if (!server.Start(error)) {
    std::cerr << error << "\n";
    return 1;
  }
  spdlog::info("data in {}, administrator token in {}", settings.dataDir,
               std::getenv("ORVEL_ADMIN_TOKEN") ? std::string("ORVEL_ADMIN_TOKEN") : tokenFile);
  int received = 0;
  sigwait(&signals, &received);
  spdlog::info("stopping");
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_formatter(EscapingFormatter(std::make_unique<spdlog::pattern_formatter>()));
  CLI::App app{"orvel-cloud: accounts, database, file storage and push messages for Orvel"};
  app.require_subcommand(0, 1);
  app.footer(
      "Exit status: 0 done (or a server stopped by SIGINT/SIGTERM); 1 the work failed (the store,\n"
      "the port, a file, an admin command's own error); 2 the command line is wrong.");

  ServerSettings settings;
  std::string listen = "127.0.0.1:8642";
  uint64_t hashOps = settings.hashLimits.opsLimit;
  uint64_t hashMemKib = settings.hashLimits.memLimitBytes / 1024;
  bool quiet = false;
  app.add_option("--listen", listen, "HOST:PORT to listen on")->capture_default_str();
  app.add_option("--data", settings.dataDir, "data folder (store and administrator token)")
      ->capture_default_str();
  app.add_option("--store", settings.store,
                 "postgresql://… to keep everything in a PostgreSQL database shared by several servers "
                 "(default: SQLite in the data folder); ORVEL_STORE sets it too")
      ->envname("ORVEL_STORE");
  app.add_option("--store-connections", settings.storePoolSize, "database connections (PostgreSQL)")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000));
  double tokenCacheSeconds = static_cast<double>(settings.tokenCacheMs) / 1000;
  app.add_option("--token-cache-seconds", tokenCacheSeconds,
                 "how long a signed-in user's token is trusted from memory; sign-out and disabling reach "
                 "every server at once (0: look it up on every request)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--tls-cert", settings.tlsCertFile, "TLS certificate file (PEM)");
  app.add_option("--tls-key", settings.tlsKeyFile, "TLS private key file (PEM)");
  app.add_option("--admin-token-file", settings.adminTokenFile,
                 "administrator token file (default DATA/admin-token; ORVEL_ADMIN_TOKEN overrides)");
  app.add_option("--max-body", settings.maxBodyBytes, "largest request body in bytes")->capture_default_str();
  app.add_option("--threads", settings.threads, "worker threads for store work")
      ->capture_default_str()
      ->check(CLI::Range(4, 4096));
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
  app.add_option("--hash-ops", hashOps, "argon2id operations limit")->capture_default_str();
  app.add_option("--hash-mem-kib", hashMemKib, "argon2id memory limit in KiB")->capture_default_str();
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
  app.add_flag("--quiet", quiet, "no request log lines");

  CLI::App* adminCommand = app.add_subcommand("admin", "act on the store of the data folder");
  adminCommand->require_subcommand(1);
  AdminContext admin;
  admin.input = &std::cin;
  admin.output = &std::cout;
  admin.errors = &std::cerr;
  adminCommand->add_option("--data", settings.dataDir, "data folder");
  adminCommand->add_option("--store", settings.store, "postgresql://… database (default: the data folder's)")
      ->envname("ORVEL_STORE");
  adminCommand->add_option("--admin-token-file", settings.adminTokenFile, "administrator token file");
  adminCommand->add_option("--storage-url", admin.storageUrl, "public storage address used in seeded records")
      ->capture_default_str();
  adminCommand->add_option("--bucket", settings.bucket, "storage bucket name");

  ClinicianDetails clinician;
  CLI::App* create =
      adminCommand->add_subcommand("create-clinician", "create a clinician account (password on stdin)");
  create->add_option("--email", clinician.email)->required();
  create->add_option("--first-name", clinician.firstName)->required();
  create->add_option("--last-name", clinician.lastName)->required();
  create->add_option("--expires", clinician.expires, "YYYY-MM-DD, valid through that day")->required();
  create->add_flag("--create", admin.createDataDir, "make the data folder when it does not exist");
  std::string seedSource;
  CLI::App* seed =
      adminCommand->add_subcommand("seed", "load catalogues and pictures from a seed folder or file");
  seed->add_option("FILE", seedSource)->required();
  seed->add_flag("--create", admin.createDataDir, "make the data folder when it does not exist");
  std::string exportPath;
  CLI::App* exportCommand = adminCommand->add_subcommand("export", "print a subtree as JSON");
  exportCommand->add_option("PATH", exportPath)->required();
  std::string unlockEmail;
  CLI::App* unlock = adminCommand->add_subcommand(
      "unlock", "lift the account-wide sign-in lock after failed guesses from many addresses");
  unlock->add_option("--email", unlockEmail)->required();
  CLI::App* setToken = adminCommand->add_subcommand(
      "set-admin-token", "write a new administrator token (from stdin, or a random one)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes (105, 106, 109 ...) differ per mistake; every wrong command line is 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  settings.hashLimits = {hashOps, hashMemKib * 1024};
  settings.tokenCacheMs = static_cast<int64_t>(tokenCacheSeconds * 1000);
  settings.logRequests = !quiet;

  if (adminCommand->parsed()) {
    admin.dataDir = settings.dataDir;
    admin.adminTokenFile = settings.adminTokenFile;
    admin.storeUrl = settings.store;
    admin.bucket = settings.bucket;
    admin.promptForPassword = isatty(STDIN_FILENO) != 0;
    if (create->parsed()) return AdminCreateClinician(admin, clinician);
    if (seed->parsed()) return AdminSeed(admin, seedSource);
    if (exportCommand->parsed()) return AdminExport(admin, exportPath);
    if (setToken->parsed()) return AdminSetAdminToken(admin);
    if (unlock->parsed()) return AdminUnlock(admin, unlockEmail);
    return 2;
  }
  return Serve(settings, listen);
}
