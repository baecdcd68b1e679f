#include "CloudServer.h"

#include "Http.h"
#include "LogText.h"
#include "PortalRoutes.h"
#include "ReportRoutes.h"

#include <spdlog/spdlog.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>

namespace orvelcloud {

namespace {

// httplib listens with a backlog of 5; a burst of clients connecting at once overflows it and
// their first requests fail. This gives access to the socket to listen again with a deep one.
template <class Base>
class DeepBacklog : public Base {
 public:
  using Base::Base;
  socket_t ListeningSocket() const { return this->svr_sock_; }
};

// When the current request on this thread started; set before routing.
thread_local std::chrono::steady_clock::time_point tRequestStart;

}  // namespace

CloudServer::CloudServer(ServerSettings settings, Store& store, AdminToken admin, Clock clock)
    : mSettings(std::move(settings)),
      mClock(std::move(clock)),
      mStore(store),
      mAdmin(std::move(admin)),
      mHasher(mSettings.hashLimits, mSettings.hashWorkers),
      mAccounts(mStore, mHasher, mAdmin, mSettings, mClock),
      mRules(mStore),
      mContext{mSettings, mClock, mStore, mAccounts, mRules, mPushKeys},
      mAuth(mContext),
      mDatabase(mContext),
      mStorage(mContext),
      mPush(mContext) {}

CloudServer::~CloudServer() { Stop(); }

void CloudServer::Configure() {
  httplib::Server& server = *mServer;
  const int threads = mSettings.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server.set_payload_max_length(mSettings.maxBodyBytes);
  server.set_read_timeout(mSettings.readTimeoutSeconds, 0);
  server.set_write_timeout(mSettings.writeTimeoutSeconds, 0);
  server.set_keep_alive_timeout(mSettings.keepAliveSeconds);
  server.set_keep_alive_max_count(static_cast<size_t>(mSettings.keepAliveMaxRequests));
  server.set_tcp_nodelay(true);
  // SO_REUSEADDR only: a listening port in TIME_WAIT may be taken again, but a second server
  // on a port that is served fails to start instead of silently sharing its connections.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    tRequestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (mSettings.logRequests) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      const auto start = tRequestStart;
      tRequestStart = {};
      if (start == std::chrono::steady_clock::time_point{}) {
        spdlog::info("{} {} {} -", LogText(req.method), LogText(req.path), res.status);
        return;
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      spdlog::info("{} {} {} {:.2f}ms", LogText(req.method), LogText(req.path), res.status, ms);
    });
  }
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const bool database = req.path.rfind("/db/", 0) == 0;
    if (res.status == 413) {
      if (database) {
        SendDatabaseError(res, 400, "Invalid data; the request body is too large");
      } else {
        SendServiceError(res, 413, "The request body is too large.");
      }
    } else if (res.status == 404) {
      database ? SendDatabaseError(res, 404, "Not found") : SendServiceError(res, 404, "Not Found.");
    } else {
      const int status = res.status;
      database ? SendDatabaseError(res, status, "Request failed") : SendServiceError(res, status, "Request failed.");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      spdlog::error("{} {} failed: {}", LogText(req.method), LogText(req.path), LogText(e.what()));
    } catch (...) {
      spdlog::error("{} {} failed", LogText(req.method), LogText(req.path));
    }
    SendServiceError(res, 500, "Internal error.");
  });

  mAuth.Register(server);
  mDatabase.Register(server);
  mStorage.Register(server);
  mPush.Register(server);
  RegisterPortalRoutes(server);
  RegisterReportRoutes(server, mContext);
  server.Get("/ip", [](const httplib::Request& req, httplib::Response& res) {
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
  std::function<socket_t()> listeningSocket;
  if (tls) {
    auto server = std::make_unique<DeepBacklog<httplib::SSLServer>>(mSettings.tlsCertFile.c_str(),
                                                                   mSettings.tlsKeyFile.c_str());
    listeningSocket = [raw = server.get()] { return raw->ListeningSocket(); };
    mServer = std::move(server);
  } else {
    auto server = std::make_unique<DeepBacklog<httplib::Server>>();
    listeningSocket = [raw = server.get()] { return raw->ListeningSocket(); };
    mServer = std::move(server);
  }
  if (!mServer->is_valid()) {
    error = "cannot load the TLS certificate or key";
    return false;
  }
  Configure();
  if (mSettings.port == 0) {
    mPort = mServer->bind_to_any_port(mSettings.host);
  } else {
    mPort = mServer->bind_to_port(mSettings.host, mSettings.port) ? mSettings.port : -1;
  }
  if (mPort <= 0) {
    error = "cannot listen on " + mSettings.host + ":" + std::to_string(mSettings.port);
    return false;
  }
  // Listening again on a listening socket only changes its backlog.
  ::listen(listeningSocket(), SOMAXCONN);
  mThread = std::thread([this] { mServer->listen_after_bind(); });
  // stop() only reaches a server that is already running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!mServer->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  spdlog::info("orvel-cloud listening on {}://{}:{}", tls ? "https" : "http", mSettings.host, mPort);
  return true;
}

void CloudServer::Stop() {
  if (!mServer) return;
  mPush.Stop();
  mServer->stop();
  if (mThread.joinable()) mThread.join();
  mServer.reset();
}

}  // namespace orvelcloud
