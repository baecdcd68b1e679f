/*
 * Runs one background thread per sign-in that obtains an ID token, registers for a device token
 * and reads the event stream, starting over after a wait when the stream ends. Every sign-in and
 * sign-out raises mGeneration under mMutex, and a thread whose own number no longer matches
 * leaves. Stream text is cut into payloads by TakeEventPayloads and handed by Deliver to the app's
 * event queue, where the listeners are called. Sending does not depend on that thread and goes
 * through the app's work queue.
 */
#include "platform/cloud/CloudMessaging.h"

#include <algorithm>
#include <chrono>

#include "cloudcommon/TreePath.h"
#include "engine/Log.h"
#include "platform/cloud/CloudApp.h"
#include "platform/cloud/DatabaseAnswer.h"

namespace platform {
namespace {

// Repeated failures wait 1, 2, 4, 8, 16 and then 30 seconds, since 32 is cut to the maximum.
constexpr double kFirstRetrySeconds = 1.0;
constexpr double kMaxRetrySeconds = 30.0;

}  // namespace

// Several data lines of one event are joined with a line break: "data: a\ndata: b\n\ndata: c"
// returns "a\nb" and leaves "data: c" in the buffer. Events without a data line, such as comments,
// are removed and return nothing.
std::vector<std::string> TakeEventPayloads(std::string& buffer) {
  std::vector<std::string> payloads;
  for (;;) {
    // Events end with a blank line; accept "\r\n" line ends as well.
    size_t end = std::string::npos;
    size_t skip = 0;
    // The separator found earliest wins, so a buffer that mixes both line ends is still cut event
    // by event. Neither separator contains the other.
    for (const char* separator : {"\n\n", "\r\n\r\n"}) {
      const size_t at = buffer.find(separator);
      if (at != std::string::npos && at < end) {
        end = at;
        skip = std::char_traits<char>::length(separator);
      }
    }
    if (end == std::string::npos) break;
    const std::string event = buffer.substr(0, end);
    buffer.erase(0, end + skip);
    std::string data;
    bool hasData = false;
    size_t start = 0;
    while (start <= event.size()) {
      size_t lineEnd = event.find('\n', start);
      if (lineEnd == std::string::npos) lineEnd = event.size();
      std::string line = event.substr(start, lineEnd - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("data:", 0) == 0) {
        std::string value = line.substr(5);
        // Only one space after the colon belongs to the format; further spaces are part of the
        // value.
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (hasData) data += "\n";
        data += value;
        hasData = true;
      }
      start = lineEnd + 1;
    }
    if (hasData) payloads.push_back(std::move(data));
  }
  return payloads;
}

CloudMessaging::CloudMessaging(CloudApp& app) : mApp(app) {}

CloudMessaging::~CloudMessaging() { Stop(); }

int CloudMessaging::AddTokenListener(TokenListener listener) {
  std::lock_guard lock(mMutex);
  const int id = mNextId++;
  mTokenListeners[id] = std::move(listener);
  return id;
}

int CloudMessaging::AddMessageListener(MessageListener listener) {
  std::lock_guard lock(mMutex);
  const int id = mNextId++;
  mMessageListeners[id] = std::move(listener);
  return id;
}

// Both kinds of listener draw ids from the same counter, so an id is in at most one of the maps
// and erasing from both is harmless.
void CloudMessaging::RemoveListener(int id) {
  std::lock_guard lock(mMutex);
  mTokenListeners.erase(id);
  mMessageListeners.erase(id);
}

std::string CloudMessaging::token() const {
  std::lock_guard lock(mMutex);
  return mToken;
}

// The previous thread must be joined before mThread is assigned, because assigning over a joinable
// std::thread ends the process. OnSignedOut takes mMutex itself, so it has to run before the lock
// here.
void CloudMessaging::OnSignedIn(const std::string& uid) {
  OnSignedOut();
  std::lock_guard lock(mMutex);
  if (mStopped) return;
  const uint64_t generation = ++mGeneration;
  mThread = std::thread([this, uid, generation] { Run(uid, generation); });
}

// The generation is raised before the stream is cancelled, so the thread finds itself out of date
// as soon as it wakes. It is joined outside the lock because Run needs mMutex on its way out. Must
// not be called on that thread, which would then join itself.
void CloudMessaging::OnSignedOut() {
  std::thread old;
  {
    std::lock_guard lock(mMutex);
    ++mGeneration;
    mToken.clear();
    if (mStream != nullptr) mStream->Cancel();
    old.swap(mThread);
  }
  mWake.notify_all();
  if (old.joinable()) old.join();
}

// mStopped is set first, so an OnSignedIn that comes later cannot start another thread.
void CloudMessaging::Stop() {
  {
    std::lock_guard lock(mMutex);
    mStopped = true;
  }
  OnSignedOut();
}

// Returns true when the time has passed and the caller should go on, false when it should quit.
// The condition is checked under mMutex, so a sign-out just before the wait is not missed.
bool CloudMessaging::Waiting(double seconds, uint64_t generation) {
  std::unique_lock lock(mMutex);
  mWake.wait_for(lock, std::chrono::duration<double>(seconds),
                 [&] { return mStopped || generation != mGeneration; });
  return !mStopped && generation == mGeneration;
}

void CloudMessaging::Deliver(const std::string& payload) {
  // Parsing without exceptions gives a discarded value for bad JSON, which then fails the
  // is_object test.
  const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_object() || !json.contains("data") || !json["data"].is_object()) {
    engine::Log::Warning("Cloud client: a push message without a data map was ignored");
    return;
  }
  std::map<std::string, std::string> data;
  for (const auto& [key, value] : json["data"].items()) {
    // Values that are not text are passed on as their JSON text, so the number 5 arrives as "5".
    data[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  mApp.PostEvent([this, data = std::move(data)] {
    // Calling a copy outside the lock lets a listener add or remove listeners without deadlock.
    // One removed meanwhile can still get this message.
    std::map<int, MessageListener> listeners;
    {
      std::lock_guard lock(mMutex);
      listeners = mMessageListeners;
    }
    for (auto& [id, listener] : listeners) {
      if (listener) listener(data);
    }
  });
}

void CloudMessaging::Run(std::string uid, uint64_t generation) {
  const CloudConfig& config = mApp.config();
  double retry = kFirstRetrySeconds;
  auto current = [&] {
    std::lock_guard lock(mMutex);
    return !mStopped && generation == mGeneration;
  };
  // Kept across reconnects, so a dropped stream does not cause a new registration.
  std::string deviceToken;
  while (current()) {
    std::string idToken;
    CloudError error = mApp.Auth().FreshIdToken(uid, idToken);
    // Waiting cannot help without a valid session, so the thread ends; OnSignedIn starts the next
    // one.
    if (error.kind == CloudErrorKind::NOT_SIGNED_IN || error.kind == CloudErrorKind::AUTH) return;
    if (!error.ok()) {
      if (!Waiting(retry, generation)) return;
      retry = std::min(retry * 2, kMaxRetrySeconds);
      continue;
    }
    if (deviceToken.empty()) {
      HttpRequest request;
      request.method = "POST";
      request.url = config.pushUrl + "/register";
      request.headers.emplace_back("Authorization", "Bearer " + idToken);
      request.contentType = "application/json";
      request.body = "{}";
      const HttpResponse response = mApp.http().Send(request);
      const nlohmann::json json =
          response.ok() ? nlohmann::json::parse(response.body, nullptr, false) : nlohmann::json();
      if (!json.is_object() || !json.contains("token") || !json["token"].is_string() ||
          json["token"].get<std::string>().empty()) {
        // Only lasting refusals are logged; either way the registration is tried again after the
        // wait.
        if (response.reached() && !IsTransient(response)) {
          engine::Log::Warning("Cloud client: push registration refused (HTTP " +
                               std::to_string(response.status) + ")");
        }
        if (!Waiting(retry, generation)) return;
        retry = std::min(retry * 2, kMaxRetrySeconds);
        continue;
      }
      deviceToken = json["token"].get<std::string>();
      {
        // A sign-out may have happened during the request. Checking under the lock keeps a token
        // of the old session from being stored after OnSignedOut cleared mToken.
        std::lock_guard lock(mMutex);
        if (generation != mGeneration) return;
        mToken = deviceToken;
      }
      mApp.PostEvent([this, deviceToken] {
        std::map<int, TokenListener> listeners;
        {
          std::lock_guard lock(mMutex);
          listeners = mTokenListeners;
        }
        for (auto& [id, listener] : listeners) {
          if (listener) listener(deviceToken);
        }
      });
    }

    // A copy, so the longer read timeout applies to this stream alone. 90 seconds leaves room for
    // three server comments at 25-second intervals.
    HttpOptions options = mApp.http().options();
    options.readTimeoutSeconds = 90.0;  // the server comments every 25 s
    HttpStream stream(options);
    {
      // The check and the publishing of mStream share one lock, so a sign-out either finds the
      // stream to cancel or is noticed here.
      std::lock_guard lock(mMutex);
      if (mStopped || generation != mGeneration) return;
      mStream = &stream;
    }
    std::string buffer;
    bool gotData = false;
    const HttpResponse response =
        stream.Open(config.pushUrl + "/stream?token=" + cloudcommon::PercentEncodeSegment(deviceToken), {},
                    [&](std::string_view piece) {
                      gotData = true;
                      buffer.append(piece);
                      for (const std::string& payload : TakeEventPayloads(buffer)) Deliver(payload);
                      // Complete events are already taken out, so this limits one unfinished event
                      // to less than 1 MiB.
                      return buffer.size() < 1024 * 1024;
                    });
    {
      // The stream is local to this pass of the loop, so the pointer must be cleared before it is
      // destroyed.
      std::lock_guard lock(mMutex);
      mStream = nullptr;
    }
    // Any received bytes, even a comment, count as a working connection, so the next wait is 1
    // second again.
    if (gotData) retry = kFirstRetrySeconds;
    if (response.reached() && (response.status == 401 || response.status == 403 || response.status == 404)) {
      deviceToken.clear();  // the token is no longer known: register again
    }
    if (!Waiting(retry, generation)) return;
    retry = std::min(retry * 2, kMaxRetrySeconds);
  }
}

void CloudMessaging::SendAsync(const std::string& uid, const nlohmann::json& data,
                               std::function<void(const CloudError&)> callback) {
  // The sender is whoever is signed in when the job runs, not when SendAsync was called; uid is
  // the recipient. The callback gets the token error or the result of the request, on the thread
  // that runs the job.
  mApp.PostWork([this, uid, data, callback = std::move(callback)] {
    const std::string me = mApp.Auth().CurrentUid();
    std::string token;
    CloudError error = mApp.Auth().FreshIdToken(me, token);
    if (error.ok()) {
      HttpRequest request;
      request.method = "POST";
      request.url = mApp.config().pushUrl + "/send";
      request.headers.emplace_back("Authorization", "Bearer " + token);
      request.contentType = "application/json";
      request.body = nlohmann::json{{"to", uid}, {"data", data}}.dump();
      error = AnswerError(mApp.http().Send(request));
    }
    if (callback) callback(error);
  });
}

}  // namespace platform
