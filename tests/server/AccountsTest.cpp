/*
 * Drives the account endpoints over HTTP against the server that CloudFixture starts for each
 * test: sign-up, sign-in, refresh, sign-out, disabling and throttling. Replies come back as
 * status, raw text and parsed JSON, and CodeOf picks the error code out of them. Tokens are then
 * tried on the database, storage and push endpoints, since an issued or revoked token only matters
 * there. Hours pass through AdvanceSeconds instead of waiting, and RestartWith changes settings
 * while the accounts stay in the store.
 */
#include "CloudFixture.h"

#include "cloudcommon/TreePath.h"

#include <atomic>
#include <thread>
#include <vector>

namespace orvelcloud::testing {
namespace {

using AccountsTest = CloudFixture;

// Gives "" when the body is no object or has no "error", so a success compares unequal to any
// expected code instead of throwing. Where "error" is present it must be an object whose "message"
// is a string, as the account endpoints send it.
std::string CodeOf(const Reply& reply) {
  if (!reply.body.is_object() || !reply.body.contains("error")) return "";
  return reply.body["error"]["message"];
}

TEST_F(AccountsTest, SignUpAndSignInAnswerTheProtocolsShape) {
  const Reply up = SignUpReply("New.Person@Example.org", "correct horse");
  ASSERT_EQ(up.status, 200) << up.raw;
  for (const char* key : {"kind", "localId", "email", "idToken", "refreshToken", "expiresIn"}) {
    EXPECT_TRUE(up.body.contains(key)) << key;
  }
  EXPECT_EQ(up.body["email"], "new.person@example.org");
  // The lifetime in seconds travels as a JSON string, so comparing it with the number 3600 would
  // fail.
  EXPECT_EQ(up.body["expiresIn"], "3600");
  // At six bits a character, 22 characters can carry 132 bits while 21 would stop at 126.
  EXPECT_GE(up.body["idToken"].get<std::string>().size(), 22u);  // at least 128 random bits

  const Reply in = SignInReply("new.person@EXAMPLE.org", "correct horse");
  ASSERT_EQ(in.status, 200) << in.raw;
  EXPECT_EQ(in.body["localId"], up.body["localId"]);
  EXPECT_EQ(in.body["registered"], true);
  // Signing in issues a token of its own and does not hand out the one from sign-up again.
  EXPECT_NE(in.body["idToken"], up.body["idToken"]);
  EXPECT_EQ(Db("PUT", "devices/d/lastUser", "1", in.body["idToken"]).status, 200);
}

TEST_F(AccountsTest, WrongDetailsGiveTheProtocolsCodes) {
  SignUp("taken@example.org", "secret-pass");
  struct Case {
    bool signUp;
    std::string email;
    std::string password;
    std::string code;
  };
  // Each row has one thing wrong, so its code can have only one cause. The second row differs from
  // the first in letter case alone and must still collide with the stored address.
  const Case cases[] = {
      {true, "taken@example.org", "another-pass", "EMAIL_EXISTS"},
      {true, "TAKEN@example.org", "another-pass", "EMAIL_EXISTS"},
      {true, "not-an-email", "secret-pass", "INVALID_EMAIL"},
      {true, "a b@example.org", "secret-pass", "INVALID_EMAIL"},
      {true, "short@example.org", "12345", "WEAK_PASSWORD : Password should be at least 6 characters"},
      {true, "nopass@example.org", "", "MISSING_PASSWORD"},
      {false, "taken@example.org", "wrong-pass", "INVALID_LOGIN_CREDENTIALS"},
      {false, "nobody@example.org", "secret-pass", "INVALID_LOGIN_CREDENTIALS"},
      {false, "", "secret-pass", "INVALID_EMAIL"},
      {false, "taken@example.org", "", "MISSING_PASSWORD"},
  };
  for (const Case& c : cases) {
    const Reply reply = c.signUp ? SignUpReply(c.email, c.password) : SignInReply(c.email, c.password);
    EXPECT_EQ(reply.status, 400) << c.email;
    EXPECT_EQ(CodeOf(reply), c.code) << c.email << " / " << c.password;
  }
  // The error body has exactly the protocol's form.
  EXPECT_EQ(
      SignInReply("nobody@example.org", "x-secret").raw,
      R"({"error":{"code":400,"message":"INVALID_LOGIN_CREDENTIALS","errors":[{"message":"INVALID_LOGIN_CREDENTIALS","reason":"invalid"}]}})");
  // An unknown e-mail and a wrong password give the very same answer.
  EXPECT_EQ(SignInReply("nobody@example.org", "x-secret").raw,
            SignInReply("taken@example.org", "x-secret").raw);
  // A body that is no JSON object is refused the same way, not crashed on.
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/accounts:signInWithPassword?key=k", "[1,")), "INVALID_EMAIL");
}

TEST_F(AccountsTest, ThrottlingStopsSignInsAfterAHundredFailuresAnHour) {
  // The account-wide limit alone (one address's own share, far lower, has a test of its own).
  RestartWith([](ServerSettings& settings) { settings.pairFailuresPerHour = 1000; });
  SignUp("target@example.org", "right-password");
  // 150 concurrent wrong guesses: exactly 100 are tried, the rest refused unseen.
  std::atomic<int> tried{0};
  // Ten client threads raise these counters at once, so they have to be atomic.
  std::atomic<int> throttled{0};
  std::vector<std::thread> attackers;
  // 10 threads with 15 guesses each make the 150. They overlap on purpose: if a failure were
  // counted only after the password check, several guesses could pass the limit together and more
  // than 100 would be tried.
  for (int t = 0; t < 10; ++t) {
    attackers.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        const std::string code = CodeOf(SignInReply("target@example.org", "guess-" + std::to_string(i)));
        if (code == "INVALID_LOGIN_CREDENTIALS") ++tried;
        if (code == "TOO_MANY_ATTEMPTS_TRY_LATER") ++throttled;
      }
    });
  }
  for (auto& t : attackers) t.join();
  // Only the pair limit was changed, so the 100 is the account limit as the fixture leaves it. 100
  // and 50 add up to the 150 sent, which shows that no guess got a third kind of answer.
  EXPECT_EQ(tried, 100);
  EXPECT_EQ(throttled, 50);
  // Even the right password is refused now, and unknown accounts are throttled alike.
  EXPECT_EQ(CodeOf(SignInReply("target@example.org", "right-password")), "TOO_MANY_ATTEMPTS_TRY_LATER");
  EXPECT_EQ(CodeOf(SignInReply("target@example.org", "guess")), "TOO_MANY_ATTEMPTS_TRY_LATER");
  // One second more than an hour, so the failures above have left the window and the right
  // password works again.
  AdvanceSeconds(3601);
  EXPECT_EQ(SignInReply("target@example.org", "right-password").status, 200);
}

