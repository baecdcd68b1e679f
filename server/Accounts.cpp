#include "Accounts.h"

#include "Secrets.h"
#include "cloudcommon/AsciiText.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace orvelcloud {

namespace {

// The window in which failed sign-ins count, in the clock's milliseconds: an attempt at 10:30 is
// judged by the failures since 9:30. Pruning uses the same span, so it drops only failures that no
// longer count.
constexpr int64_t kHourMs = 3600 * 1000;

using cloudcommon::AsciiLower;

// A body that is no object, a missing key and a value of another type all give an empty string.
// Callers therefore need only their checks for empty or invalid text, and no JSON exception
// escapes.
std::string StringField(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

size_t CodePoints(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

}  // namespace

AuthReply AuthReply::Error(const std::string& code) {
  AuthReply reply;
  reply.status = 400;
  reply.body = {{"error",
                 {{"code", 400},
                  {"message", code},
                  {"errors", Json::array({{{"message", code}, {"reason", "invalid"}}})}}}};
  return reply;
}

Accounts::Accounts(Store& store, PasswordHasher& hasher, AdminToken& admin, const ServerSettings& settings,
                   Clock clock)
    : mStore(store), mHasher(hasher), mAdmin(admin), mSettings(settings), mClock(std::move(clock)) {
  mDummyHash = mHasher.Hash(RandomToken(16)).value_or("");
}

bool Accounts::IsValidEmail(const std::string& email) {
  if (email.size() < 3 || email.size() > 254) return false;
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size()) return false;
  if (email.find('@', at + 1) != std::string::npos) return false;
  for (char ch : email) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == ',' || c == ';' ||
        c >= 0x80) {
      return false;
    }
  }
  const std::string domain = email.substr(at + 1);
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string::npos;
}

std::optional<std::string> Accounts::Create(const std::string& emailText, const std::string& password,
                                            std::string& code) {
  const std::string email = AsciiLower(emailText);
  if (!IsValidEmail(email)) {
    code = "INVALID_EMAIL";
    return std::nullopt;
  }
  if (password.empty()) {
    code = "MISSING_PASSWORD";
    return std::nullopt;
  }
  if (CodePoints(password) < 6) {
    code = "WEAK_PASSWORD : Password should be at least 6 characters";
    return std::nullopt;
  }
  auto existing = mStore.FindAccountByEmail(email);
  if (!existing.ok()) {
    spdlog::error("account lookup failed: {}", existing.error);
    code = "INTERNAL_ERROR";
    return std::nullopt;
  }
  if (*existing.value) {
    code = "EMAIL_EXISTS";
    return std::nullopt;
  }
  auto hash = mHasher.Hash(password);
  if (!hash) {
    spdlog::error("password hashing failed (memory limit too high?)");
    code = "INTERNAL_ERROR";
    return std::nullopt;
  }
  Account account{RandomUid(), email, *hash, false, mClock()};
  auto created = mStore.CreateAccount(account);
  if (!created.ok()) {
    spdlog::error("creating an account failed: {}", created.error);
    code = "INTERNAL_ERROR";
    return std::nullopt;
  }
  if (!*created.value) {
    code = "EMAIL_EXISTS";  // taken between the lookup and the insert
    return std::nullopt;
  }
  return account.uid;
}

