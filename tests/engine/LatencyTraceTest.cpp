/*
 * Checks the delay measured from a value's arrival to the frame that shows it, the summary of such
 * delays, and the hooks around queued work at frame start. The trace is static state that its test
 * switches on and off, and the test moves the clock by hand, so the expected delay is known.
 */
#include "engine/LatencyTrace.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/Dispatcher.h"
#include "engine/TestEngine.h"

namespace engine {
namespace {

TEST(LatencyTraceTest, AValueCountsFromItsDeliveryToTheFirstFramePresentedAfterItWasRead) {
  TestEngine test;
  LatencyTrace::Enable(true);
  test.clock().Advance(1.0);
  LatencyTrace::Delivered();
  test.clock().Advance(0.010);
  LatencyTrace::Presented();  // not taken by a tick yet: not shown
  LatencyTrace::Consumed();
  test.clock().Advance(0.005);
  LatencyTrace::Presented();  // taken, but the position was not read
  LatencyTrace::Delivered();  // a second value, after the tick
  LatencyTrace::Read();
  test.clock().Advance(0.004);
  LatencyTrace::Presented();
  const std::vector<double> ms = LatencyTrace::TakeMilliseconds();
  ASSERT_EQ(1u, ms.size()) << "the second value came after the tick: not shown yet";
  // Delivered at 1.000 s and shown at 1.019 s: 10 + 5 + 4 ms. The two earlier presents did not end
  // the measurement.
  EXPECT_NEAR(19.0, ms[0], 1e-6);
  LatencyTrace::Enable(false);
}

TEST(LatencyTraceTest, SummaryTakesNearestRanks) {
  struct Case {
    std::vector<double> ms;
    double p50, p95, max;
  };
  // The last case holds 1 to 20 out of order: rank 0.5 * 20 = 10 gives 10, and rank 0.95 * 20 = 19
  // gives 19. An empty list gives zeros.
  const std::array<Case, 3> cases{
      {{{}, 0, 0, 0},
       {{5}, 5, 5, 5},
       {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5, 20, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 10, 19, 20}}};
  for (const Case& c : cases) {
    const auto s = LatencyTrace::Summarise(c.ms);
    EXPECT_EQ(c.ms.size(), s.samples);
    EXPECT_EQ(c.p50, s.p50Milliseconds);
    EXPECT_EQ(c.p95, s.p95Milliseconds);
    EXPECT_EQ(c.max, s.maxMilliseconds);
  }
}

TEST(FrameStartHookTest, HooksRunAroundTheDeliveryOfQueuedWorkInOrder) {
  TestEngine test;
  std::vector<std::string> order;
  // Work posted from this hook still runs in the same frame, ahead of the AFTER_DISPATCH hook.
  const int before = test.engine().AddFrameStartHook(FrameStage::BEFORE_DISPATCH, [&] {
    order.push_back("before");
    MainThreadDispatcher::Post([&] { order.push_back("posted before"); });
  });
  test.engine().AddFrameStartHook(FrameStage::AFTER_DISPATCH, [&] { order.push_back("after"); });
  test.RunFrames(1);
  EXPECT_EQ((std::vector<std::string>{"before", "posted before", "after"}), order);
  test.engine().RemoveFrameStartHook(before);
  order.clear();
  test.RunFrames(1);
  EXPECT_EQ(std::vector<std::string>{"after"}, order);
}

}  // namespace
}  // namespace engine
