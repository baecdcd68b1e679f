#include "platform/cloud/DatabaseReference.h"

#include <chrono>

#include "cloudcommon/PushKey.h"
#include "engine/Log.h"
#include "platform/cloud/AnswerParser.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/DatabaseAnswer.h"

namespace platform {
namespace {

// One generator serves the whole process, so references of different app instances draw from the
// same sequence.
cloudcommon::PushKeyGenerator& PushKeys() {
  static cloudcommon::PushKeyGenerator generator;
  return generator;
}

int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives the "a/b/c" form that the write queue stores and later splits into keys again; no keys
// give "".
std::string Join(const std::vector<std::string>& keys) {
  std::string path;
  for (const std::string& key : keys) path += (path.empty() ? "" : "/") + key;
  return path;
}

}  // namespace

DatabaseReference::DatabaseReference(std::shared_ptr<CloudApp> app, std::vector<std::string> keys,
                                     std::string invalidReason)
    : mApp(std::move(app)), mKeys(std::move(keys)), mInvalidReason(std::move(invalidReason)) {}

// The parent's keys go into the split, so the depth limit covers the full path. An invalid parent
// passes its reason on unchanged, and the new path isn't looked at.
DatabaseReference DatabaseReference::Child(std::string_view path) const {
  std::vector<std::string> keys = mKeys;
  std::string why = mInvalidReason;
  if (why.empty()) SplitDatabasePath(std::string(path), keys, why);
  return DatabaseReference(mApp, std::move(keys), std::move(why));
}

DatabaseReference DatabaseReference::Push() const {
  std::vector<std::string> keys = mKeys;
  keys.push_back(PushKeys().Next(NowMilliseconds()));
  return DatabaseReference(mApp, std::move(keys), mInvalidReason);
}

std::string DatabaseReference::Key() const { return mKeys.empty() ? "" : mKeys.back(); }

std::string DatabaseReference::Path() const { return Join(mKeys); }

void DatabaseReference::Fail(const CloudError& error, std::function<void(const CloudError&)> callback) const {
  if (mApp == nullptr) return;
  mApp->PostWork([error, callback = std::move(callback)] {
    if (callback) callback(error);
  });
}

void DatabaseReference::GetValueAsync(ReadCallback callback) const {
  if (mApp == nullptr) return;
  if (!mInvalidReason.empty()) {
    Fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, mInvalidReason),
         [callback](const CloudError& error) {
           if (callback) callback(error, DataSnapshot());
         });
    return;
  }
  // The job holds its own copies of the app pointer and the keys, because this reference may be
  // gone by the time it runs.
  std::shared_ptr<CloudApp> app = mApp;
  mApp->PostWork([app, keys = mKeys, callback = std::move(callback)] {
    const std::string key = keys.empty() ? "" : keys.back();
    const std::string uid = app->Auth().CurrentUid();
    std::string token;
    // With nobody signed in the token stays empty and the request goes out without one. If the
    // token can't be had for lack of a network, the read ends here.
    if (!uid.empty()) {
      CloudError tokenError = app->Auth().FreshIdToken(uid, token);
      if (tokenError.kind == CloudErrorKind::NETWORK) {
        if (callback) callback(tokenError, DataSnapshot(key, nullptr));
        return;
      }
      if (!tokenError.ok()) token.clear();  // signed out meanwhile: read as anyone
    }
    HttpRequest request;
    request.url = DatabaseUrl(app->config(), keys, token);
    HttpResponse response = app->http().Send(request);
    // A 401 with a token may only mean that the token went stale, so a forced refresh and one
    // repeat follow. If the refresh fails, the 401 stands and becomes PERMISSION_DENIED below.
    if (response.reached() && response.status == 401 && !token.empty() &&
        app->Auth().FreshIdToken(uid, token, true).ok()) {
      request.url = DatabaseUrl(app->config(), keys, token);
      response = app->http().Send(request);
    }
    // An answer with an error status still proves that the server can be reached, so the write
    // queue is told to stop waiting out its retry delay.
    if (response.reached()) app->Writes().NotifyReachable();
    CloudError error = AnswerError(response);
    if (!error.ok()) {
      if (callback) callback(error, DataSnapshot(key, nullptr));
      return;
    }
    nlohmann::ordered_json value;
    if (!ParseAnswer(response.body, value)) {
      if (callback) {
        callback(CloudError::Make(CloudErrorKind::SERVER, "the server's answer is not JSON"),
                 DataSnapshot(key, nullptr));
      }
      return;
    }
    if (callback) callback(CloudError::Ok(), DataSnapshot(key, std::move(value)));
  });
}

void DatabaseReference::SetValueAsync(const nlohmann::ordered_json& value, WriteCallback callback) const {
  if (value.is_null()) {
    RemoveValueAsync(std::move(callback));
    return;
  }
  SetRawJsonValueAsync(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                       std::move(callback));
}

void DatabaseReference::SetRawJsonValueAsync(std::string_view json, WriteCallback callback) const {
  if (mApp == nullptr) return;
  if (!mInvalidReason.empty()) {
    Fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, mInvalidReason), std::move(callback));
    return;
  }
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  if (parsed.is_discarded()) {
    Fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT,
                          "the value for \"" + Path() + "\" is not valid JSON"),
         std::move(callback));
    return;
  }
  if (parsed.is_null()) {
    RemoveValueAsync(std::move(callback));
    return;
  }
  const std::string uid = mApp->Auth().CurrentUid();
  if (uid.empty()) {
    Fail(CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in."), std::move(callback));
    return;
  }
  mApp->Writes().Enqueue(uid, WriteKind::PUT, Path(), std::string(json), "application/json",
                         [callback = std::move(callback)](const CloudError& error, const std::string&) {
                           if (callback) callback(error);
                         });
}

void DatabaseReference::RemoveValueAsync(WriteCallback callback) const {
  if (mApp == nullptr) return;
  if (!mInvalidReason.empty()) {
    Fail(CloudError::Make(CloudErrorKind::INVALID_ARGUMENT, mInvalidReason), std::move(callback));
    return;
  }
  const std::string uid = mApp->Auth().CurrentUid();
  if (uid.empty()) {
    Fail(CloudError::Make(CloudErrorKind::NOT_SIGNED_IN, "No user is signed in."), std::move(callback));
    return;
  }
  mApp->Writes().Enqueue(uid, WriteKind::DELETE, Path(), {}, {},
                         [callback = std::move(callback)](const CloudError& error, const std::string&) {
                           if (callback) callback(error);
                         });
}

}  // namespace platform