TEST_F(AccountsTest, ThrottlingPerClientAddressCoversEveryAccount) {
  RestartWith([](ServerSettings& settings) { settings.addressFailuresPerHour = 5; });
  SignUp("one@example.org", "right-password");
  // Five failures on five addresses without an account: no e-mail collects more than one, yet
  // together they use up the client address's five. The next sign-in is refused although its
  // account has no failure and its password is right.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(CodeOf(SignInReply("user" + std::to_string(i) + "@example.org", "guess")),
              "INVALID_LOGIN_CREDENTIALS");
  }
  EXPECT_EQ(CodeOf(SignInReply("one@example.org", "right-password")), "TOO_MANY_ATTEMPTS_TRY_LATER");
}

TEST_F(AccountsTest, RightPasswordsCountAgainstNoLimit) {
  // Each attempt is counted from its start; one with the right password takes that back.
  RestartWith([](ServerSettings& settings) {
    // The address limit is one above the account limit, so that the account's runs out first and
    // the address still has one try left for the last part of the test.
    settings.addressFailuresPerHour = 3;
    settings.accountFailuresPerHour = 2;
  });
  SignUp("regular@example.org", "right-password");
  // Six sign-ins exceed both limits. If a success were not taken back, the third would already be
  // refused by the account limit of 2.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(SignInReply("regular@example.org", "right-password").status, 200) << "sign-in " << i;
  }
  EXPECT_EQ(CodeOf(SignInReply("regular@example.org", "guess-1")), "INVALID_LOGIN_CREDENTIALS");
  EXPECT_EQ(CodeOf(SignInReply("regular@example.org", "guess-2")), "INVALID_LOGIN_CREDENTIALS");
  // The account's two failures are used up, so the right password is refused. This refusal is not
  // charged to the address, which stays at two; otherwise the next guess would be refused instead
  // of tried.
  EXPECT_EQ(CodeOf(SignInReply("regular@example.org", "right-password")), "TOO_MANY_ATTEMPTS_TRY_LATER");
  // The address has two failures of its three: one more wrong guess, on any account, is tried.
  EXPECT_EQ(CodeOf(SignInReply("other@example.org", "guess")), "INVALID_LOGIN_CREDENTIALS");
  // The guess before was the address's third failure. This account has only one of its own two, so
  // it is the address limit that refuses here.
  EXPECT_EQ(CodeOf(SignInReply("other@example.org", "guess")), "TOO_MANY_ATTEMPTS_TRY_LATER");
}

