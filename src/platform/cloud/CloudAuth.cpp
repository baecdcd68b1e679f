/*
 * Signs users in and up against the account server over HTTP and keeps the one current session in
 * memory: the user, the ID token, the refresh token and the expiry time. Sign-in and revocation
 * requests run on the app's pool threads, while a token refresh runs on its caller's thread and
 * blocks it. Session changes are announced to listeners on the app's event thread. The session and
 * its generation counter share one mutex, and each sign-in, sign-out or dropped session raises the
 * counter, so that a refresh begun under an earlier session cannot touch a later one.
 */
#include "platform/cloud/CloudAuth.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "platform/cloud/CloudApp.h"

namespace platform {
namespace {

// The server's account error code ("INVALID_LOGIN_CREDENTIALS"), from the first inner error.
std::string ErrorCode(const std::string& body) {
  // Parsing without exceptions turns a malformed body into a discarded value, which is not an
  // object, so an HTML error page simply yields an empty code.
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return {};
  auto error = json.find("error");
  if (error == json.end()) return {};
  if (error->is_string()) return error->get<std::string>();
  if (!error->is_object()) return {};
  auto errors = error->find("errors");
  // The inner error wins over the outer message:
  // {"error":{"message":"A","errors":[{"message":"B"}]}} gives "B", and "A" is used only when the
  // first inner entry has no string message.
  if (errors != error->end() && errors->is_array() && !errors->empty() && (*errors)[0].is_object() &&
      (*errors)[0].contains("message") && (*errors)[0]["message"].is_string()) {
    return (*errors)[0]["message"].get<std::string>();
  }
  auto message = error->find("message");
  return message != error->end() && message->is_string() ? message->get<std::string>() : "";
}

// Accepts a lifetime as a JSON number or as text, so 3600 and "3600" both give 3600.0. An absent
// value arrives here as null and takes the fallback, as does text that std::stod rejects by
// throwing.
double Seconds(const nlohmann::json& value, double fallback) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      return std::stod(value.get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// A missing key and a value that is not a string both come back empty, so callers need only one
// test for "not usable".
std::string Text(const nlohmann::json& json, const char* key) {
  auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The error an account answer stands for: the network message when the server was not reached.
CloudError AuthFailure(const HttpResponse& response) {
  if (!response.reached()) {
    return CloudError::Make(CloudErrorKind::NETWORK, kNetworkErrorMessage, "NETWORK_ERROR");
  }
  const std::string code = ErrorCode(response.body);
  // A 5xx answer counts as a server failure only when it carries no code; a 503 with a code is
  // still reported as an account error with that code's message.
  if (response.status >= 500 && code.empty()) {
    return CloudError::Make(CloudErrorKind::SERVER, "An internal error has occurred.", "INTERNAL_ERROR");
  }
  return CloudError::Make(CloudErrorKind::AUTH, AuthErrorMessage(code), code);
}

// Answers that end the session for good (as opposed to a server that is busy or throttling).
bool EndsSession(const HttpResponse& response, const std::string& code) {
  // Being offline must not sign anyone out, so an unreached server never ends the session. A 401
  // or 403 does so whatever its code, while other statuses need one of the codes below.
  if (!response.reached()) return false;
  if (response.status == 401 || response.status == 403) return true;
  return code == "INVALID_REFRESH_TOKEN" || code == "TOKEN_EXPIRED" || code == "USER_DISABLED" ||
         code == "USER_NOT_FOUND" || code == "INVALID_GRANT_TYPE";
}

}  // namespace

CloudAuth::CloudAuth(CloudApp& app) : mApp(app) {}

void CloudAuth::SignInWithEmailAndPasswordAsync(const std::string& email, const std::string& password,
                                                AuthCallback callback) {
  Authenticate("/accounts:signInWithPassword", email, password, std::move(callback));
}

void CloudAuth::CreateUserWithEmailAndPasswordAsync(const std::string& email, const std::string& password,
                                                    AuthCallback callback) {
  Authenticate("/accounts:signUp", email, password, std::move(callback));
}

void CloudAuth::Authenticate(const std::string& endpoint, const std::string& email,
                             const std::string& password, AuthCallback callback) {
  mApp.PostWork([this, endpoint, email, password, callback = std::move(callback)] {
    HttpRequest request;
    request.method = "POST";
    request.url = mApp.config().authUrl + endpoint + mApp.KeyQuery();
    request.contentType = "application/json";
    request.body =
        nlohmann::json{{"email", email}, {"password", password}, {"returnSecureToken", true}}.dump();
    const HttpResponse response = mApp.http().Send(request);
    if (response.reached()) mApp.Writes().NotifyReachable();
    const nlohmann::json json =
        response.ok() ? nlohmann::json::parse(response.body, nullptr, false) : nlohmann::json();
    // The order of the tests matters: the fields are looked up only once the body is known to be
    // an object. An answer without a user id or ID token is treated as a failure even when its
    // status is a success.
    if (!response.ok() || !json.is_object() || Text(json, "localId").empty() ||
        Text(json, "idToken").empty()) {
      CloudError error = response.ok() ? CloudError::Make(CloudErrorKind::SERVER,
                                                          "An internal error has occurred.", "INTERNAL_ERROR")
                                       : AuthFailure(response);
      if (callback) callback(error, std::nullopt);
      return;
    }
    Session session;
    session.user.uid = Text(json, "localId");
    // The address the caller typed stands in when the answer leaves it out.
    session.user.email = Text(json, "email").empty() ? email : Text(json, "email");
    session.idToken = Text(json, "idToken");
    session.refreshToken = Text(json, "refreshToken");
    // Stored as a moment on the app's clock, not as a duration: an answer handled at 1000 with
    // "3600" expires at 4600. An hour is assumed when no lifetime can be read.
    session.expiresAt = mApp.NowSeconds() + Seconds(json.value("expiresIn", nlohmann::json()), 3600);
    {
      std::lock_guard lock(mMutex);
      mSession = session;
      ++mGeneration;
    }
    // This only queues the announcement, so the callback below, on the pool thread, may run before
    // or after the listeners.
    Publish(session.user);
    if (callback) callback(CloudError::Ok(), session.user);
  });
}

void CloudAuth::SignOut() {
  std::optional<Session> old;
  {
    std::lock_guard lock(mMutex);
    // Signing out twice is harmless: without a session nothing is announced or sent.
    if (!mSession) return;
    old = std::move(mSession);
    // Moving from an optional leaves it engaged with emptied contents, so without the reset the
    // account would still look signed in.
    mSession.reset();
    ++mGeneration;
  }
  Publish(std::nullopt);
  // Revoke the refresh token on the server; the device has forgotten it already.
  mApp.PostWork([this, idToken = old->idToken, refreshToken = old->refreshToken] {
    HttpRequest request;
    request.method = "POST";
    request.url = mApp.config().authUrl + "/accounts:signOut" + mApp.KeyQuery();
    request.contentType = "application/json";
    request.headers.emplace_back("Authorization", "Bearer " + idToken);
    request.body = nlohmann::json{{"idToken", idToken}, {"refreshToken", refreshToken}}.dump();
    const HttpResponse response = mApp.http().Send(request);
    // A failed revocation is only logged, since the local sign-out is already complete.
    if (!response.ok()) {
      engine::Log::Warning(
          "Cloud client " + mApp.name() + ": the session could not be revoked on the server (" +
          (response.reached() ? "HTTP " + std::to_string(response.status) : ToString(response.error)) + ")");
    }
  });
}

std::optional<CloudUser> CloudAuth::CurrentUser() const {
  std::lock_guard lock(mMutex);
  if (!mSession) return std::nullopt;
  return mSession->user;
}

std::string CloudAuth::CurrentUid() const {
  std::lock_guard lock(mMutex);
  return mSession ? mSession->user.uid : std::string();
}

int CloudAuth::AddStateChangedListener(StateListener listener) {
  std::lock_guard lock(mListenersMutex);
  const int id = mNextListenerId++;
  mListeners[id] = std::move(listener);
  return id;
}

void CloudAuth::RemoveStateChangedListener(int id) {
  std::lock_guard lock(mListenersMutex);
  mListeners.erase(id);
}

void CloudAuth::Publish(std::optional<CloudUser> user) {
  mApp.PostEvent([this, user = std::move(user)] {
    std::map<int, StateListener> listeners;
    {
      std::lock_guard lock(mListenersMutex);
      // Listeners are called from a copy, outside the lock, so that one may add or remove
      // listeners without deadlocking. One removed after the copy was taken still gets this call.
      listeners = mListeners;
    }
    for (auto& [id, listener] : listeners) {
      if (listener) listener(user);
    }
  });
}

void CloudAuth::DropSession(uint64_t generation, const std::string& why) {
  {
    std::lock_guard lock(mMutex);
    // If the account changed since the caller noted its generation, the refusal concerns an older
    // session and the current one stays.
    if (generation != mGeneration || !mSession) return;
    mSession.reset();
    ++mGeneration;
  }
  engine::Log::Warning("Cloud client " + mApp.name() + ": signed out, " + why);
  Publish(std::nullopt);
}

CloudError CloudAuth::FreshIdToken(const std::string& uid, std::string& token, bool forceRefresh) {
  // Held across the network exchange, so refreshes happen one at a time; a caller that waited here
  // without forcing then usually finds the new token below and sends nothing. The session mutex is
  // released meanwhile, which keeps CurrentUser and the other readers from blocking on the server.
  std::lock_guard refreshLock(mRefreshMutex);
  std::string refreshToken;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mMutex);
    // The caller names the account it works for, so work left over from one user never receives
    // another user's token.
    if (!mSession || mSession->user.uid != uid || uid.empty()) {
      return CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in.");
    }
    // The remaining lifetime must exceed the margin: with a margin of 300 and expiry at 4600, the
    // stored token serves at 4299 but is refreshed at 4300.
    if (!forceRefresh && mSession->expiresAt - mApp.NowSeconds() > mApp.config().tokenRefreshMarginSeconds) {
      token = mSession->idToken;
      return CloudError::Ok();
    }
    refreshToken = mSession->refreshToken;
    generation = mGeneration;
  }

