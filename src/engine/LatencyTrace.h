#pragma once
// Follows sensor samples from the moment the BLE plugin hands them to the app to the presented
// frame that first shows what they did to the position: delivered → taken by a sensor tick →
// the position read after that tick → the frame presented. Times are the engine's clock. Off
// unless enabled (the app's --latency-trace); then every ten seconds a log line gives the
// period's median, 95th percentile and worst. Thread-safe (plugins deliver from their threads).

#include <cstddef>
#include <vector>

namespace engine {

class LatencyTrace {
 public:
  struct Summary {
    std::size_t samples = 0;
    double p50Milliseconds = 0.0;
    double p95Milliseconds = 0.0;
    double maxMilliseconds = 0.0;
  };
  static constexpr double LOG_INTERVAL_SECONDS = 10.0;

  // Enabling starts from nothing; disabling drops what was traced.
  static void Enable(bool on);
  static bool enabled();

  // A value was handed to the app.
  static void Delivered();
  // A sensor tick took every value delivered so far.
  static void Consumed();
  // The position was read, after every tick so far.
  static void Read();
  // A frame was presented: every value read so far is shown.
  static void Presented();

  // Latencies (delivered → presented) since the last Take, in milliseconds; starts over.
  static std::vector<double> TakeMilliseconds();
  static Summary Summarise(std::vector<double> milliseconds);
};

}  // namespace engine
