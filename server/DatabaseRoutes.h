#pragma once
// The JSON-tree database routes under /db: GET, PUT, PATCH, POST, DELETE of
// "/db/<path>.json?auth=<idToken>", with print=silent and shallow=true.

#include "ServerContext.h"

#include <httplib.h>

namespace orvelcloud {

class DatabaseRoutes {
 public:
  explicit DatabaseRoutes(ServerContext& context) : mContext(context) {}
  void Register(httplib::Server& server);

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  ServerContext& mContext;
};

}  // namespace orvelcloud
