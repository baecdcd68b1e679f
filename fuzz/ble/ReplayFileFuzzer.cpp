// Any text as a session data file for the replay movement: it is either refused with a reason or
// played back with finite, unit-length orientations.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ble/SimulatedMovement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto replay = platform::SessionReplayMovement::FromText(text, &error);
  if (!replay) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (double t : {0.0, 0.05, 1.0, 1e6}) {
    platform::JointPose pose = replay->PoseAt(t);
    for (const engine::Quaternion& q : {pose.proximal, pose.distal}) {
      float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
      if (!std::isfinite(n) || std::fabs(n - 1.0f) > 1e-3f) std::abort();
    }
    if (!(pose.position >= 0.0f && pose.position <= 1.0f)) std::abort();
  }
  return 0;
}
