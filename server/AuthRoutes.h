#pragma once
// The account routes under /auth/v1: sign-up, sign-in, sign-out and token refresh.

#include "ServerContext.h"

#include <httplib.h>

namespace orvelcloud {

class AuthRoutes {
 public:
  explicit AuthRoutes(ServerContext& context) : mContext(context) {}
  void Register(httplib::Server& server);

 private:
  bool KeyAccepted(const httplib::Request& req, httplib::Response& res) const;
  ServerContext& mContext;
};

}  // namespace orvelcloud
