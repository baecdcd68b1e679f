// orvel-demo-data: makes the demo client of a clinician on a running orvel-cloud: a client
// account registered as the app registers one, two prescriptions and two weeks of played
// history. The clinician's password is read from the first line of stdin (or --password-file),
// never from the command line. The client's password is the configuration's
// clientAccountPassword, as for every client account, so the client signs in with the user name.
// Prints the client's name and user name. Exit code 0: made; 1: it failed (the reason on stderr);
// 2: bad command line.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/AppConfig.h"
#include "data/NetworkManager.h"
#include "engine/Log.h"
#include "tools/demodata/DemoData.h"

namespace {

std::string FirstLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// A folder of its own for the cloud client's write queue, so nothing this run queues is left
// for the app to send later.
struct QueueFolder {
  std::string path;
  QueueFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-demo-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~QueueFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{
      "Makes the demo client of a clinician on a running orvel-cloud: a registered client "
      "with two prescriptions and two weeks of played history.\n"
      "The clinician's password is the first line of stdin (or of --password-file)."};
  std::string configPath = app::AppConfig::DefaultPath();
  std::string server;
  std::string passwordFile;
  demodata::DemoOptions options;
  bool verbose = false;
  int timeout = 60;
  cli.add_option("--config", configPath,
                 "The app's configuration file (cloud addresses, client-account settings)")
      ->capture_default_str();
  cli.add_option("--server", server,
                 "orvel-cloud base address, e.g. http://127.0.0.1:8642 (default: the configuration's)")
      ->check(CLI::Validator(
          [](const std::string& value) {
            return app::AppConfig::IsServerAddress(value)
                       ? std::string()
                       : "must be an http:// or https:// address, not '" + value + "'";
          },
          "URL"));
  cli.add_option("--email", options.clinicianEmail, "The clinician's e-mail address")->required();
  cli.add_option("--password-file", passwordFile,
                 "Read the clinician's password from this file's first line");
  cli.add_option("--username", options.username, "The client's user name")->capture_default_str();
  cli.add_option("--first-name", options.firstName, "The client's first name")->capture_default_str();
  cli.add_option("--last-name", options.lastName, "The client's last name")->capture_default_str();
  cli.add_option("--timeout", timeout, "Seconds to wait for each answer of the server")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  cli.add_flag("--verbose", verbose, "Show the cloud client's log lines");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }
  engine::Log::SetConsole(verbose);

  // The configuration is only read: a missing file means the defaults, and none is written.
  app::ConfigLoad load = app::LoadConfig(configPath, app::MissingConfig::USE_DEFAULTS);
  if (!load.error.empty()) {
    std::fprintf(stderr, "orvel-demo-data: %s: %s\n", configPath.c_str(), load.error.c_str());
    return 1;
  }
  if (!server.empty()) load.config.UseServer(server);
  options.cloud = load.config.cloud;
  QueueFolder queue;
  if (queue.path.empty()) {
    std::fprintf(stderr, "orvel-demo-data: cannot make a temporary folder\n");
    return 1;
  }
  options.cloud.dataFolder = queue.path;
  options.gameName = OrvelConnect::NetworkManager::GameNameOf(
      OrvelConnect::NetworkManager::AdjustPackageName(load.config.account.packageId));
  options.timeout = std::chrono::seconds(timeout);

  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile);
    if (!in) {
      std::fprintf(stderr, "orvel-demo-data: cannot read %s\n", passwordFile.c_str());
      return 1;
    }
    options.clinicianPassword = FirstLine(in);
  } else {
    options.clinicianPassword = FirstLine(std::cin);
  }
  if (options.clinicianPassword.empty()) {
    std::fprintf(stderr, "orvel-demo-data: no password for %s\n", options.clinicianEmail.c_str());
    return 2;
  }

  engine::LogCapture log;
  const demodata::DemoResult result = demodata::MakeDemoClient(options);
  if (!result.ok) {
    std::fprintf(stderr, "orvel-demo-data: %s\n", result.error.c_str());
    for (const engine::LogCapture::Line& line : log.lines()) {
      if (line.level != engine::LogLevel::INFO) std::fprintf(stderr, "  %s\n", line.text.c_str());
    }
    return 1;
  }
  std::printf("%s (user name %s): %zu prescriptions, %d sessions%s\n", result.clientName.c_str(),
              result.username.c_str(), result.prescriptions.size(), result.sessionRecords,
              result.remade ? " (the account existed; its records were made again)" : "");
  return 0;
}