TEST_F(AccountsTest, RefreshGivesAWorkingTokenUntilTheRefreshTokenExpires) {
  const Login login = SignUp("r@example.org");
  // ID tokens live 3600 seconds, so one second more makes the first one useless while the refresh
  // token still works.
  AdvanceSeconds(3601);
  EXPECT_EQ(Db("GET", "devices/d", "", login.idToken).status, 401) << "the ID token expired";

  const Reply json =
      Send("POST", "/auth/v1/token?key=k",
           Json{{"grant_type", "refresh_token"}, {"refresh_token", login.refreshToken}}.dump());
  ASSERT_EQ(json.status, 200) << json.raw;
  // This endpoint names its fields in snake case, unlike the idToken, refreshToken and localId of
  // sign-up and sign-in.
  for (const char* key : {"id_token", "refresh_token", "expires_in", "user_id"})
    EXPECT_TRUE(json.body.contains(key));
  EXPECT_EQ(json.body["user_id"], login.uid);
  EXPECT_EQ(Db("GET", "devices/d", "", json.body["id_token"]).status, 200);

  // The same refresh token is used a second time, now in a form body: refreshing does not use it
  // up, and the endpoint reads both JSON and forms.
  const Reply form =
      Send("POST", "/auth/v1/token?key=k", "grant_type=refresh_token&refresh_token=" + login.refreshToken, "",
           "application/x-www-form-urlencoded");
  ASSERT_EQ(form.status, 200) << form.raw;
  EXPECT_EQ(Db("GET", "devices/d", "", form.body["id_token"]).status, 200);

  struct Case {
    std::string body;
    std::string code;
  };
  // A made-up token, a wrong grant type with a live token, no token, and an ID token in the
  // refresh token's place all get the same code.
  const Case cases[] = {
      {"grant_type=refresh_token&refresh_token=forged", "INVALID_REFRESH_TOKEN"},
      {"grant_type=password&refresh_token=" + login.refreshToken, "INVALID_REFRESH_TOKEN"},
      {"grant_type=refresh_token", "INVALID_REFRESH_TOKEN"},
      {"grant_type=refresh_token&refresh_token=" + login.idToken, "INVALID_REFRESH_TOKEN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/token?key=k", c.body, "", "application/x-www-form-urlencoded")),
              c.code)
        << c.body;
  }
  // 181 days are 15,638,400 seconds. A refresh token that has run out gets a code of its own,
  // apart from the one for tokens that were never issued.
  AdvanceSeconds(181LL * 24 * 3600);
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/token?key=k",
                        "grant_type=refresh_token&refresh_token=" + login.refreshToken, "",
                        "application/x-www-form-urlencoded")),
            "TOKEN_EXPIRED");
}

TEST_F(AccountsTest, SignOutRevokesTheRefreshTokenAndItsIdTokens) {
  const Login login = SignUp("out@example.org");
  const Login other = SignUp("stays@example.org");
  const Reply out = Send("POST", "/auth/v1/accounts:signOut?key=k", Json{{"idToken", login.idToken}}.dump());
  EXPECT_EQ(out.status, 200) << out.raw;
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/token?key=k",
                        "grant_type=refresh_token&refresh_token=" + login.refreshToken, "",
                        "application/x-www-form-urlencoded")),
            "INVALID_REFRESH_TOKEN");
  // The clock has not moved since sign-up, so this 401 comes from the revocation and not from
  // expiry.
  EXPECT_EQ(Db("GET", "devices/d", "", login.idToken).status, 401);
  EXPECT_EQ(Db("GET", "devices/d", "", other.idToken).status, 200) << "other sign-ins are untouched";
  // The ID token no longer counts as valid, so a second sign-out with it is an error rather than a
  // silent success.
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/accounts:signOut?key=k", Json{{"idToken", login.idToken}}.dump())),
            "INVALID_ID_TOKEN");
}

