#pragma once
// The orvel-cloud HTTP server: accounts, database, storage, push and the public-IP echo on one
// listening socket, over TLS when a certificate and key are set. Start() serves on threads
// of its own (HttpServer); Stop() ends open push streams, then the server. Logs one line per
// request with the client's address, method, path, status and time, never a query, a header or a body.

#include "AccessRules.h"
#include "Accounts.h"
#include "AdminToken.h"
#include "AuthRoutes.h"
#include "Clock.h"
#include "DatabaseRoutes.h"
#include "HttpServer.h"
#include "PasswordHasher.h"
#include "PushRoutes.h"
#include "ServerContext.h"
#include "ServerSettings.h"
#include "StorageRoutes.h"
#include "Store.h"

#include <memory>
#include <string>

namespace orvelcloud {

class CloudServer {
 public:
  CloudServer(ServerSettings settings, Store& store, AdminToken admin, Clock clock = SystemClock());
  ~CloudServer();

  // Binds the socket and starts serving; answers false with `error` set when it cannot.
  bool Start(std::string& error);
  // Ends push streams and the server; safe to call more than once, from one thread.
  void Stop();
  int port() const { return mPort; }
  // Connections and push streams open now.
  size_t connections() const { return mServer ? mServer->connections() : 0; }
  size_t streams() const { return mServer ? mServer->streams() : 0; }

 private:
  void Configure();

  ServerSettings mSettings;
  Clock mClock;
  Store& mStore;
  AdminToken mAdmin;
  PasswordHasher mHasher;
  Accounts mAccounts;
  AccessRules mRules;
  cloudcommon::PushKeyGenerator mPushKeys;
  ServerContext mContext;
  AuthRoutes mAuth;
  DatabaseRoutes mDatabase;
  StorageRoutes mStorage;
  PushRoutes mPush;
  Router mRouter;
  std::unique_ptr<HttpServer> mServer;
  int mPort = 0;
};

}  // namespace orvelcloud
