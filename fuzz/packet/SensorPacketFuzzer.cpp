// Notifications of any length and content into the sensor decoder, one device per input, many
// packets per device. The first byte says how the packets are cut from the rest of the input, so
// short packets, firmware and type changes and the norm gate all run. Whatever comes in, the
// decoder keeps its values in range and refuses short packets without changing anything.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "device/Device.h"
#include "device/DeviceSensors.h"
#include "engine/Log.h"

namespace {

using OrvelConnect::Device;
using OrvelConnect::DeviceSensors;

bool UnitOrIdentity(const engine::Quaternion& q) {
  const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return s >= 0.98f && s <= 1.02f;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    engine::Log::SetConsole(false);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  // Packets of this many bytes (0-31), the last one whatever is left.
  const std::size_t length = data[0] & 0x1F;
  std::span<const uint8_t> rest(data + 1, size - 1);
  auto device = std::make_shared<Device>("AA:00:00:00:00:01", "orvel-fuzz");
  DeviceSensors& sensor = *device->sensor;
  while (!rest.empty()) {
    const std::size_t take = length == 0 ? rest.size() : std::min(length, rest.size());
    const auto packet = rest.first(take);
    rest = rest.subspan(take);
    const auto before = sensor.quaternion;
    const int battery = sensor.batLevel;
    const int firmware = sensor.FirmwareVersion;
    const bool taken = sensor.DecodeSensorData(packet);
    Check(taken == (packet.size() >= DeviceSensors::PACKET_LENGTH));
    if (!taken) {
      Check(sensor.quaternion == before && sensor.batLevel == battery && sensor.FirmwareVersion == firmware);
    }
    Check(UnitOrIdentity(sensor.quaternion) && UnitOrIdentity(sensor.quaternion2));
    Check(sensor.calSys >= 0 && sensor.calSys <= 3);
    Check(sensor.batLevel >= 0 && sensor.batLevel <= 255);
    Check(sensor.linearValue >= 0 && sensor.linearValue <= 255);
    Check(!device->IsLocked());
  }
  return 0;
}
