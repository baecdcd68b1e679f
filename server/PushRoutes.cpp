#include "PushRoutes.h"

#include "Http.h"
#include "LimitedJson.h"

#include "cloudcommon/TreePath.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>
#include <memory>

namespace orvelcloud {

namespace {

// Messages waiting for one stream, guarded by the routes' mutex.
struct StreamQueue {
  std::deque<std::string> messages;
};

constexpr size_t kMaxQueuedMessages = 256;

}  // namespace

void PushRoutes::Register(httplib::Server& server) {
  server.Post("/push/v1/register", [this](const httplib::Request& req, httplib::Response& res) {
    // The device token belongs to the sign-in of the ID token, so signing out ends it.
    auto token = mContext.accounts.IssuePushToken(BearerToken(req));
    if (!token.ok()) {
      spdlog::error("storing a push token failed: {}", token.error);
      SendServiceError(res, 500, "Internal error.");
      return;
    }
    if (!*token.value) {
      SendServiceError(res, 401, "Unauthorized.");
      return;
    }
    SendJson(res, 200, Json{{"token", **token.value}});
  });
  server.Get("/push/v1/stream", [this](const httplib::Request& req, httplib::Response& res) { Stream(req, res); });
  server.Post("/push/v1/send", [this](const httplib::Request& req, httplib::Response& res) { Send(req, res); });
}

void PushRoutes::Stop() {
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
  }
  mWake.notify_all();
}

void PushRoutes::Stream(const httplib::Request& req, httplib::Response& res) {
  const std::string token = Param(req, "token");
  auto found = mContext.accounts.PushTokenAccount(token);
  if (!found.ok()) {
    spdlog::error("push token lookup failed: {}", found.error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  if (!*found.value) {
    SendServiceError(res, 401, "Unauthorized.");
    return;
  }
  {
    std::lock_guard lock(mMutex);
    if (mStopping || mOpenStreams >= mContext.settings.maxStreams) {
      SendServiceError(res, 503, "Too many open streams; try again later.");
      return;
    }
    ++mOpenStreams;
  }
  auto queue = std::make_shared<StreamQueue>();
  const uint64_t subscription =
      mContext.store.Subscribe(**found.value, [this, queue](const std::string& message) {
        {
          std::lock_guard lock(mMutex);
          if (queue->messages.size() >= kMaxQueuedMessages) queue->messages.pop_front();
          queue->messages.push_back(message);
        }
        mWake.notify_all();
      });
  const auto keepAlive = std::chrono::milliseconds(mContext.settings.streamKeepAliveMs);
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, queue, keepAlive, token](size_t, httplib::DataSink& sink) {
        {
          std::unique_lock lock(mMutex);
          mWake.wait_for(lock, keepAlive, [&] { return !queue->messages.empty() || mStopping; });
          if (mStopping) {
            lock.unlock();
            sink.done();
            return true;
          }
        }
        // Nothing more reaches a device whose sign-in ended (or whose account was disabled)
        // since the stream opened, not even what is queued. A failed look-up keeps the stream.
        if (auto live = mContext.accounts.PushTokenAccount(token); live.ok() && !*live.value) {
          sink.done();
          return true;
        }
        std::string chunk;
        {
          std::lock_guard lock(mMutex);
          while (!queue->messages.empty()) {
            chunk += "data: " + queue->messages.front() + "\n\n";
            queue->messages.pop_front();
          }
        }
        if (chunk.empty()) chunk = ": keep-alive\n\n";
        return sink.write(chunk.data(), chunk.size());  // false: the client went away
      },
      [this, subscription](bool) {
        mContext.store.Unsubscribe(subscription);
        std::lock_guard lock(mMutex);
        --mOpenStreams;
      });
}

void PushRoutes::Send(const httplib::Request& req, httplib::Response& res) {
  const Caller caller = mContext.accounts.Resolve(BearerToken(req));
  if (caller.kind == Caller::Kind::ANONYMOUS || caller.kind == Caller::Kind::INVALID) {
    SendServiceError(res, 401, "Unauthorized.");
    return;
  }
  const Json body = ParseJsonObjectBody(req.body);
  if (!body.is_object() || !body.contains("to") || !body["to"].is_string() ||
      !cloudcommon::IsValidKey(body["to"].get<std::string>()) || !body.contains("data") ||
      !body["data"].is_object()) {
    SendServiceError(res, 400, "Invalid message: expected {\"to\": uid, \"data\": {...}}.");
    return;
  }
  const std::string to = body["to"];
  if (!mContext.rules.MaySendPush(caller, to)) {
    SendServiceError(res, 403, "Permission denied.");
    return;
  }
  const Json message = {{"data", body["data"]}};
  auto reached = mContext.store.Publish(to, message.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!reached.ok()) {
    spdlog::error("publishing a push message failed: {}", reached.error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  SendJson(res, 200, Json{{"delivered", *reached.value}});
}

}  // namespace orvelcloud
