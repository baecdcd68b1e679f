// Frees cairo's and fontconfig's process-wide caches after the last test, as the tool does
// at exit, so the leak checker of the sanitizer build sees only our own allocations.

#include <gtest/gtest.h>

#include "report/Drawing.h"

namespace {

class DrawingCachesEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { report::ReleaseDrawingCaches(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DrawingCachesEnvironment);

}  // namespace
