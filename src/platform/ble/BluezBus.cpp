/*
 * Runs one D-Bus connection on a thread of its own, fed by a queue of functions. Open starts the
 * thread, which probes the address, connects and enters Loop; Post queues work and writes to an
 * eventfd, waking the poll in which Loop also watches the connection. The mutex guards the queue,
 * the stop flag and the broken state, while the connection is made and destroyed on the bus
 * thread. When connecting fails or the connection is lost, Loop carries on without it, so posted
 * work still runs and can check broken(). The destructor raises the stop flag, wakes the loop and
 * joins.
 */
#include "platform/ble/BluezBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sdbus-c++/sdbus-c++.h>
#include <future>

#include "engine/Log.h"

namespace platform {

namespace {

// The value of `key` in one D-Bus address entry ("unix:path=/run/x,guid=..."), %-escapes undone.
std::string AddressValue(const std::string& entry, const std::string& key) {
  // start rests on the separator before each pair, first the colon and then each comma; after the
  // last pair it becomes npos and ends the loop.
  std::size_t start = entry.find(':');
  while (start != std::string::npos) {
    ++start;
    std::size_t end = entry.find(',', start);
    std::string pair = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (pair.rfind(key + "=", 0) == 0) {
      std::string raw = pair.substr(key.size() + 1), value;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two characters after the percent sign: "%20" becomes a space, while a
        // trailing "%2" is copied unchanged.
        if (raw[i] == '%' && i + 2 < raw.size()) {
          value += static_cast<char>(std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        } else {
          value += raw[i];
        }
      }
      return value;
    }
    start = end;
  }
  return "";
}

// Whether a bus answers at `address` ("" for the system bus). Only local sockets are tried;
// for any other kind of address the connection attempt itself decides. Trying first keeps a
// failed attempt from going through the D-Bus library, which leaks a little on that path, and
// the device layer retries every few seconds while Bluetooth cannot be reached.
bool Reachable(std::string address, std::string& reason) {
  if (address.empty()) {
    const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    address = system && *system ? system : "unix:path=/run/dbus/system_bus_socket";
  }
  std::size_t start = 0;
  while (start <= address.size()) {
    std::size_t end = address.find(';', start);
    std::string entry = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // One past the size ends the loop after the last entry; a trailing ";" gives one more, empty
    // entry, which is skipped.
    start = end == std::string::npos ? address.size() + 1 : end + 1;
    if (entry.empty()) continue;
    if (entry.rfind("unix:", 0) != 0) return true;
    std::string path = AddressValue(entry, "path");
    std::string abstract = AddressValue(entry, "abstract");
    if (path.empty() && abstract.empty()) return true;
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    std::string name = path.empty() ? abstract : path;
    // The extra byte is the path's terminator or the abstract name's leading zero. With the 108
    // bytes Linux has here, 107 characters fit and 108 do not.
    if (name.size() + 1 > sizeof socketAddress.sun_path) continue;
    std::size_t offset = path.empty() ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(socketAddress.sun_path + offset, name.data(), name.size());
    // The length must be exact, because the kernel counts each byte within it as part of an
    // abstract name. A five-character name adds six bytes either way: a leading zero for abstract,
    // a terminator for a path.
    socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (offset ? 0 : 1));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int result = connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), length);
    // Saved before close, which may overwrite errno.
    int error = errno;
    close(fd);
    if (result == 0) return true;
    // Each failed entry replaces the reason, so the last failure is the one reported.
    reason = "Failed to open bus (" + std::string(std::strerror(error)) + ")";
  }
  if (reason.empty()) reason = "Failed to open bus (no usable address)";
  return false;
}

}  // namespace

std::unique_ptr<BluezBus> BluezBus::Open(const std::string& address,
                                         std::function<void(const std::string& reason)> onBroken) {
  std::unique_ptr<BluezBus> bus(new BluezBus());
  bus->onBroken_ = std::move(onBroken);
  // Non-blocking, so neither a write in Post nor the read in Loop can stall its thread.
  bus->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (bus->wakeFd_ < 0) {
    bus->broken_ = true;
    bus->brokenReason_ = "cannot create the wake-up descriptor";
    return bus;
  }
  BluezBus* self = bus.get();
  std::promise<std::thread::id> started;
  auto startedId = started.get_future();
  bus->thread_ = std::thread([self, address, &started] {
    started.set_value(std::this_thread::get_id());
    std::string unreachable;
    if (!Reachable(address, unreachable)) {
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // A failed first attempt only sets the flag and the reason; onBroken_ is not called for
        // it.
        self->broken_ = true;
        self->brokenReason_ = unreachable;
      }
      // Without this loop, work posted to a bus that never connected would stay queued and a
      // caller of Run would keep waiting.
      self->Loop();
      return;
    }
    try {
      // The connection is made on the thread that will use it.
      self->connection_ = address.empty() ? sdbus::createSystemBusConnection()
                                          : sdbus::createSessionBusConnectionWithAddress(address);
    } catch (const sdbus::Error& e) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->broken_ = true;
      self->brokenReason_ = e.getMessage().empty() ? e.getName() : e.getMessage();
    }
    self->Loop();
  });
  // Waits for the thread's id, not for the connection. The id is stored before anyone can post, so
  // posted work that calls Run is recognised as being on the bus thread.
  bus->threadId_ = startedId.get();
  return bus;
}

