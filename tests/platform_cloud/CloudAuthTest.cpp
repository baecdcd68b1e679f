/*
 * Drives account creation, sign-in, sign-out and token renewal against a test server, with a clock
 * the tests move by hand. The second argument of Run chooses between creating an account (true)
 * and signing in to an existing one (false), and either success leaves that user current. State
 * changes reach a listener and are collected in an inbox, which is waited on before its entries
 * are read.
 */
#include "platform/cloud/CloudAuth.h"

#include "CloudTestSupport.h"

namespace platform {
namespace {

using CloudAuthTest = CloudClientTest;

TEST_F(CloudAuthTest, SignUpSignInAndStateEvents) {
  auto app = App();
  orveltest::Inbox<std::optional<CloudUser>> events;
  app->Auth().AddStateChangedListener([&events](std::optional<CloudUser> user) { events.Put(user); });

  const AuthOutcome created = Run(app->Auth(), true, "ann@example.org", "secret-pass");
  ASSERT_TRUE(created.error.ok()) << created.error.message;
  ASSERT_TRUE(created.user);
  EXPECT_FALSE(created.user->uid.empty());
  EXPECT_EQ(created.user->email, "ann@example.org");
  // Creating the account also signs it in, so the first event already carries a user.
  ASSERT_TRUE(events.Wait(1));
  EXPECT_EQ(events[0]->uid, created.user->uid);
  EXPECT_EQ(app->Auth().CurrentUid(), created.user->uid);

  app->Auth().SignOut();
  EXPECT_FALSE(app->Auth().CurrentUser());
  ASSERT_TRUE(events.Wait(2));
  // Signing out is reported as an empty optional, not as a missing event.
  EXPECT_FALSE(events[1]);

  const AuthOutcome signedIn = Run(app->Auth(), false, "ann@example.org", "secret-pass");
  ASSERT_TRUE(signedIn.error.ok()) << signedIn.error.message;
  EXPECT_EQ(signedIn.user->uid, created.user->uid);
  ASSERT_TRUE(events.Wait(3));
  EXPECT_EQ(events[2]->uid, created.user->uid);
}

TEST_F(CloudAuthTest, FailuresCarryTheClientsMessages) {
  auto app = App();
  ASSERT_TRUE(Run(app->Auth(), true, "bob@example.org", "secret-pass").error.ok());
  // Signed out here so that the final check can tell that no failed attempt left a user current.
  app->Auth().SignOut();

  struct Case {
    bool create;
    const char* email;
    const char* password;
    const char* code;
    const char* message;
  };
  // A wrong password and an unknown address must give the same code and text, so the answer does
  // not show whether an account exists.
  const Case cases[] = {
      {false, "bob@example.org", "wrong-pass", "INVALID_LOGIN_CREDENTIALS",
       "The supplied auth credential is incorrect, malformed or has expired."},
      {false, "nobody@example.org", "secret-pass", "INVALID_LOGIN_CREDENTIALS",
       "The supplied auth credential is incorrect, malformed or has expired."},
      {true, "bob@example.org", "secret-pass", "EMAIL_EXISTS",
       "The email address is already in use by another account."},
      {true, "not an email", "secret-pass", "INVALID_EMAIL", "The email address is badly formatted."},
  };
  for (const Case& c : cases) {
    const AuthOutcome outcome = Run(app->Auth(), c.create, c.email, c.password);
    EXPECT_EQ(outcome.error.kind, CloudErrorKind::AUTH) << c.email;
    EXPECT_EQ(outcome.error.code, c.code) << c.email;
    EXPECT_EQ(outcome.error.message, c.message) << c.email;
    EXPECT_FALSE(outcome.user);
  }
  const AuthOutcome weak = Run(app->Auth(), true, "carl@example.org", "123");
  EXPECT_EQ(weak.error.message, "The password must be 6 characters long or more.");
  EXPECT_FALSE(app->Auth().CurrentUser());
}

TEST_F(CloudAuthTest, NoServerIsANetworkError) {
  auto app = App();
  // Stopped after the app is set up, so that the sign-in itself meets the missing server.
  server.Stop();
  const AuthOutcome outcome = Run(app->Auth(), false, "ann@example.org", "secret-pass");
  EXPECT_EQ(outcome.error.kind, CloudErrorKind::NETWORK);
  EXPECT_EQ(outcome.error.message, kNetworkErrorMessage);
}

TEST_F(CloudAuthTest, IdTokensAreRefreshedBeforeTheyExpire) {
  auto app = App();
  const AuthOutcome created = Run(app->Auth(), true, "dora@example.org", "secret-pass");
  ASSERT_TRUE(created.error.ok());
  const std::string uid = created.user->uid;
  ASSERT_TRUE(Write([&](auto done) {
                app->RootReference().Child("users/" + uid + "/firstName").SetValueAsync("Dora", done);
              }).ok());
  const std::string first = app->Auth().IdTokenForRequests();

  clock->Advance(3000.0);  // still well before the margin: same token
  std::string token;
  ASSERT_TRUE(app->Auth().FreshIdToken(uid, token).ok());
  EXPECT_EQ(token, first);

  // 3000 + 400 = 3400 s after the sign-up is past 3600 - 300 = 3300, so the next request has to
  // fetch a new token before it reads.
  clock->Advance(400.0);  // within five minutes of the hour
  auto [error, snapshot] = Read(app->RootReference().Child("users/" + uid + "/firstName"));
  ASSERT_TRUE(error.ok()) << error.message;
  EXPECT_EQ(snapshot.Value(), "Dora");
  EXPECT_NE(app->Auth().IdTokenForRequests(), first);
  // The old token would have about 200 s left here; more than 3000 shows that the expiry moved
  // along with the token.
  EXPECT_GT(app->Auth().IdTokenExpiresAt(), clock->NowSeconds() + 3000.0);
}

TEST_F(CloudAuthTest, InstancesKeepTheirOwnAccounts) {
  auto primary = App();
  auto secondary = App("secondary");
  ASSERT_TRUE(Run(primary->Auth(), true, "erin@example.org", "secret-pass").error.ok());
  ASSERT_TRUE(Run(secondary->Auth(), true, "fred@example.org", "secret-pass").error.ok());
  EXPECT_EQ(primary->Auth().CurrentUser()->email, "erin@example.org");
  EXPECT_EQ(secondary->Auth().CurrentUser()->email, "fred@example.org");
  secondary->Auth().SignOut();
  EXPECT_TRUE(primary->Auth().CurrentUser());
  EXPECT_EQ(CloudApp::Find("secondary"), secondary);
  // Asking again gives the same instance, compared by pointer, not a second one with equal
  // settings.
  EXPECT_EQ(App(), primary);
}

}  // namespace
}  // namespace platform
