#pragma once
// The event-driven HTTP/1.1 server under orvel-cloud (Boost.Beast on Asio). One I/O thread per
// core reads and writes every connection; the routes run on worker pools (store work and
// password hashing apart), so a slow request or a slow client never holds up the others.
// Limits hold before work: a deadline for the idle wait and for the request head, a cap on
// the head's size and the target's length, a body limit for Content-Length and chunked bodies
// alike (compressed request bodies are refused, never inflated), and a cap on connections.

#include "Http.h"
#include "TrustedProxies.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace orvelcloud {

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;             // 0 picks a free port
  std::string tlsCertFile;  // HTTPS when both are set
  std::string tlsKeyFile;
  int ioThreads = 0;      // 0: one per core
  int storeThreads = 32;  // for Work::STORE routes
  int readThreads = 32;   // for Work::READ routes
  int passwordThreads = 4;
  size_t maxBodyBytes = 16 * 1024 * 1024;
  size_t maxHeaderBytes = 16 * 1024;  // the request line and every header field together
  size_t maxTargetBytes = 8 * 1024;
  int idleSeconds = 15;    // waiting for a request to begin
  int headerSeconds = 10;  // from its first byte to the end of its head
  int bodySeconds = 30;    // reading the body
  int writeSeconds = 30;   // writing one answer (or one stream event)
  int maxRequestsPerConnection = 10000;
  int maxConnections = 30000;
  bool logRequests = true;
  // Whose X-Forwarded-For names the client (for the routes and the log); none by default.
  TrustedProxies trustedProxies;
  // Fills the answer of a request the server refuses itself (no route: 404; too large: 413 ...).
  std::function<void(const Request&, Response&, int status)> errorAnswer;
};

class HttpServer {
 public:
  HttpServer(const Router& router, HttpServerOptions options);
  ~HttpServer();

  bool Start(std::string& error);
  // Lets open event streams end (after the routes closed them), then stops every connection
  // and waits for the workers. Safe to call more than once.
  void Stop();
  int port() const { return mPort; }
  // Connections open now, and of them the event streams (a stream counts until its route has
  // let it go).
  size_t connections() const;
  size_t streams() const;

  struct State;

 private:
  std::unique_ptr<State> mState;
  int mPort = 0;
};

}  // namespace orvelcloud