AuthReply Accounts::IssueTokens(const Account& account, const char* kind) {
  const int64_t now = mClock();
  const std::string refreshToken = RandomToken();
  const std::string idToken = RandomToken();
  // The family is the refresh token's hash, which is also the key the token is stored under.
  // Refresh can thus work out the family from the token it is given, and IssuePushToken can find
  // the sign-in's record from the family alone.
  const std::string family = HashToken(refreshToken);
  Status s = mStore.PutToken(TokenKind::REFRESH, family,
                             {account.uid, now + mSettings.refreshTokenSeconds * 1000, family});
  if (s.ok) {
    // Lifetimes are set in seconds while the clock gives milliseconds: 3600 seconds end at now +
    // 3600000.
    s = mStore.PutToken(TokenKind::ID, HashToken(idToken),
                        {account.uid, now + mSettings.idTokenSeconds * 1000, family});
  }
  if (!s.ok) {
    spdlog::error("storing tokens failed: {}", s.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  // The reply is the only place the plain tokens go, so a client that loses them has to sign in
  // again. The lifetime is sent as a string of seconds, not as a number.
  AuthReply reply;
  reply.body = {{"kind", kind},
                {"localId", account.uid},
                {"email", account.email},
                {"displayName", ""},
                {"idToken", idToken},
                {"refreshToken", refreshToken},
                {"expiresIn", std::to_string(mSettings.idTokenSeconds)},
                {"registered", true}};
  return reply;
}

AuthReply Accounts::SignUp(const Json& body, const std::string& clientAddress) {
  // Each sign-up counts for good (within the hour): a client cannot flood the store with
  // accounts and the password hashing with work.
  const int64_t now = mClock();
  auto reserved =
      mStore.ReserveAttempt({{"signup:" + clientAddress, mSettings.signUpsPerHour}}, now - kHourMs, now);
  if (!reserved.ok()) {
    spdlog::error("reading sign-up counts failed: {}", reserved.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  if (!*reserved.value) return AuthReply::Error("TOO_MANY_ATTEMPTS_TRY_LATER");
  std::string code;
  const auto uid = Create(StringField(body, "email"), StringField(body, "password"), code);
  if (!uid) return AuthReply::Error(code);
  auto account = mStore.FindAccountById(*uid);
  if (!account.ok() || !*account.value) return AuthReply::Error("INTERNAL_ERROR");
  return IssueTokens(**account.value, "identitytoolkit#SignupNewUserResponse");
}

AuthReply Accounts::SignIn(const Json& body, const std::string& clientAddress) {
  const std::string email = AsciiLower(StringField(body, "email"));
  const std::string password = StringField(body, "password");
  if (!IsValidEmail(email)) return AuthReply::Error("INVALID_EMAIL");
  if (password.empty()) return AuthReply::Error("MISSING_PASSWORD");

  // Attempts on one account take turns in this process; across processes the store's
  // reservation below keeps the count.
  std::lock_guard accountTurn(mAccountLocks[std::hash<std::string>{}(email) % mAccountLocks.size()]);
  const int64_t now = mClock();
  const std::string accountScope = AccountFailureScope(email);
  const std::string addressScope = "address:" + clientAddress;
  const std::string pairScope = "pair:" + clientAddress + " " + email;
  // Every attempt counts as a failure from the start, in the same step as the count, so that
  // concurrent guesses through several processes cannot all pass the count before any of
  // them is recorded. A right password takes its failure back.
  // Failures from one address on one account stop that address only; the account-wide limit
  // lies far above it, so locking the owner out takes many addresses (and `admin unlock`
  // lifts it). Either way no account takes more failed guesses an hour than that limit.
  auto reserved = mStore.ReserveAttempt({{pairScope, mSettings.pairFailuresPerHour},
                                         {accountScope, mSettings.accountFailuresPerHour},
                                         {addressScope, mSettings.addressFailuresPerHour}},
                                        now - kHourMs, now);
  if (!reserved.ok()) {
    spdlog::error("reading sign-in failures failed: {}", reserved.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  if (!*reserved.value) return AuthReply::Error("TOO_MANY_ATTEMPTS_TRY_LATER");

  auto found = mStore.FindAccountByEmail(email);
  if (!found.ok()) {
    spdlog::error("account lookup failed: {}", found.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  const std::optional<Account>& account = *found.value;
  // An unknown e-mail costs one verification too, so timing does not tell accounts apart.
  const bool passwordOk = account ? mHasher.Verify(account->passwordHash, password)
                                  : (mHasher.Verify(mDummyHash, password), false);
  if (!passwordOk) {
    // Old failures no longer count; dropping them now and then keeps the table small.
    if (mFailuresSincePrune.fetch_add(1) % 64 == 63) mStore.PruneFailures(now - kHourMs);
    return AuthReply::Error("INVALID_LOGIN_CREDENTIALS");
  }
  if (Status s = mStore.ReleaseAttempt({pairScope, accountScope, addressScope}, now); !s.ok) {
    spdlog::error("taking back a sign-in attempt failed: {}", s.error);
  }
  if (account->disabled) return AuthReply::Error("USER_DISABLED");
  // The owner's success forgives the failures from the owner's address only: clearing the
  // account's would let guessing from elsewhere go past the hourly limit.
  mStore.ClearFailures(pairScope);
  if (mHasher.NeedsRehash(account->passwordHash)) {
    if (auto rehashed = mHasher.Hash(password)) {
      if (Status s = mStore.UpdatePasswordHash(account->uid, *rehashed); !s.ok) {
        spdlog::error("storing a re-hashed password failed: {}", s.error);
      }
    }
  }
  return IssueTokens(*account, "identitytoolkit#VerifyPasswordResponse");
}

std::string Accounts::AccountFailureScope(const std::string& email) { return "account:" + AsciiLower(email); }

AuthReply Accounts::Refresh(const std::string& grantType, const std::string& refreshToken) {
  if (grantType != "refresh_token" || refreshToken.empty()) return AuthReply::Error("INVALID_REFRESH_TOKEN");
  const std::string family = HashToken(refreshToken);
  auto found = mStore.FindToken(TokenKind::REFRESH, family);
  if (!found.ok()) {
    spdlog::error("token lookup failed: {}", found.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  if (!*found.value) return AuthReply::Error("INVALID_REFRESH_TOKEN");
  const TokenRecord& record = **found.value;
  const int64_t now = mClock();
  if (record.expiresMs <= now) return AuthReply::Error("TOKEN_EXPIRED");
  if (record.accountDisabled) return AuthReply::Error("USER_DISABLED");

  const std::string idToken = RandomToken();
  // Stored only while the sign-in is still live: a sign-out since the look-up above wins.
  auto stored = mStore.PutTokenOfFamily(TokenKind::ID, HashToken(idToken),
                                        {record.uid, now + mSettings.idTokenSeconds * 1000, family});
  if (!stored.ok()) {
    spdlog::error("storing a token failed: {}", stored.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  if (!*stored.value) return AuthReply::Error("INVALID_REFRESH_TOKEN");
  mStore.DeleteExpiredTokens(now);
  AuthReply reply;
  const std::string expires = std::to_string(mSettings.idTokenSeconds);
  reply.body = {{"access_token", idToken},       {"expires_in", expires}, {"token_type", "Bearer"},
                {"refresh_token", refreshToken}, {"id_token", idToken},   {"user_id", record.uid},
                {"project_id", "orvel"}};
  return reply;
}

// Needs an ID token that has not expired, and reaches the rest of the sign-in through its family.
// Other sign-ins of the same account have families of their own and stay.
AuthReply Accounts::SignOut(const std::string& idToken) {
  if (idToken.empty()) return AuthReply::Error("INVALID_ID_TOKEN");
  auto found = mStore.FindToken(TokenKind::ID, HashToken(idToken));
  if (!found.ok()) return AuthReply::Error("INTERNAL_ERROR");
  if (!*found.value) return AuthReply::Error("INVALID_ID_TOKEN");
  if ((*found.value)->expiresMs <= mClock()) return AuthReply::Error("TOKEN_EXPIRED");
  if (Status s = mStore.DeleteTokenFamily((*found.value)->family); !s.ok) {
    spdlog::error("revoking tokens failed: {}", s.error);
    return AuthReply::Error("INTERNAL_ERROR");
  }
  AuthReply reply;
  reply.body = Json::object();
  return reply;
}

// The administrator token is tried first, so it works even when the store does not. Only ID tokens
// are looked up after that: a refresh or push token presented here is invalid, and so is any token
// while the store fails.
Caller Accounts::Resolve(const std::string& token) {
  if (token.empty()) return Caller::Anonymous();
  if (mAdmin.Matches(token)) return Caller::Admin();
  auto found = mStore.FindToken(TokenKind::ID, HashToken(token));
  if (!found.ok()) {
    spdlog::error("token lookup failed: {}", found.error);
    return Caller::Invalid();
  }
  const std::optional<TokenRecord>& record = *found.value;
  // A disabled account's tokens stop working at once, not when they expire.
  if (!record || record->expiresMs <= mClock() || record->accountDisabled) return Caller::Invalid();
  return Caller::User(record->uid);
}

Result<std::optional<std::string>> Accounts::IssuePushToken(const std::string& idToken) {
  using R = Result<std::optional<std::string>>;
  if (idToken.empty()) return R::Of(std::nullopt);
  auto id = mStore.FindToken(TokenKind::ID, HashToken(idToken));
  if (!id.ok()) return R::Fail(id.error);
  const int64_t now = mClock();
  if (!*id.value || (*id.value)->expiresMs <= now || (*id.value)->accountDisabled) return R::Of(std::nullopt);
  const TokenRecord& session = **id.value;
  // The ID token's record holds only its own expiry, so the refresh token's record is fetched for
  // the end of the sign-in.
  auto signIn = mStore.FindToken(TokenKind::REFRESH, session.family);
  if (!signIn.ok()) return R::Fail(signIn.error);
  if (!*signIn.value) return R::Of(std::nullopt);
  const std::string token = RandomToken();
  // It lives as long as the sign-in: a sign-out removes it with the family, and it expires
  // with the refresh token.
  auto stored = mStore.PutTokenOfFamily(TokenKind::PUSH, HashToken(token),
                                        {session.uid, (*signIn.value)->expiresMs, session.family});
  if (!stored.ok()) return R::Fail(stored.error);
  // Nothing was stored because the sign-in ended after the look-ups above, so the answer is the
  // same as for a dead ID token.
  if (!*stored.value) return R::Of(std::nullopt);
  return R::Of(token);
}

// A store error is a failure and a dead token is an empty success, so a caller can tell an outage
// from a registration that has ended.
Result<std::optional<std::string>> Accounts::PushTokenAccount(const std::string& token) {
  using R = Result<std::optional<std::string>>;
  if (token.empty()) return R::Of(std::nullopt);
  auto found = mStore.FindToken(TokenKind::PUSH, HashToken(token));
  if (!found.ok()) return R::Fail(found.error);
  const std::optional<TokenRecord>& record = *found.value;
  // A token without a sign-in comes from before registrations were bound to one: refused, so
  // the device registers again.
  if (!record || record->family.empty() || record->expiresMs <= mClock() || record->accountDisabled) {
    return R::Of(std::nullopt);
  }
  return R::Of(record->uid);
}

}  // namespace orvelcloud
