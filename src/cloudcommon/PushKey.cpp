#include "cloudcommon/PushKey.h"

namespace cloudcommon {

namespace {

uint64_t SeedFromDevice() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

PushKeyGenerator::PushKeyGenerator() : mRandom(SeedFromDevice()) {}

PushKeyGenerator::PushKeyGenerator(uint64_t seed) : mRandom(seed) {}

std::string PushKeyGenerator::Next(int64_t nowMilliseconds) {
  std::lock_guard lock(mMutex);
  if (nowMilliseconds < 0) {
    nowMilliseconds = 0;
  }
  if (nowMilliseconds > mLastMilliseconds) {
    std::uniform_int_distribution<int> digit(0, 63);
    for (int& value : mLastRandom) {
      value = digit(mRandom);
    }
    mLastMilliseconds = nowMilliseconds;
  } else {
    // Same millisecond, or the clock went back: keep the last time and count up so the order
    // of keys stays the order they were made in.
    int i = kPushKeyRandomChars - 1;
    while (i >= 0 && mLastRandom[i] == 63) {
      mLastRandom[i] = 0;
      --i;
    }
    if (i >= 0) {
      ++mLastRandom[i];
    } else {
      // Every random digit wrapped: move on to the next millisecond so the key still grows.
      ++mLastMilliseconds;
    }
  }

  std::string key(kPushKeyLength, '-');
  int64_t time = mLastMilliseconds;
  for (int i = kPushKeyTimeChars - 1; i >= 0; --i) {
    key[i] = kPushKeyAlphabet[time % 64];
    time /= 64;
  }
  for (int i = 0; i < kPushKeyRandomChars; ++i) {
    key[kPushKeyTimeChars + i] = kPushKeyAlphabet[mLastRandom[i]];
  }
  return key;
}

}  // namespace cloudcommon