  HttpRequest request;
  request.method = "POST";
  request.url = mApp.config().tokenUrl + "/token" + mApp.KeyQuery();
  request.contentType = "application/json";
  request.body = nlohmann::json{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}.dump();
  const HttpResponse response = mApp.http().Send(request);
  // Even an error status proves that the server can be reached, so the write queue is told before
  // the answer is judged.
  if (response.reached()) mApp.Writes().NotifyReachable();
  const nlohmann::json json =
      response.ok() ? nlohmann::json::parse(response.body, nullptr, false) : nlohmann::json();
  if (!response.ok() || !json.is_object() || Text(json, "id_token").empty()) {
    CloudError error = AuthFailure(response);
    if (EndsSession(response, error.code)) {
      // The server no longer accepts this session: the account is signed out.
      DropSession(generation, error.message);
    }
    return error;
  }
  std::lock_guard lock(mMutex);
  // The lock was free during the request, so the user may have signed out or in again; the new
  // tokens then belong to a session that is gone and are discarded.
  if (generation != mGeneration || !mSession) {
    return CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in.");
  }
  mSession->idToken = Text(json, "id_token");
  // When the answer brings no new refresh token, the old one stays in use.
  if (!Text(json, "refresh_token").empty()) mSession->refreshToken = Text(json, "refresh_token");
  mSession->expiresAt = mApp.NowSeconds() + Seconds(json.value("expires_in", nlohmann::json()), 3600);
  token = mSession->idToken;
  return CloudError::Ok();
}

// Hands out the stored token without checking its expiry or refreshing it; FreshIdToken does both.
std::string CloudAuth::IdTokenForRequests() const {
  std::lock_guard lock(mMutex);
  return mSession ? mSession->idToken : std::string();
}

double CloudAuth::IdTokenExpiresAt() const {
  std::lock_guard lock(mMutex);
  return mSession ? mSession->expiresAt : 0.0;
}

}  // namespace platform
