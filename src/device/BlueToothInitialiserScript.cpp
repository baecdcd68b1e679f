#include "device/BlueToothInitialiserScript.h"

#include "device/BluetoothLEHardwareInterfaceScript.h"

namespace OrvelConnect {

namespace {
std::unique_ptr<BluetoothLEHardwareInterfaceScript>& Created() {
  static std::unique_ptr<BluetoothLEHardwareInterfaceScript> created;
  return created;
}
}  // namespace

// A later copy of the start-up scene finds the implementation in place and keeps it: replacing it
// would drop the receiver and the plugin handle under the connected sensors.
void BlueToothInitialiserScript::Awake() {
  if (BluetoothLEHardwareInterface::Instance) return;
  Created() = std::make_unique<BluetoothLEHardwareInterfaceScript>();
}

BluetoothLEHardwareInterfaceScript* BlueToothInitialiserScript::created() { return Created().get(); }

void BlueToothInitialiserScript::ReleaseCreated() { Created().reset(); }

}  // namespace OrvelConnect
