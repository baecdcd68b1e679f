#pragma once
// A real orvel-cloud on a loopback port with a fresh data folder, a manual clock and the
// cheapest password hashing, plus helpers that talk to it over HTTP.

#include "AdminToken.h"
#include "CloudServer.h"
#include "SqliteStore.h"
#include "server_pg/PgCluster.h"

#include "cloudcommon/TreePath.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace orvelcloud::testing {

struct Reply {
  int status = 0;
  Json body;        // parsed body; discarded when it is not JSON
  std::string raw;  // the body as sent
};

struct Login {
  std::string uid;
  std::string idToken;
  std::string refreshToken;
};

// The JSON text in one layout, for comparing answers with the text a test expects.
inline std::string Canonical(const std::string& json) { return Json::parse(json).dump(); }

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

class CloudFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server; SetUp calls it with the defaults. Tests that need other settings call
  // RestartWith.
  void StartServer();
  // The store the server is given; tests that stand between a check and a write wrap mStore.
  virtual Store& ServedStore() { return *mStore; }
  void RestartWith(const std::function<void(ServerSettings&)>& change);

  httplib::Client Client() const;
  Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
             const std::string& bearer = "", const std::string& contentType = "application/json");
  // A database request; `path` is already percent-encoded, `token` goes into ?auth=.
  Reply Db(const std::string& method, const std::string& path, const std::string& body = "",
           const std::string& token = "", const std::string& query = "");

  Reply SignUpReply(const std::string& email, const std::string& password);
  Reply SignInReply(const std::string& email, const std::string& password);
  Login SignUp(const std::string& email, const std::string& password = "secret-pass");
  // A signed-up account with a users/<uid> record of userType "clinician" written by the admin.
  Login Clinician(const std::string& email);
  // A client registered by `clinician` the way the app registers one.
  Login RegisterClient(const Login& clinician, const std::string& email);

  void AdvanceSeconds(int64_t seconds) { mNowMs += seconds * 1000; }

  TempDir mData;
  std::string mAdminToken;
  ServerSettings mSettings;
  std::atomic<int64_t> mNowMs{1766440000000};
  // With ORVEL_TEST_STORE=postgresql the suite runs on a fresh PostgreSQL database instead.
  std::unique_ptr<PgDatabase> mPostgres;
  std::unique_ptr<Store> mStore;
  std::unique_ptr<CloudServer> mServer;
  int mPort = 0;
};

// A running server whose log lines (everything logged after its start) are kept in mLog.
class LogCapturingCloudFixture : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mPrevious = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(mLog);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
  }
  void TearDown() override {
    CloudFixture::TearDown();
    if (mPrevious) spdlog::set_default_logger(mPrevious);
  }

  std::ostringstream mLog;
  std::shared_ptr<spdlog::logger> mPrevious;
};

}  // namespace orvelcloud::testing
