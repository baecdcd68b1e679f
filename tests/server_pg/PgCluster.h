#pragma once
// Test support for the PostgreSQL store: a fresh database per test in the run's PostgreSQL
// server (ORVEL_TEST_POSTGRES_URL, started by test.sh), and real orvel-cloud processes that
// share it.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvelcloud::testing {

using Json = nlohmann::ordered_json;

// A database of its own, dropped with the object. `url()` is empty when the run has no
// PostgreSQL server; tests then skip.
class PgDatabase {
 public:
  PgDatabase();
  ~PgDatabase();
  const std::string& url() const { return mUrl; }
  // Runs one statement in the database; answers the first column of the first row, or "".
  std::string Scalar(const std::string& sql) const;

 private:
  std::string mServerUrl;
  std::string mName;
  std::string mUrl;
};

// One orvel-cloud process on a free loopback port.
class CloudProcess {
 public:
  CloudProcess(std::string storeUrl, std::string dataDir, std::string adminToken,
               std::vector<std::string> extraArgs = {});
  ~CloudProcess();
  // Starts it and waits until it answers; false when it does not within 15 s.
  bool Start();
  void Kill();  // SIGKILL, as a power cut or crash would
  void Stop();  // SIGTERM and wait
  int port() const { return mPort; }
  int pid() const { return mPid; }
  httplib::Client Client() const;

 private:
  std::string mStoreUrl;
  std::string mDataDir;
  std::string mAdminToken;
  std::vector<std::string> mExtraArgs;
  int mPort = 0;
  int mPid = -1;
};

std::string TempFolder();
int FreePort();

}  // namespace orvelcloud::testing
