/*
 * Checks that a timer fires once, on the main thread, and that an expiry already queued is dropped
 * when the timer is stopped or started again. A worker thread notices the expiry and posts it; the
 * callback runs only when the main thread drains its queue in a frame. The tests use the gap
 * between those two steps, first with a manual clock and then with the real one, and read the
 * service's posted count to know that the worker has acted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "engine/Engine.h"
#include "engine/OneShotTimer.h"
#include "engine/TestEngine.h"
#include "engine/detail/TimerService.h"

using namespace engine;

TEST(OneShotTimer, FiresOnTheMainLoopAsTheManualClockPassesIt) {
  TestEngine t;
  int fired = 0;
  std::thread::id firedOn;
  OneShotTimer timer([&] {
    ++fired;
    firedOn = std::this_thread::get_id();
  });
  timer.Start(8000);
  EXPECT_TRUE(timer.IsRunning());
  // The interval is in milliseconds and the clock in seconds: 7.99 s is just short of 8000 ms, and
  // the next step passes it.
  t.Advance(7.99, 0.05);
  EXPECT_EQ(fired, 0);
  t.Advance(0.05, 0.05);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(firedOn, std::this_thread::get_id());
  EXPECT_FALSE(timer.IsRunning());
  t.Advance(10.0, 0.5);
  EXPECT_EQ(fired, 1) << "one shot";
}

TEST(OneShotTimer, ReArmingStoppingOrDisposingBeatsAnExpiryAlreadyQueued) {
  enum class Then { REARM, STOP, DISPOSE };
  for (Then then : {Then::REARM, Then::STOP, Then::DISPOSE}) {
    TestEngine t;
    int fired = 0;
    OneShotTimer timer([&] { ++fired; });
    timer.Start(2000);
    // Counted before the clock moves: the timer thread may post the expiry as soon as it does.
    const std::uint64_t postedBefore = t.engine().timers()->posted();
    // Moves the clock without running a frame, so the expiry is posted but not yet delivered.
    t.clock().Advance(2.5);
    t.FlushTimers();  // the worker has fired: the old expiry waits in the queue
    ASSERT_EQ(t.engine().timers()->posted(), postedBefore + 1);
    switch (then) {
      case Then::REARM:
        timer.Start(2000);
        break;
      case Then::STOP:
        timer.Stop();
        break;
      case Then::DISPOSE:
        timer.Dispose();
        break;
    }
    // Drains the queue with no time passing, so a callback here could come only from the old
    // expiry.
    t.RunFrames(1, 0.0);
    EXPECT_EQ(fired, 0) << "old expiry delivered after " << static_cast<int>(then);
    EXPECT_EQ(timer.IsRunning(), then == Then::REARM);
    // A timer started again at 2.5 s is due at 4.5 s, which this reaches; the other two stay
    // silent.
    t.Advance(2.0, 0.1);
    EXPECT_EQ(fired, then == Then::REARM ? 1 : 0) << static_cast<int>(then);
    if (then == Then::DISPOSE) {
      timer.Start(10);
      t.Advance(1.0, 0.1);
      EXPECT_EQ(fired, 0) << "a disposed timer stays stopped";
    }
  }
}

// The same race on the real clock, with the timer thread running freely: every expiry that the
// worker posts belongs to a generation that the main thread stops before it next drains.
TEST(OneShotTimer, RealClockRaceNeverDeliversAStoppedExpiry) {
  auto folder = std::filesystem::temp_directory_path() / ("orvel-timer-race-" + std::to_string(::getpid()));
  EngineOptions options;
  options.settingsPath = (folder / "settings.json").string();
  Engine engine(options);
  int fired = 0;
  OneShotTimer timer([&] { ++fired; });
  auto service = engine.timers();
  int raced = 0;
  for (int round = 0; round < 200; ++round) {
    // Read before Start, because a 0.05 ms timer may post before the next line runs.
    std::uint64_t before = service->posted();
    timer.Start(0.05);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (service->posted() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (service->posted() > before) ++raced;
    // No frame has run since the post, so the expiry is still queued when Stop is called, and
    // RunFrame then has to discard it.
    timer.Stop();
    engine.RunFrame();
  }
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(raced, 200) << "the worker should have fired every round within the bound";

  // Without this last part, a timer that never delivered at all would also pass the zero check
  // above.
  timer.Start(0.05);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fired == 0 && std::chrono::steady_clock::now() < deadline) {
    engine.RunFrame();
    std::this_thread::yield();
  }
  EXPECT_EQ(fired, 1) << "an armed timer still delivers";
  std::filesystem::remove_all(folder);
}
