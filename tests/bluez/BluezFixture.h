#pragma once
// A private bus with the BlueZ mock on it, and helpers that wait, with a bounded real-time
// limit, for what crosses the bus: the D-Bus threads are real, so these waits are the one place
// where the bluez tests look at the wall clock.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bluez/mock/MockBluez.h"
#include "bluez/mock/PrivateBus.h"

namespace bluez_mock {

inline const std::string SENSOR_A = "C0:FF:EE:00:00:0A";
inline const std::string SENSOR_B = "C0:FF:EE:00:00:0B";
inline const std::string HEADSET = "A4:5E:60:11:22:33";

// Waits up to `limit` for `condition`, checking every millisecond.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Messages handed over by the backend, in order, with a read position.
class MessageLog {
 public:
  void Add(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
    changed_.notify_all();
  }

  // The next message not read yet, waiting for it; "" when none comes in time.
  std::string Next(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return read_ < messages_.size(); })) return "";
    return messages_[read_++];
  }

  // Skips to the first unread message that starts with `prefix` and returns it; "" when none
  // comes in time.
  std::string NextStartingWith(const std::string& prefix,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (read_ < messages_.size()) {
        const std::string& message = messages_[read_++];
        if (message.rfind(prefix, 0) == 0) return message;
      }
      if (changed_.wait_until(lock, end) == std::cv_status::timeout && read_ >= messages_.size()) return "";
    }
  }

  // Everything not read yet, after giving the bus `quiet` to deliver what is in flight.
  std::vector<std::string> Rest(std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    std::this_thread::sleep_for(quiet);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> rest(messages_.begin() + static_cast<long>(read_), messages_.end());
    read_ = messages_.size();
    return rest;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::size_t read_ = 0;
};

inline MockSensor Sensor(const std::string& address, const std::string& name) {
  MockSensor sensor;
  sensor.address = address;
  sensor.name = name;
  return sensor;
}

// A 20-byte notification: identity orientation, calibration 3, the given type, firmware and battery.
inline std::vector<uint8_t> Packet(uint8_t type = 1, uint8_t firmware = 5, uint8_t battery = 90) {
  std::vector<uint8_t> packet(20, 0);
  packet[0] = 0x27;  // w = 1.0
  packet[1] = 0x10;
  packet[16] = 3;
  packet[17] = type;
  packet[18] = firmware;
  packet[19] = battery;
  return packet;
}

}  // namespace bluez_mock
