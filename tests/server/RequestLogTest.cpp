/*
 * Runs requests against a server with request logging switched on, then searches the captured log
 * text. Both tests stop the server before they read the log. One checks which lines must be there
 * and which secrets must not, the other what becomes of control characters in a path.
 */
#include "CloudFixture.h"

namespace orvelcloud::testing {
namespace {

class RequestLogTest : public LogCapturingCloudFixture {
 protected:
  void SetUp() override {
    LogCapturingCloudFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // asked for before the restart.
    if (IsSkipped() || HasFatalFailure()) return;
    RestartWith([](ServerSettings& settings) { settings.logRequests = true; });
  }
};

TEST_F(RequestLogTest, OneLinePerRequestWithoutTokensPasswordsOrBodies) {
  const std::string password = "very-secret-password";
  const Reply up = SignUpReply("logged@example.org", password);
  ASSERT_EQ(up.status, 200);
  const std::string idToken = up.body["idToken"];
  const std::string refreshToken = up.body["refreshToken"];
  Db("PUT", "devices/d/lastUser", R"("body-marker-123")", idToken);
  Db("GET", "devices/d", "", idToken);
  Send("POST", "/auth/v1/token?key=k", "grant_type=refresh_token&refresh_token=" + refreshToken, "",
       "application/x-www-form-urlencoded");
  Db("GET", "users", "", mAdminToken);
  mServer->Stop();

  const std::string log = mLog.str();
  // The token request carries ?key=k, yet its expected line goes from the path straight to the
  // status.
  for (const std::string& line :
       {std::string("POST /auth/v1/accounts:signUp 200"), std::string("PUT /db/devices/d/lastUser.json 200"),
        std::string("GET /db/devices/d.json 200"), std::string("POST /auth/v1/token 200"),
        std::string("GET /db/users.json 200")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  for (const std::string& secret :
       {password, idToken, refreshToken, mAdminToken, std::string("body-marker-123"), std::string("auth=")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log shows " << secret;
  }
}

TEST_F(RequestLogTest, APathCannotForgeLinesOrReachTheReadersTerminal) {
  Send("GET", "/db/x%0AGET%20/db/forged.json%20200%200.01ms.json");
  Send("GET", "/db/a%1B[2J%C2%9B31m%E2%80%AEb.json");
  mServer->Stop();
  const std::string log = mLog.str();
  EXPECT_EQ(log.find("\nGET /db/forged.json"), std::string::npos) << log;
  EXPECT_NE(log.find("x\\u000aGET /db/forged.json 200"), std::string::npos) << log;
  for (const char* raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae"})
    EXPECT_EQ(log.find(raw), std::string::npos) << log;
  EXPECT_NE(log.find("a\\u001b[2J\\u009b31m\\u202eb"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvelcloud::testing
