#pragma once
// One D-Bus connection and the thread that owns it. Every use of the connection, and of the
// proxies and objects made on it, happens on that thread: other threads hand work over with
// Post or Run. The connection never blocks the caller's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sdbus {
class IConnection;
}

namespace platform {

class BluezBus {
 public:
  // Starts the thread that connects to the bus at `address` ("" for the system bus). Returns at
  // once; work posted meanwhile runs after the attempt, and finds broken() set if it failed.
  // `onBroken` runs on the bus thread, once, when an open connection fails.
  static std::unique_ptr<BluezBus> Open(const std::string& address,
                                        std::function<void(const std::string& reason)> onBroken = {});

  ~BluezBus();
  BluezBus(const BluezBus&) = delete;
  BluezBus& operator=(const BluezBus&) = delete;

  // Any thread: queue work for the bus thread, in order. False once the bus is stopping.
  bool Post(std::function<void()> work);
  // Any thread: run work on the bus thread and wait until it is done (at once when called
  // there). Work posted after the bus began stopping is not run.
  void Run(const std::function<void()>& work);

  // Bus thread only.
  sdbus::IConnection& connection();
  bool OnBusThread() const;
  // True once the connection failed or could not be made; it then stays unusable and the
  // owner opens a new one. brokenReason() says why.
  bool broken() const;
  std::string brokenReason() const;

 private:
  BluezBus() = default;
  void Loop();
  void RunPosted();
  void MarkBroken(const std::string& reason);

  std::function<void(const std::string& reason)> onBroken_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::thread thread_;
  std::thread::id threadId_;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool stopping_ = false;
  bool broken_ = false;
  std::string brokenReason_;
};

}  // namespace platform
