#pragma once
// The JSON-tree database routes under /db: GET, PUT, PATCH, POST, DELETE of
// "/db/<path>.json?auth=<idToken>", with print=silent and shallow=true.

#include "ServerContext.h"

#include "Http.h"

namespace orvelcloud {

class DatabaseRoutes {
 public:
  explicit DatabaseRoutes(ServerContext& context) : mContext(context) {}
  void Register(Router& server);

 private:
  void Handle(const Request& req, Response& res);
  ServerContext& mContext;
};

}  // namespace orvelcloud
