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
  int port = 8642;                  // 0 picks a free port
  std::string dataDir = "orvel-data";
  std::string store;                // postgresql://… for a shared database; empty: SQLite in dataDir
  int storePoolSize = 32;           // PostgreSQL connections per process for writes, as many for reads
  std::string tlsCertFile;          // TLS when both files are set
  std::string tlsKeyFile;
  std::string adminTokenFile;       // default: <dataDir>/admin-token
  size_t maxBodyBytes = 16 * 1024 * 1024;
  int threads = 96;                 // request threads; each open connection holds one
  int maxStreams = 48;              // push streams at once (each holds a request thread)
  int readTimeoutSeconds = 30;
  int writeTimeoutSeconds = 30;
  int keepAliveSeconds = 15;
  int keepAliveMaxRequests = 10000;
  std::string bucket = "orvel";
  std::vector<std::string> apiKeys;  // empty: every key is accepted
  HashLimits hashLimits = HashLimits::Interactive();
  int hashWorkers = 4;
  int64_t idTokenSeconds = 3600;
  int64_t refreshTokenSeconds = 180LL * 24 * 3600;
  int accountFailuresPerHour = 100;
  int addressFailuresPerHour = 300;
  int64_t streamKeepAliveMs = 25000;
  bool logRequests = true;
};

}  // namespace orvelcloud
