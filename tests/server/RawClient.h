#pragma once
// A bare HTTP/1.1 client over a loopback socket, for requests no well-behaved client sends:
// slow, oversized, malformed, from another loopback address (127.0.0.x), or many held open.

#include <string>

namespace orvelcloud::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port` from `source` (any 127.0.0.x); not connected() on failure.
  explicit RawConnection(int port, const std::string& source = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return mSocket >= 0; }
  // False when the server has closed the connection (or it fails).
  bool Write(const std::string& bytes);
  // Reads until `needle` has arrived, the server closes, or `timeoutMs` passes; answers all read.
  std::string ReadUntil(const std::string& needle, int timeoutMs = 5000);
  // Whether the server closes the connection within `timeoutMs` (what it sends is read and dropped).
  bool ClosedWithin(int timeoutMs);
  // One whole answer: status and body (Content-Length answers only); status 0 when none came.
  int ReadAnswer(std::string* body = nullptr, int timeoutMs = 5000);

 private:
  int mSocket = -1;
  std::string mPending;
};

// One request on a fresh connection from `source`; the answer's status, and its body in `body`.
int RawRequest(int port, const std::string& source, const std::string& method, const std::string& target,
               const std::string& body, std::string* answer = nullptr);

}  // namespace orvelcloud::testing
