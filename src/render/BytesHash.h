#pragma once
// A running 64-bit hash of raw bytes, for fingerprints of what a frame draws: equal bytes in the
// same order give equal hashes. Made for speed, not to resist anyone choosing the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace render {

class BytesHash {
 public:
  void Mix(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      h_ = (h_ ^ w) * 0x100000001B3ull;
      h_ ^= h_ >> 29;
    }
    for (; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001B3ull;
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace render
