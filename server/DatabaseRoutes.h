#pragma once
// The JSON-tree database routes under /db: GET, PUT, PATCH, POST, DELETE of
// "/db/<path>.json?auth=<idToken>", with print=silent and shallow=true.

#include "DatabaseRequest.h"
#include "ServerContext.h"

#include "Http.h"

namespace orvelcloud {

class DatabaseRoutes {
 public:
  explicit DatabaseRoutes(ServerContext& context) : mContext(context) {}
  void Register(Router& server);

 private:
  // How one try of a write ended: made, refused because what it was decided on changed
  // meanwhile (to be decided again), or answered with an error.
  enum class WriteAttempt { WRITTEN, CHANGED, ANSWERED };

  void Handle(const Request& req, Response& res);
  void HandleRead(const Request& req, Response& res, const Caller& caller, const TreePath& path, bool silent);
  void HandleWrite(const Request& req, Response& res, const Caller& caller, const TreePath& path,
                   bool silent);
  // Decides `write` on what is stored now and makes it if that is still so when it is written;
  // `firstTry` lets the rules assume protected fields hold what a client's own write sets there.
  WriteAttempt TryWrite(Response& res, const Caller& caller, const TreePath& path, const std::string& ifMatch,
                        DatabaseWrite& write, bool firstTry);
  ServerContext& mContext;
};

}  // namespace orvelcloud
