#pragma once
// The push routes under /push/v1: register a device token, stream messages as server-sent
// events, send to an account. A stream holds no thread (the connection keeps it open), so
// thousands can be open; their number is capped in total, per account and per client address,
// so that no one account or client can take every stream. Stop() ends every stream.

#include "Http.h"
#include "ServerContext.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvelcloud {

class PushRoutes {
 public:
  explicit PushRoutes(ServerContext& context) : mContext(context) {}
  void Register(Router& server);
  // Ends every open stream and refuses new ones.
  void Stop();

 private:
  void Stream(const Request& req, Response& res);
  void Send(const Request& req, Response& res);
  void Ended(uint64_t id, const std::string& uid, const std::string& address);

  ServerContext& mContext;
  std::mutex mMutex;
  bool mStopping = false;
  uint64_t mNextId = 0;
  std::map<uint64_t, std::weak_ptr<EventStream>> mStreams;
  std::map<std::string, int> mPerAccount;
  std::map<std::string, int> mPerAddress;
};

}  // namespace orvelcloud
