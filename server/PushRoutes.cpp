#include "PushRoutes.h"

#include "Http.h"
#include "LimitedJson.h"

#include "cloudcommon/TreePath.h"

#include <spdlog/spdlog.h>

#include <vector>

namespace orvelcloud {

void PushRoutes::Register(Router& server) {
  server.Post("/push/v1/register", [this](const Request& req, Response& res) {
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
  server.Get("/push/v1/stream", [this](const Request& req, Response& res) { Stream(req, res); });
  server.Post("/push/v1/send", [this](const Request& req, Response& res) { Send(req, res); });
}

void PushRoutes::Stop() {
  std::vector<std::shared_ptr<EventStream>> open;
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
    for (auto& [id, weak] : mStreams) {
      if (auto stream = weak.lock()) open.push_back(std::move(stream));
    }
  }
  for (auto& stream : open) stream->Close();
}

void PushRoutes::Stream(const Request& req, Response& res) {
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
  const std::string uid = **found.value;
  const std::string address = req.remote_addr;
  const ServerSettings& settings = mContext.settings;
  auto stream = std::make_shared<EventStream>(settings.streamKeepAliveMs);
  uint64_t id = 0;
  {
    std::lock_guard lock(mMutex);
    if (mStopping || static_cast<int>(mStreams.size()) >= settings.maxStreams) {
      SendServiceError(res, 503, "Too many open streams; try again later.");
      return;
    }
    // Fair shares: one account or one client cannot take the streams everyone else needs.
    if (mPerAccount[uid] >= settings.maxStreamsPerAccount) {
      SendServiceError(res, 429, "Too many open streams for this account; try again later.");
      return;
    }
    if (mPerAddress[address] >= settings.maxStreamsPerAddress) {
      SendServiceError(res, 429, "Too many open streams from this address; try again later.");
      return;
    }
    ++mPerAccount[uid];
    ++mPerAddress[address];
    id = ++mNextId;
    mStreams.emplace(id, stream);
  }
  const uint64_t subscription =
      mContext.store.Subscribe(uid, [weak = std::weak_ptr<EventStream>(stream)](const std::string& message) {
        if (auto open = weak.lock()) open->Push(message);
      });
  // Nothing more reaches a device whose sign-in ended (or whose account was disabled) since
  // the stream opened, not even what is queued. A failed look-up keeps the stream.
  stream->stillLive = [this, token] {
    auto live = mContext.accounts.PushTokenAccount(token);
    return !(live.ok() && !*live.value);
  };
  stream->onEnd = [this, subscription, id, uid, address] {
    mContext.store.Unsubscribe(subscription);
    Ended(id, uid, address);
  };
  res.stream = std::move(stream);
}

void PushRoutes::Ended(uint64_t id, const std::string& uid, const std::string& address) {
  std::lock_guard lock(mMutex);
  mStreams.erase(id);
  if (--mPerAccount[uid] <= 0) mPerAccount.erase(uid);
  if (--mPerAddress[address] <= 0) mPerAddress.erase(address);
}

void PushRoutes::Send(const Request& req, Response& res) {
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
