/*
 * Sends HTTP requests over loopback sockets and measures how a callback performs when many threads
 * call it. A connection keeps its socket and the bytes received but not yet parsed, so one answer
 * can end and the next begin in the same buffer. Sending opens the socket when needed, writes the
 * request and parses the answer, then leaves the socket open for the next call unless the answer
 * rules that out. The driver knows nothing of HTTP: it times the callback and merges the threads'
 * samples into rates and percentiles.
 */
#include "HttpLoad.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvelload {

namespace {

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // A peer that has closed gives an error here; without MSG_NOSIGNAL the write would raise
    // SIGPIPE, which by default ends the process. A short write is normal, so the loop goes on
    // from `sent`.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// `name` must be given in lower case, since only the line's side is lowered. The value comes back
// trimmed and still points into the line's own memory.
bool HeaderIs(std::string_view line, std::string_view name, std::string_view* value) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  std::string_view rest = line.substr(name.size() + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.remove_suffix(1);
  *value = rest;
  return true;
}

bool ContainsWord(std::string_view text, std::string_view word) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

}  // namespace

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::Close() {
  if (mFd >= 0) close(mFd);
  mFd = -1;
  // Bytes left from the old connection would otherwise be read as the start of the next one's
  // answer.
  mBuffer.clear();
}

bool HttpConnection::Connect() {
  Close();
  mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mFd < 0) return false;
  const int one = 1;
  // Sends small requests at once, so Nagle's delay does not show up in the latencies.
  setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A server silent for 30 seconds makes recv fail, which ends the read as a closed connection
  // does.
  timeval timeout{30, 0};
  setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(mPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  return true;
}

bool HttpConnection::Fill() {
  char chunk[16384];
  for (;;) {
    const ssize_t n = recv(mFd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    mBuffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

bool HttpConnection::ReadAnswer(int& status, std::string* body, bool& keepAlive) {
  size_t end;
  while ((end = mBuffer.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return false;
  }
  const std::string_view head(mBuffer.data(), end);
  // The shortest head accepted is like "HTTP/1.1 200": 12 characters, with the status at offsets 9
  // to 11.
  if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return false;
  status = std::atoi(std::string(head.substr(9, 3)).c_str());
  // The version sets the default, persistent for 1.1 only, and a Connection header below can
  // override it.
  keepAlive = head.compare(0, 8, "HTTP/1.1") == 0;
  long length = -1;
  bool chunked = false;
  size_t lineStart = head.find("\r\n");
  while (lineStart != std::string_view::npos && lineStart + 2 < head.size()) {
    const size_t next = head.find("\r\n", lineStart + 2);
    // `lineStart` is the CRLF before the line, so the text begins two characters later; the status
    // line is thereby skipped.
    const std::string_view line =
        head.substr(lineStart + 2, (next == std::string_view::npos ? head.size() : next) - lineStart - 2);
    std::string_view value;
    if (HeaderIs(line, "content-length", &value)) length = std::atol(std::string(value).c_str());
    if (HeaderIs(line, "transfer-encoding", &value)) chunked = ContainsWord(value, "chunked");
    if (HeaderIs(line, "connection", &value)) {
      if (ContainsWord(value, "close")) keepAlive = false;
      if (ContainsWord(value, "keep-alive")) keepAlive = true;
    }
    lineStart = next;
  }
  // `head` points into this buffer and must not be used after the erase.
  mBuffer.erase(0, end + 4);
  std::string content;
  if (chunked) {
    for (;;) {
      size_t lineEnd;
      while ((lineEnd = mBuffer.find("\r\n")) == std::string::npos) {
        if (!Fill()) return false;
      }
      const long size = std::strtol(mBuffer.substr(0, lineEnd).c_str(), nullptr, 16);
      if (size < 0) return false;
      // Waits for the size line, the data and both CRLFs: "5\r\nhello\r\n" has lineEnd 1 and needs
      // 1 + 2 + 5 + 2 = 10 bytes.
      while (mBuffer.size() < lineEnd + 2 + static_cast<size_t>(size) + 2) {
        if (!Fill()) return false;
      }
      content.append(mBuffer, lineEnd + 2, static_cast<size_t>(size));
      mBuffer.erase(0, lineEnd + 2 + static_cast<size_t>(size) + 2);
      if (size == 0) break;  // no trailers are sent to us
    }
  } else if (length >= 0) {
    while (mBuffer.size() < static_cast<size_t>(length)) {
      if (!Fill()) return false;
    }
    content = mBuffer.substr(0, static_cast<size_t>(length));
    mBuffer.erase(0, static_cast<size_t>(length));
  } else {
    // With neither length nor chunks, the body runs until receiving stops, so the connection
    // cannot be reused.
    while (Fill()) {}
    content = std::move(mBuffer);
    mBuffer.clear();
    keepAlive = false;
  }
  if (body) *body = std::move(content);
  return true;
}

int HttpConnection::Send(const std::string& method, const std::string& target, const std::string& content,
                         std::string* body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!content.empty() || method == "PUT" || method == "POST" || method == "PATCH") {
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(content.size()) + "\r\n";
  }
  request += "\r\n";
  request += content;
  // One more try on a fresh connection when a kept-alive one turns out closed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Only a reused connection earns a second try; a failure on a new one is reported at once as
    // -1.
    const bool fresh = mFd < 0;
    if (fresh && !Connect()) return -1;
    int status = 0;
    bool keepAlive = true;
    if (SendAll(mFd, request) && ReadAnswer(status, body, keepAlive)) {
      if (!keepAlive) Close();
      return status;
    }
    Close();
    if (fresh) return -1;
  }
  return -1;
}

Figures Drive(const std::string& name, int threads, double seconds,
              const std::function<bool(int thread, long i)>& request) {
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> errors{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point end;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Samples stay private to the thread until the end, so the lock is never taken while
      // requests are being timed.
      std::vector<double> mine;
      mine.reserve(1 << 16);
      ++ready;
      while (!go) std::this_thread::yield();
      for (long i = 0; Clock::now() < end; ++i) {
        const auto before = Clock::now();
        if (!request(t, i)) ++errors;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  while (ready < threads) std::this_thread::yield();
  const auto start = Clock::now();
  // `end` is a plain variable, so it must be set before `go`, whose atomic store makes it visible
  // to the waiting workers.
  end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  go = true;
  for (auto& worker : workers) worker.join();
  // Taken after the joins, so it includes requests that began before `end` and finished later.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Figures figures{name};
  figures.errors = errors;
  figures.done = static_cast<long>(latencies.size()) - errors;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    // Failed requests are left out of the rate, but their times still count in the percentiles.
    figures.perSecond = static_cast<double>(latencies.size() - static_cast<size_t>(errors)) / elapsed;
    figures.p50Ms = latencies[latencies.size() / 2];
    // With 200 sorted samples this is index 198, and the median above is index 100.
    figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  return figures;
}

}  // namespace orvelload
