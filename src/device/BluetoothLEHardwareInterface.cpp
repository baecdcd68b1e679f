/*
 * Clears the shared instance pointer on destruction, unless another implementation has already
 * taken it.
 */
#include "device/BluetoothLEHardwareInterface.h"

namespace OrvelConnect {

BluetoothLEHardwareInterface::~BluetoothLEHardwareInterface() {
  if (Instance == this) Instance = nullptr;
}

}  // namespace OrvelConnect
