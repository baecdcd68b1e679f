#pragma once
// A TCP relay on loopback between an app under test and its server, which a test can cut: Cut()
// closes the relay's port (a new connection is refused) and drops every connection under way, as
// a network that goes away does; Restore() opens the same port again. Bytes pass unchanged, in
// both directions, on a thread of the relay's own. Header-only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orveltest {

class LoopbackRelay {
 public:
  // Relays to 127.0.0.1:`targetPort` from a free loopback port of its own.
  explicit LoopbackRelay(int targetPort) : mTargetPort(targetPort) {
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (!Listen()) return;
    mThread = std::thread([this] { Loop(); });
  }

  ~LoopbackRelay() {
    Command(STOP);
    if (mThread.joinable()) mThread.join();
    for (const int fd : mWake)
      if (fd >= 0) close(fd);
  }

  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  bool ready() const { return mThread.joinable(); }
  int port() const { return mPort; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(mPort); }

  // Both return once the relay has done it.
  void Cut() { Command(CUT); }
  bool Restore() {
    Command(RESTORE);
    std::lock_guard lock(mMutex);
    return mListener >= 0;
  }

 private:
  enum Order : char { NONE = 0, CUT = 'c', RESTORE = 'r', STOP = 's' };

  struct Pair {
    int app = -1;
    int server = -1;
  };

  void Command(Order order) {
    if (!mThread.joinable()) return;
    std::unique_lock lock(mMutex);
    mOrder = order;
    const char byte = order;
    if (write(mWake[1], &byte, 1) != 1) return;
    mDone.wait(lock, [this] { return mOrder == NONE; });
  }

  bool Listen() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(mPort));
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(fd);
      return false;
    }
    mPort = ntohs(address.sin_port);
    mListener = fd;
    return true;
  }

  int ConnectToServer() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(mTargetPort));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }

  static void Drop(Pair& pair) {
    for (int* fd : {&pair.app, &pair.server}) {
      if (*fd < 0) continue;
      shutdown(*fd, SHUT_RDWR);
      close(*fd);
      *fd = -1;
    }
  }

  // Moves what `from` has to `to`; false when either side is done.
  static bool Pass(int from, int to) {
    char buffer[64 * 1024];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = write(to, buffer + sent, static_cast<size_t>(n - sent));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  void Loop() {
    std::vector<Pair> pairs;
    for (;;) {
      std::vector<pollfd> polled = {{mWake[0], POLLIN, 0}};
      int listener = -1;
      {
        std::lock_guard lock(mMutex);
        listener = mListener;
      }
      if (listener >= 0) polled.push_back({listener, POLLIN, 0});
      const size_t first = polled.size();
      for (const Pair& pair : pairs) {
        polled.push_back({pair.app, POLLIN, 0});
        polled.push_back({pair.server, POLLIN, 0});
      }
      if (poll(polled.data(), polled.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (polled[0].revents != 0) {
        char byte = 0;
        while (read(mWake[0], &byte, 1) == 1) {}
        std::lock_guard lock(mMutex);
        const Order order = mOrder;
        if (order == CUT || order == STOP) {
          for (Pair& pair : pairs) Drop(pair);
          pairs.clear();
          if (mListener >= 0) close(mListener);
          mListener = -1;
        } else if (order == RESTORE && mListener < 0) {
          Listen();
        }
        mOrder = NONE;
        mDone.notify_all();
        if (order == STOP) return;
        continue;
      }
      std::vector<Pair> alive;
      if (listener >= 0 && (polled[1].revents & POLLIN) != 0) {
        const int app = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (app >= 0) {
          const int on = 1;
          setsockopt(app, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          Pair pair{app, ConnectToServer()};
          if (pair.server < 0) {
            Drop(pair);
          } else {
            // A side that stops reading (a process held still) drops its connection rather
            // than holding the relay up.
            const timeval limit{5, 0};
            for (const int fd : {pair.app, pair.server})
              setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            alive.push_back(pair);
          }
        }
      }
      for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& pair = pairs[i];
        const short fromApp = polled[first + 2 * i].revents;
        const short fromServer = polled[first + 2 * i + 1].revents;
        bool open = true;
        if (fromApp != 0) open = Pass(pair.app, pair.server);
        if (open && fromServer != 0) open = Pass(pair.server, pair.app);
        if (open) {
          alive.push_back(pair);
        } else {
          Drop(pair);
        }
      }
      pairs.swap(alive);
    }
  }

  int mTargetPort;
  int mPort = 0;
  int mListener = -1;  // guarded by mMutex once the thread runs
  int mWake[2] = {-1, -1};
  std::mutex mMutex;
  std::condition_variable mDone;
  Order mOrder = NONE;
  std::thread mThread;
};

}  // namespace orveltest
