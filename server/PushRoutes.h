#pragma once
// The push routes under /push/v1: register a device token, stream messages as server-sent
// events, send to an account. Each open stream holds one request thread, so their number is
// capped; Stop() ends every stream so the server can shut down.

#include "ServerContext.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvelcloud {

class PushRoutes {
 public:
  explicit PushRoutes(ServerContext& context) : mContext(context) {}
  void Register(httplib::Server& server);
  // Ends every open stream and refuses new ones.
  void Stop();

 private:
  void Stream(const httplib::Request& req, httplib::Response& res);
  void Send(const httplib::Request& req, httplib::Response& res);

  ServerContext& mContext;
  std::mutex mMutex;
  std::condition_variable mWake;  // shared by every stream: new messages and stop
  bool mStopping = false;
  int mOpenStreams = 0;
};

}  // namespace orvelcloud
