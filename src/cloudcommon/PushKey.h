#pragma once
// Makes the database's push keys: 20 characters that sort in the order they were made.
// Safe to call from any thread; one generator per process keeps keys of that process ordered.

#include <array>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace cloudcommon {

// The 64 characters of push keys, in ascending byte order.
inline constexpr char kPushKeyAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
inline constexpr int kPushKeyLength = 20;
inline constexpr int kPushKeyTimeChars = 8;
inline constexpr int kPushKeyRandomChars = 12;

class PushKeyGenerator {
 public:
  PushKeyGenerator();
  explicit PushKeyGenerator(uint64_t seed);

  // The first 8 characters encode the milliseconds, the last 12 are random. Within one
  // millisecond (or when the clock steps back) the previous random part plus one is used, so
  // every key sorts after the one before it.
  std::string Next(int64_t nowMilliseconds);

 private:
  std::mutex mMutex;
  std::mt19937_64 mRandom;
  int64_t mLastMilliseconds = -1;
  std::array<int, kPushKeyRandomChars> mLastRandom{};
};

}  // namespace cloudcommon
