#include "device/DeviceStatusLED.h"

#include <algorithm>
#include <memory>
#include <string>

#include "device/BluetoothLEHardwareInterface.h"
#include "device/Device.h"

namespace OrvelConnect {

DeviceStatusLED::DeviceStatusLED(Device* owner)
    : DeviceOperationalComponents(owner, RGB_CHARACTERISTIC_ADDRESS_PORTION) {}

void DeviceStatusLED::SetColor(float r, float g, float b, int onTimeMillis, int offTimeMillis) {
  // The cast truncates, so 0.5 becomes 127. Returning int selects the integer overload on the next
  // line.
  auto scale = [](float c) { return static_cast<int>(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
  SetColor(scale(r), scale(g), scale(b), onTimeMillis, offTimeMillis);
}

void DeviceStatusLED::SetColor(int r, int g, int b, int onTimeMillis, int offTimeMillis) {
  auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  // 504 ms becomes 50, and anything from 2550 ms up is held at 255.
  SetColor(byte(r), byte(g), byte(b), byte(onTimeMillis / 10), byte(offTimeMillis / 10));
}

void DeviceStatusLED::SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t onTime,
                               std::uint8_t offTime) {
  if (!IsReady) return;
  newColourBytes = {r, g, b, onTime, offTime};
  needColourUpdate = true;
}

void DeviceStatusLED::Tick() {
  ++timerCounter;
  if (timerCounter % countDelay != 0) return;
  timerCounter = 0;
  UpdateLED();
}

void DeviceStatusLED::UpdateLED() {
  if (!device || device->IsLocked() || !needColourUpdate) return;
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) return;
  device->Lock();
  std::weak_ptr<Device> owner = device->weak_from_this();
  std::vector<std::uint8_t> bytes(newColourBytes.begin(), newColourBytes.end());
  ble->WriteCharacteristic(device->Address(), expectedServiceAddress, expectedCharacteristicAddress, bytes,
                           static_cast<int>(bytes.size()), true, [owner](const std::string&) {
                             if (auto d = owner.lock()) d->statusLED->needColourUpdate = false;
                           });
  device->Unlock();
}

void DeviceStatusLED::Disconnect() {
  IsReady = false;
  needColourUpdate = false;
}

}  // namespace OrvelConnect
