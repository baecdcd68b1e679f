#pragma once
// Start-up component of the first scene: creating it creates the BLE implementation, which makes
// itself BluetoothLEHardwareInterface::Instance for the rest of the run (an implementation already
// in place is kept). The implementation is owned here, outside any scene, so it outlives the
// component. Main thread only.

#include <memory>

#include "engine/Behaviour.h"

namespace OrvelConnect {

class BluetoothLEHardwareInterfaceScript;

class BlueToothInitialiserScript : public engine::Behaviour {
 public:
  void Awake() override;

  // The implementation the last initialiser made (null before the first).
  static BluetoothLEHardwareInterfaceScript* created();
  // Drops that implementation (Instance is cleared with it); a test's way to start a new run.
  static void ReleaseCreated();
};

}  // namespace OrvelConnect
