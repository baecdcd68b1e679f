#pragma once
// The account routes under /auth/v1: sign-up, sign-in, sign-out and token refresh.

#include "ServerContext.h"

#include "Http.h"

namespace orvelcloud {

class AuthRoutes {
 public:
  explicit AuthRoutes(ServerContext& context) : mContext(context) {}
  void Register(Router& server);

 private:
  bool KeyAccepted(const Request& req, Response& res) const;
  ServerContext& mContext;
};

}  // namespace orvelcloud
