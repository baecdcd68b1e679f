#pragma once
// A lean HTTP/1.1 keep-alive client for loopback load (plain sockets, one blocking connection
// per thread, so the load generator spends as little of the shared machine as it can), and
// the timed loop that drives many of them at once.

#include <functional>
#include <string>
#include <vector>

namespace orvelload {

class HttpConnection {
 public:
  explicit HttpConnection(int port) : mPort(port) {}
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends one request (reconnecting when the server closed the connection) and answers the
  // status, or -1 when no answer came; `body` receives the answer's body.
  int Send(const std::string& method, const std::string& target, const std::string& content,
           std::string* body = nullptr);

 private:
  bool Connect();
  bool ReadAnswer(int& status, std::string* body, bool& keepAlive);
  bool Fill();
  void Close();

  int mPort;
  int mFd = -1;
  std::string mBuffer;  // bytes read but not used yet
};

struct Figures {
  std::string name;
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  long errors = 0;
  long done = 0;  // requests (transactions) answered without error
  // What each cost, as measured around the phase (negative: not measured): CPU microseconds
  // of PostgreSQL, of the orvel-cloud processes and of the load generator, and statements run
  // by the database.
  double postgresUs = -1;
  double serverUs = -1;
  double loadUs = -1;
  double statements = -1;
};

// Runs `request(thread, i)` from `threads` threads for `seconds`, timing each; a request
// answers false on failure.
Figures Drive(const std::string& name, int threads, double seconds,
              const std::function<bool(int thread, long i)>& request);

}  // namespace orvelload
