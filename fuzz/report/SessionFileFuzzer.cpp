// Arbitrary text as a session data file: reading never fails outright, every skipped line is
// reported with a line inside the file, and the samples kept are in time order and in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "report/SessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const report::SessionFile file = report::ParseSessionFile(text, "fuzz.txt");
  if (file.source != "fuzz.txt") std::abort();
  if (!file.hasHeader && (file.HasSamples() || file.issues.empty())) std::abort();

  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  for (const report::Issue& issue : file.issues) {
    if (issue.source != "fuzz.txt" || issue.message.empty()) std::abort();
    // A line one past the end names where a truncated file stops.
    if (issue.line < 0 || static_cast<std::size_t>(issue.line) > lines + 1) std::abort();
  }

  double last = 0.0;
  for (const report::LinearSample& sample : file.linearSamples) {
    if (!(sample.time >= last) || !std::isfinite(sample.time) || sample.value < 0 || sample.value > 255)
      std::abort();
    last = sample.time;
  }
  last = 0.0;
  for (const report::QuaternionSample& sample : file.quaternionSamples) {
    if (!(sample.time >= last) || !std::isfinite(sample.time)) std::abort();
    const double norm = report::NormSquared(sample.relative);
    if (!(std::fabs(norm - 1.0) < 1e-6)) std::abort();
    last = sample.time;
  }
  return 0;
}