TEST_F(AccountsTest, DisablingAnAccountStopsItsLiveTokensAtOnce) {
  const Login login = SignUp("soon-off@example.org", "secret-pass");
  const Login other = SignUp("still-on@example.org", "secret-pass");
  // The object's name is one path segment, so its slashes have to be encoded here; the fixture's
  // client sends targets as they are given.
  const std::string object =
      "/storage/v0/b/orvel/o/" + cloudcommon::PercentEncodeSegment("sessions/" + login.uid + "/s.csv");
  const std::string upload =
      "/storage/v0/b/orvel/o?name=" + cloudcommon::PercentEncodeSegment("sessions/" + login.uid + "/s.csv");
  // Storage, push registration and a database read succeed first, so the refusals after disabling
  // cannot come from a missing right or a bad request.
  ASSERT_EQ(Send("POST", upload, "1,2", login.idToken, "text/csv").status, 200);
  const Reply registered = Send("POST", "/push/v1/register", "", login.idToken);
  ASSERT_EQ(registered.status, 200) << registered.raw;
  const std::string pushToken = registered.body.value("token", "");
  ASSERT_EQ(Db("GET", "devices/d", "", login.idToken).status, 200);

  // The flag is set in the store behind the running server, without a restart, so the server has
  // to notice it on the next request.
  ASSERT_TRUE(mStore->SetAccountDisabled(login.uid, true).ok);
  // Long before the ID token's hour is up, every service refuses it as an invalid token.
  EXPECT_EQ(Db("GET", "devices/d", "", login.idToken).status, 401);
  EXPECT_EQ(Db("PUT", "devices/d/x", "1", login.idToken).status, 401);
  EXPECT_EQ(Send("POST", upload, "3,4", login.idToken, "text/csv").status, 401);
  EXPECT_EQ(Send("GET", object, "", login.idToken).status, 401);
  EXPECT_EQ(Send("POST", "/push/v1/register", "", login.idToken).status, 401);
  // The stream is opened with the push token instead of the ID token, so that token must stop
  // working too.
  EXPECT_EQ(Send("GET", "/push/v1/stream?token=" + pushToken).status, 401);
  EXPECT_EQ(
      Send("POST", "/push/v1/send", Json{{"to", login.uid}, {"data", Json::object()}}.dump(), login.idToken)
          .status,
      401);
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/token?key=k",
                        "grant_type=refresh_token&refresh_token=" + login.refreshToken, "",
                        "application/x-www-form-urlencoded")),
            "USER_DISABLED");
  EXPECT_EQ(CodeOf(SignInReply("soon-off@example.org", "secret-pass")), "USER_DISABLED");
  EXPECT_EQ(CodeOf(SignInReply("soon-off@example.org", "wrong-pass")), "INVALID_LOGIN_CREDENTIALS")
      << "a wrong password does not learn that the account exists";
  EXPECT_EQ(Db("GET", "devices/d", "", other.idToken).status, 200) << "other accounts are untouched";
}

TEST_F(AccountsTest, DisabledAccountsApiKeysAndRehashing) {
  const Login login = SignUp("limits@example.org", "secret-pass");
  const auto before = mStore->FindAccountByEmail("limits@example.org");
  ASSERT_TRUE(before.ok() && *before.value);
  const std::string oldHash = (*before.value)->passwordHash;

  RestartWith([](ServerSettings& settings) {
    settings.hashLimits.opsLimit += 1;
    settings.apiKeys = {"app-key"};
  });
  // With apiKeys set, other keys are refused. SignInReply sends key=test and would fail here, so
  // these requests are written out.
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/accounts:signInWithPassword?key=other",
                        Json{{"email", "limits@example.org"}, {"password", "secret-pass"}}.dump())),
            "INVALID_API_KEY");
  EXPECT_EQ(Send("POST", "/auth/v1/accounts:signInWithPassword?key=app-key",
                 Json{{"email", "limits@example.org"}, {"password", "secret-pass"}}.dump())
                .status,
            200);
  const auto after = mStore->FindAccountByEmail("limits@example.org");
  const std::string newHash = (*after.value)->passwordHash;
  EXPECT_NE(newHash, oldHash) << "raised limits re-hash the password on sign-in";
  // mSettings already holds the raised limit, because RestartWith changes it in place; the hash
  // states its own limit after "t=".
  EXPECT_NE(newHash.find("t=" + std::to_string(mSettings.hashLimits.opsLimit)), std::string::npos) << newHash;

  ASSERT_TRUE(mStore->SetAccountDisabled(login.uid, true).ok);
  EXPECT_EQ(CodeOf(Send("POST", "/auth/v1/accounts:signInWithPassword?key=app-key",
                        Json{{"email", "limits@example.org"}, {"password", "secret-pass"}}.dump())),
            "USER_DISABLED");
}

}  // namespace
}  // namespace orvelcloud::testing
