#pragma once
// The scenes of the setup flow: "2DevicesScene", "3PositionsScene" (with the one-time calibration
// note and the robot figure) and "4MultiPlayerScene". Registered once at start-up. Main thread.
namespace OrvelConnect {

struct SetupScenes {
  static void Register();
  static void BuildDevicesScene();
  static void BuildPositionsScene();
  static void BuildMultiplayerScene();
};

}  // namespace OrvelConnect
