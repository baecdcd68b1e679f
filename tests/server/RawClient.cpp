#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace orvelcloud::testing {

RawConnection::RawConnection(int port, const std::string& source) {
  mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mSocket < 0) return;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int yes = 1;
  ::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if ((source != "127.0.0.1" && ::bind(mSocket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) ||
      ::connect(mSocket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(mSocket);
    mSocket = -1;
  }
}

RawConnection::~RawConnection() {
  if (mSocket >= 0) ::close(mSocket);
}

bool RawConnection::Write(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string RawConnection::ReadUntil(const std::string& needle, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (mPending.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{mSocket, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16384];
    const ssize_t n = ::recv(mSocket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    mPending.append(buffer, static_cast<size_t>(n));
  }
  return mPending;
}

bool RawConnection::ClosedWithin(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{mSocket, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(mSocket, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    mPending.append(buffer, static_cast<size_t>(n));
  }
}

int RawConnection::ReadAnswer(std::string* body, int timeoutMs) {
  const std::string text = ReadUntil("\r\n\r\n", timeoutMs);
  const size_t headEnd = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return 0;
  const int status = std::atoi(text.c_str() + 9);
  size_t length = 0;
  for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
    const size_t at = text.find(name);
    if (at != std::string::npos && at < headEnd)
      length = std::strtoul(text.c_str() + at + std::strlen(name), nullptr, 10);
  }
  const size_t total = headEnd + 4 + length;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (mPending.size() < total) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{mSocket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16384];
    const ssize_t n = ::recv(mSocket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    mPending.append(buffer, static_cast<size_t>(n));
  }
  if (body) *body = mPending.substr(headEnd + 4, length);
  mPending.erase(0, std::min(total, mPending.size()));
  return status;
}

int RawRequest(int port, const std::string& source, const std::string& method, const std::string& target,
               const std::string& body, std::string* answer) {
  RawConnection connection(port, source);
  if (!connection.connected()) return 0;
  connection.Write(method + " " + target +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                   "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return connection.ReadAnswer(answer);
}

}  // namespace orvelcloud::testing