// Must run on another thread, since a thread cannot join itself. The descriptor is closed only
// after the join because Loop polls it until then.
BluezBus::~BluezBus() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool BluezBus::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    posted_.push_back(std::move(work));
  }
  uint64_t one = 1;
  [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
  return true;
}

void BluezBus::Run(const std::function<void()>& work) {
  // Posting and waiting here would deadlock: the waiting thread is the one that has to run the
  // work. An exception from work reaches the caller on this path only; otherwise RunPosted logs it
  // and Run returns normally.
  if (OnBusThread()) {
    work();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
  };
  // Wakes the waiter when the posted work is finished or dropped, whichever happens.
  struct Notifier {
    explicit Notifier(std::shared_ptr<Done> done) : state(std::move(done)) {}
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    std::shared_ptr<Done> state;
    ~Notifier() {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
      state->signal.notify_one();
    }
  };
  // Shared, so the notifier can finish signalling even if the waiter has already returned.
  auto state = std::make_shared<Done>();
  // std::function needs a copyable target, hence a shared pointer to the non-copyable notifier.
  auto notifier = std::make_shared<Notifier>(state);
  bool posted = Post([notifier = std::move(notifier), &work]() mutable {
    // Moved into a local so that the waiter wakes when this call ends, even by an exception, and
    // not when the whole batch is destroyed. The reference to work stays valid because Run waits
    // until then.
    auto finished = std::move(notifier);
    work();
  });
  if (!posted) return;
  std::unique_lock<std::mutex> lock(state->mutex);
  state->signal.wait(lock, [&] { return state->done; });
}

// Check broken() first: there is no connection to refer to if the attempt failed.
sdbus::IConnection& BluezBus::connection() { return *connection_; }

bool BluezBus::OnBusThread() const { return std::this_thread::get_id() == threadId_; }

bool BluezBus::broken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

std::string BluezBus::brokenReason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return brokenReason_;
}

// onBroken_ runs without mutex_ held, so it may call Post or broken(), which take that lock.
void BluezBus::MarkBroken(const std::string& reason) {
  engine::Log::Warning("D-Bus connection lost: " + reason);
  // The owner hears of it before anyone can see the flag and replace the connection.
  if (onBroken_) onBroken_(reason);
  std::lock_guard<std::mutex> lock(mutex_);
  broken_ = true;
  brokenReason_ = reason;
}

void BluezBus::RunPosted() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole queue lets items run unlocked and post more work, which lands in the
    // emptied queue for the next round.
    work.swap(posted_);
  }
  for (auto& item : work) {
    // Caught per item, so one failure does not cancel the rest of the batch.
    try {
      item();
    } catch (const std::exception& e) {
      engine::Log::Warning(std::string("D-Bus: ") + e.what());
    }
  }
}

void BluezBus::Loop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    RunPosted();
    bool isBroken = broken();
    int timeoutMs = -1;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    if (!isBroken) {
      try {
        while (connection_->processPendingRequest()) {
          // Run between messages, so a steady stream of them cannot hold back posted work.
          RunPosted();
        }
        auto poll = connection_->getEventLoopPollData();
        fds[1] = {poll.fd, poll.events, 0};
        timeoutMs = poll.getPollTimeout();
      } catch (const std::exception& e) {
        MarkBroken(e.what());
        // The next pass sees the broken flag, skips the connection and polls the wake-up
        // descriptor alone.
        continue;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      // Work posted since the last RunPosted must not wait for the connection's timeout, so poll
      // only checks and returns.
      if (!posted_.empty()) timeoutMs = 0;
    }
    ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // One read resets the counter, so three posts made before it need only one wake-up.
      [[maybe_unused]] auto got = read(wakeFd_, &count, sizeof count);
    }
  }
  // Leftover work may hold proxies or objects of this connection; it goes before the connection.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Destroying a dropped function also releases a Run waiting on it. This happens with mutex_
    // held, so captured objects must not call Post or broken() from their destructors.
    posted_.clear();
  }
  connection_.reset();
}

}  // namespace platform
