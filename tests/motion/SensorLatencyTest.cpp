// A sensor value reaches the position the game reads in the frame it arrives, or at most a frame
// or two later: the plugin steps before the frame's messages are delivered and the sensor loop
// ticks right after, ahead of the physics steps that read the position.
#include <gtest/gtest.h>

#include <array>

#include "engine/Behaviour.h"
#include "engine/LatencyTrace.h"
#include "motion/SensorScenario.h"

namespace OrvelConnect {
namespace {

using testing::Sensor;
using testing::SensorScenario;

// Reads player 1's position in each physics step, as the game's slider does.
class PositionReader : public engine::Behaviour {
 public:
  void FixedUpdate() override { DeviceManager::instance->GetLinearPosition(0); }
};

TEST(SensorLatencyTest, AValueIsReadInTheFrameItArrivesOrSoonAfter) {
  struct Case {
    double fps;
    double medianFrames;  // at most
    double worstFrames;   // at most
  };
  // At 30 fps every frame ticks and steps: the value is read in its own frame. At 60 fps the
  // 30-ms tick comes every other frame and one frame in six has no physics step.
  for (const Case c : std::array<Case, 3>{{{30.0, 0.0, 0.0}, {60.0, 1.0, 2.0}, {144.0, 3.0, 6.0}}}) {
    SCOPED_TRACE(c.fps);
    SensorScenario story;
    story.sim->AddPeripheral(Sensor("orvel-3F2A"));
    story.sim->AddPeripheral(Sensor("orvel-81C4", 1));
    story.sim->SetMovement(std::make_shared<platform::ScriptedJointMovement>());
    story.manager->RestartScan();
    ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0));
    engine::GameObject::Create("Reader")->AddComponent<PositionReader>();
    story.engine.RunFrames(2, 1.0 / c.fps);
    engine::LatencyTrace::Enable(true);
    story.engine.Advance(5.0, 1.0 / c.fps);
    const auto summary = engine::LatencyTrace::Summarise(engine::LatencyTrace::TakeMilliseconds());
    engine::LatencyTrace::Enable(false);
    const double frameMs = 1000.0 / c.fps;
    EXPECT_GT(summary.samples, 400u);
    EXPECT_LE(summary.p50Milliseconds, c.medianFrames * frameMs + 1e-6);
    EXPECT_LE(summary.maxMilliseconds, c.worstFrames * frameMs + 1e-6);
  }
}

}  // namespace
}  // namespace OrvelConnect
