#pragma once
// The server's notion of now, in milliseconds since 1970. Tests hand in a manual clock.

#include <chrono>
#include <cstdint>
#include <functional>

namespace orvelcloud {

using Clock = std::function<int64_t()>;

inline Clock SystemClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

}  // namespace orvelcloud
