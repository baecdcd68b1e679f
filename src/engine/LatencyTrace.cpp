/*
 * Passes delivery times along three lists, one per stage, and turns them into latencies when a
 * frame is presented. Each call takes along all that the stage before it has gathered, so a time
 * gives a result only after Consumed, Read and Presented have followed it in that order. One mutex
 * guards the lists, and an atomic flag is tested first so that disabled tracing takes no lock.
 */
#include "engine/LatencyTrace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace engine {

namespace {

// A stage keeps at most this many times; a stage nobody advances (no one reads the position)
// then keeps the newest.
constexpr std::size_t STAGE_LIMIT = 100000;

struct State {
  std::mutex mutex;
  // The same results go to latencies, emptied by TakeMilliseconds, and to period, emptied by the
  // log line, so neither reader takes values from the other.
  std::vector<double> delivered, consumed, read, latencies, period;
  // Negative until the first presented frame after enabling.
  double lastLog = -1.0;
};

std::atomic<bool> on{false};

State& state() {
  static State s;
  return s;
}

double Now() { return Engine::instance ? Engine::instance->clock().NowSeconds() : 0.0; }

// Appends in order, oldest first, and trims from the front: 99,990 times plus 30 more lose the
// oldest 20.
void Move(std::vector<double>& from, std::vector<double>& to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
  if (to.size() > STAGE_LIMIT)
    to.erase(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(to.size() - STAGE_LIMIT));
}

}  // namespace

void LatencyTrace::Enable(bool value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  on.store(value);
  s.delivered.clear();
  s.consumed.clear();
  s.read.clear();
  s.latencies.clear();
  s.period.clear();
  s.lastLog = -1.0;
}

bool LatencyTrace::enabled() { return on.load(std::memory_order_relaxed); }

void LatencyTrace::Delivered() {
  if (!enabled()) return;
  // Read before locking, so a wait for the mutex does not shift the time.
  const double now = Now();
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.delivered.push_back(now);
  if (s.delivered.size() > STAGE_LIMIT) s.delivered.erase(s.delivered.begin());
}

void LatencyTrace::Consumed() {
  if (!enabled()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Move(s.delivered, s.consumed);
}

void LatencyTrace::Read() {
  if (!enabled()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Move(s.consumed, s.read);
}

void LatencyTrace::Presented() {
  if (!enabled()) return;
  const double now = Now();
  std::vector<double> period;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (double at : s.read) {
      // Delivered at 2.000 s and presented at 2.035 s gives 35 ms.
      const double ms = (now - at) * 1000.0;
      s.latencies.push_back(ms);
      s.period.push_back(ms);
    }
    s.read.clear();
    if (s.latencies.size() > STAGE_LIMIT)
      s.latencies.erase(s.latencies.begin(),
                        s.latencies.begin() + static_cast<std::ptrdiff_t>(s.latencies.size() - STAGE_LIMIT));
    // The first frame only starts the interval.
    if (s.lastLog < 0.0) s.lastLog = now;
    if (now - s.lastLog < LOG_INTERVAL_SECONDS) return;
    s.lastLog = now;
    // Taken out under the lock, so that sorting and logging below do not hold up delivering
    // threads.
    period.swap(s.period);
  }
  const Summary summary = Summarise(std::move(period));
  char line[160];
  std::snprintf(
      line, sizeof line,
      "Latency, sensor value to presented frame: %zu values, median %.1f ms, 95th percentile %.1f ms, "
      "worst %.1f ms",
      summary.samples, summary.p50Milliseconds, summary.p95Milliseconds, summary.maxMilliseconds);
  Log::Info(line);
}

// Call it before disabling, because Enable clears this list.
std::vector<double> LatencyTrace::TakeMilliseconds() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<double> out;
  out.swap(s.latencies);
  return out;
}

LatencyTrace::Summary LatencyTrace::Summarise(std::vector<double> ms) {
  Summary summary;
  summary.samples = ms.size();
  if (ms.empty()) return summary;
  std::sort(ms.begin(), ms.end());
  // Nearest rank.
  auto rank = [&](double q) {
    // With 10 values, the median is rank ceil(5.0) = 5, index 4, and the 95th percentile is rank
    // ceil(9.5) = 10, index 9.
    const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(ms.size()))) - 1;
    return ms[std::min(index, ms.size() - 1)];
  };
  summary.p50Milliseconds = rank(0.50);
  summary.p95Milliseconds = rank(0.95);
  summary.maxMilliseconds = ms.back();
  return summary;
}

}  // namespace engine
