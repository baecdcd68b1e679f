#include "cloudcommon/PushKey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cloudcommon {
namespace {

TEST(PushKeyTest, EncodesTimeMostSignificantFirstInTheAlphabet) {
  PushKeyGenerator generator(7);
  struct Case {
    int64_t milliseconds;
    std::string timePart;
  };
  const Case cases[] = {
      {0, "--------"}, {1, "-------0"}, {63, "-------z"}, {64, "------0-"}, {1766439000000, "-Oh6y0U-"},
  };
  for (const Case& c : cases) {
    const std::string key = generator.Next(c.milliseconds);
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.substr(0, 8), c.timePart) << c.milliseconds;
    for (char ch : key) EXPECT_NE(std::string(kPushKeyAlphabet).find(ch), std::string::npos);
  }
}

TEST(PushKeyTest, KeysSortInTheOrderTheyWereMadeEvenInOneMillisecondOrWhenTheClockStepsBack) {
  PushKeyGenerator generator(42);
  std::vector<std::string> keys;
  // 999 and 4000 step back: encoded as they are, their keys would sort before those of 1000 and
  // 5000.
  const int64_t times[] = {1000, 1000, 1000, 999, 1001, 1001, 5000, 4000};
  for (int64_t t : times) keys.push_back(generator.Next(t));
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << i;
  // Same millisecond: the random part counts up by one.
  EXPECT_EQ(keys[0].substr(0, 19), keys[1].substr(0, 19));
}

TEST(PushKeyTest, SameSeedGivesSameKeysAndDifferentSeedsDiffer) {
  PushKeyGenerator a(1);
  PushKeyGenerator b(1);
  PushKeyGenerator c(2);
  const std::string ka = a.Next(123456);
  EXPECT_EQ(ka, b.Next(123456));
  EXPECT_NE(ka, c.Next(123456));
}

TEST(PushKeyTest, ConcurrentCallersNeverGetTheSameKey) {
  PushKeyGenerator generator;
  std::vector<std::vector<std::string>> perThread(4);
  std::vector<std::thread> threads;
  for (auto& out : perThread) {
    threads.emplace_back([&generator, &out] {
      for (int i = 0; i < 500; ++i) out.push_back(generator.Next(77));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& out : perThread) {
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]);
    all.insert(out.begin(), out.end());
  }
  // 4 threads with 500 keys: a single duplicate would leave the set smaller than 2000.
  EXPECT_EQ(all.size(), 2000u);
}

}  // namespace
}  // namespace cloudcommon
