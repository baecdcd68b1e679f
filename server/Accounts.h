#pragma once
// E-mail and password accounts: sign-up, sign-in with throttling, token refresh, sign-out, and
// turning a presented token into a Caller. Tokens are random and kept in the store only as
// hashes. Any request thread; all state is in the store.

#include "AdminToken.h"
#include "Caller.h"
#include "Clock.h"
#include "PasswordHasher.h"
#include "ServerSettings.h"
#include "Store.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace orvelcloud {

struct AuthReply {
  int status = 200;
  Json body;

  // The error answer of the accounts routes: 400 with the code as message.
  static AuthReply Error(const std::string& code);
};

class Accounts {
 public:
  Accounts(Store& store, PasswordHasher& hasher, AdminToken& admin, const ServerSettings& settings,
           Clock clock);

  // Sign-ups are counted per client address (ServerSettings::signUpsPerHour).
  AuthReply SignUp(const Json& body, const std::string& clientAddress);
  AuthReply SignIn(const Json& body, const std::string& clientAddress);
  AuthReply Refresh(const std::string& grantType, const std::string& refreshToken);
  AuthReply SignOut(const std::string& idToken);
  // The failure count of an e-mail's account as a whole: clearing it (the administrator's
  // `admin unlock`) lifts the account-wide lock; what each address may still try is left.
  static std::string AccountFailureScope(const std::string& email);

  // The caller behind a token: ADMIN for the administrator token, USER for a live ID token,
  // INVALID for any other non-empty token, ANONYMOUS for none.
  // A disabled account's tokens count as INVALID.
  Caller Resolve(const std::string& token);

  // A new push device token for the sign-in behind a live ID token: it ends with that sign-in
  // (sign-out, the refresh token's expiry) and stops working while the account is disabled.
  // Nothing when the ID token is not live; a failure only when the store fails.
  Result<std::optional<std::string>> IssuePushToken(const std::string& idToken);
  // The account of a push device token that is live now; nothing when it is not.
  Result<std::optional<std::string>> PushTokenAccount(const std::string& token);

  // Creates an account and answers its uid, or an error code (EMAIL_EXISTS, INVALID_EMAIL,
  // WEAK_PASSWORD ...) in `code`.
  std::optional<std::string> Create(const std::string& email, const std::string& password, std::string& code);

  static bool IsValidEmail(const std::string& email);

 private:
  AuthReply IssueTokens(const Account& account, const char* kind);

  Store& mStore;
  PasswordHasher& mHasher;
  AdminToken& mAdmin;
  const ServerSettings& mSettings;
  Clock mClock;
  std::string mDummyHash;  // verified against for unknown e-mails, so both take as long
  std::atomic<uint64_t> mFailuresSincePrune{0};
  std::array<std::mutex, 64> mAccountLocks;  // sign-ins of one e-mail run one at a time
};

}  // namespace orvelcloud
