#include "CloudServer.h"

#include "Http.h"
#include "LogText.h"
#include "PortalRoutes.h"
#include "ReportRoutes.h"

#include <spdlog/spdlog.h>

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvelcloud {

namespace {

// The cores this process may run on (its affinity, as taskset or a container sets it).
int UsableCores() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The answers of requests no route took, in the form of the service the path belongs to.
void ErrorAnswer(const Request& req, Response& res, int status) {
  const bool database = req.path.rfind("/db/", 0) == 0;
  std::string message;
  switch (status) {
    case 404:
      database ? SendDatabaseError(res, 404, "Not found") : SendServiceError(res, 404, "Not Found.");
      return;
    case 413:
      if (database) {
        SendDatabaseError(res, 400, "Invalid data; the request body is too large");
      } else {
        SendServiceError(res, 413, "The request body is too large.");
      }
      return;
    case 405:
      message = "Method not allowed";
      break;
    case 414:
      message = "The request target is too long";
      break;
    case 415:
      message = "Compressed request bodies are not accepted";
      break;
    case 431:
      message = "The request head is too large";
      break;
    case 400:
      message = "Bad request";
      break;
    default:
      message = "Request failed";
      break;
  }
  database ? SendDatabaseError(res, status, message) : SendServiceError(res, status, message + ".");
}

}  // namespace

CloudServer::CloudServer(ServerSettings settings, Store& store, AdminToken admin, Clock clock)
    : mSettings(std::move(settings)),
      mClock(std::move(clock)),
      mStore(store),
      mAdmin(admin),
      mHasher(mSettings.hashLimits, mSettings.hashWorkers),
      mAccounts(mStore, mHasher, mAdmin, mSettings, mClock),
      mRules(mStore),
      mContext{mSettings, mClock, mStore, mAccounts, mRules, mPushKeys},
      mAuth(mContext),
      mDatabase(mContext),
      mStorage(mContext),
      mPush(mContext) {}

// Stop() joins the serving thread; destroying a std::thread that is still joinable would end the
// process.
CloudServer::~CloudServer() { Stop(); }

void CloudServer::Configure() {
  mRouter = Router();
  mAuth.Register(mRouter);
  mDatabase.Register(mRouter);
  mStorage.Register(mRouter);
  mPush.Register(mRouter);
  RegisterPortalRoutes(mRouter);
  RegisterReportRoutes(mRouter, mContext);
  mRouter.Get("/ip", [](const Request& req, Response& res) {
    res.set_content(req.remote_addr, "text/plain; charset=utf-8");
  });
}

bool CloudServer::Start(std::string& error) {
  const bool tls = !mSettings.tlsCertFile.empty() && !mSettings.tlsKeyFile.empty();
  if (!tls && (!mSettings.tlsCertFile.empty() || !mSettings.tlsKeyFile.empty())) {
    // Half a TLS setup would serve plain HTTP to clients that were meant to get HTTPS.
    error = "--tls-cert and --tls-key go together: set both for HTTPS, neither for HTTP";
    return false;
  }
  auto proxies = TrustedProxies::Parse(mSettings.trustedProxies, error);
  if (!proxies) return false;
  Configure();
  HttpServerOptions options;
  options.trustedProxies = std::move(*proxies);
  options.host = mSettings.host;
  options.port = mSettings.port;
  options.tlsCertFile = tls ? mSettings.tlsCertFile : "";
  options.tlsKeyFile = tls ? mSettings.tlsKeyFile : "";
  options.ioThreads = mSettings.ioThreads > 0 ? mSettings.ioThreads : UsableCores();
  options.storeThreads = mSettings.threads;
  // Reads have threads of their own, so that writers waiting for locks or for the disk never
  // leave a read without one. A read waits only for one short round trip to the store: a few
  // threads per core keep the cores busy, and more only switch between each other.
  options.readThreads =
      mSettings.readThreads > 0 ? mSettings.readThreads : std::clamp(4 * UsableCores(), 4, mSettings.threads);
  // Each hash takes one of the hasher's slots; the threads around them also read the store.
  options.passwordThreads = std::max(2, mSettings.hashWorkers * 2);
  options.maxBodyBytes = mSettings.maxBodyBytes;
  options.maxHeaderBytes = mSettings.maxHeaderBytes;
  options.maxTargetBytes = mSettings.maxTargetBytes;
  options.idleSeconds = mSettings.keepAliveSeconds;
  options.headerSeconds = mSettings.headerTimeoutSeconds;
  options.bodySeconds = mSettings.readTimeoutSeconds;
  options.writeSeconds = mSettings.writeTimeoutSeconds;
  options.maxRequestsPerConnection = mSettings.keepAliveMaxRequests;
  options.maxConnections = mSettings.maxConnections;
  options.logRequests = mSettings.logRequests;
  options.errorAnswer = ErrorAnswer;
  mServer = std::make_unique<HttpServer>(mRouter, std::move(options));
  if (!mServer->Start(error)) {
    mServer.reset();
    return false;
  }
  mPort = mServer->port();
  spdlog::info("orvel-cloud listening on {}://{}:{}", tls ? "https" : "http", mSettings.host, mPort);
  return true;
}

void CloudServer::Stop() {
  if (!mServer) return;
  mPush.Stop();
  mServer->Stop();
  mServer.reset();
}

}  // namespace orvelcloud
