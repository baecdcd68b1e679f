#pragma once
// Every setting of orvel-cloud with its default. Filled from the command line by main(); tests
// fill it directly.

#include "PasswordHasher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvelcloud {

struct ServerSettings {
  std::string host = "127.0.0.1";
  int port = 8642;  // 0 picks a free port
  std::string dataDir = "orvel-data";
  std::string store;       // postgresql://… for a shared database; empty: SQLite in dataDir
  int storePoolSize = 32;  // PostgreSQL connections per process for writes, as many for reads
  // How long a live ID token found in the store is answered from memory (0: every request
  // looks it up). Sign-out and disabling reach every process sharing the store at once.
  int64_t tokenCacheMs = 5000;
  std::string trustedProxies;  // reverse proxies whose X-Forwarded-For is taken (see TrustedProxies)
  std::string tlsCertFile;     // TLS when both files are set
  std::string tlsKeyFile;
  std::string adminTokenFile;              // default: <dataDir>/admin-token
  size_t maxBodyBytes = 16 * 1024 * 1024;  // Content-Length and chunked bodies alike
  size_t maxHeaderBytes = 16 * 1024;       // the request line and headers together (431)
  size_t maxTargetBytes = 8 * 1024;        // the request target (414)
  int ioThreads = 0;                       // threads reading and writing connections; 0: one per core
  int threads = 32;                        // worker threads for store work (connections hold none)
  int readThreads = 0;                     // worker threads for reads; 0: four per usable core
  int maxConnections = 30000;              // open connections at once; more are closed on accept
  int maxStreams = 20000;                  // push streams at once, all accounts together
  int maxStreamsPerAccount = 16;           // push streams of one account
  int maxStreamsPerAddress = 2000;         // push streams from one client address
  int headerTimeoutSeconds = 10;           // from a request's first byte to the end of its head
  int readTimeoutSeconds = 30;             // reading a request body
  int writeTimeoutSeconds = 30;
  int keepAliveSeconds = 15;  // an idle connection waits this long for its next request
  int keepAliveMaxRequests = 10000;
  std::string bucket = "orvel";
  std::vector<std::string> apiKeys;  // empty: every key is accepted
  HashLimits hashLimits = HashLimits::Interactive();
  int hashWorkers = 4;
  int64_t idTokenSeconds = 3600;
  int64_t refreshTokenSeconds = 180LL * 24 * 3600;
  // Failed sign-ins an hour: from one address on one account, on one account from anywhere (far
  // above the first, so that others cannot lock the owner out; `admin unlock` lifts it), and
  // from one address on any accounts.
  int pairFailuresPerHour = 10;
  int accountFailuresPerHour = 100;
  int addressFailuresPerHour = 300;
  int signUpsPerHour = 60;  // new accounts an hour from one address
  int64_t streamKeepAliveMs = 25000;
  bool logRequests = true;
};

}  // namespace orvelcloud
