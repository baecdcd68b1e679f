#include "device/DeviceSensors.h"

#include <string>

#include "device/BluetoothLEHardwareInterface.h"
#include "device/Device.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "platform/ble/SensorPacket.h"

namespace OrvelConnect {

DeviceSensors::DeviceSensors(Device* owner)
    : DeviceComponent(owner, DEVICE_SENSORS_SERVICE_ADDRESS_PORTION,
                      DEVICE_SENSORS_READY_CHARACTERISTIC_ADDRESS_PORTION),
      dataTimer([this] { OnDataTimeout(); }),
      subscriptionTimer([this] { OnSubscriptionTimeout(); }) {
  // Without an owner, as on a simulated device, the status keeps its initial value.
  if (owner) SensorStatus(SENSOR_STATUS::UNSUBSCRIBED);
}

// Both timer callbacks hold a raw this and must not fire once the object is gone.
DeviceSensors::~DeviceSensors() {
  dataTimer.Dispose();
  subscriptionTimer.Dispose();
}

// Status changes go through here so that the owner's ReadyStatus follows; setting the same status
// again has no effect.
void DeviceSensors::SensorStatus(SENSOR_STATUS status) {
  if (status == sensorStatus_) return;
  sensorStatus_ = status;
  if (device) device->UpdateCalibration(status);
}

void DeviceSensors::Debug(std::string_view text) const {
  if (!debugMode) return;
  std::string line = device ? device->Name() : std::string();
  line += text;
  engine::Log::Info(line);
}

// Begins the wait for a confirmation; OnNotificationState or Disconnect stops it.
void DeviceSensors::LookingToSubscribe() { subscriptionTimer.Start(NO_SUBSCRIPTION_TIMEOUT); }

void DeviceSensors::SubscribeToSensorData(std::function<void()> successfullSubCallback) {
  if (!device) return;
  // Guards against a second subscription when the characteristic is reported again.
  if (sensorStatus_ != SENSOR_STATUS::ERROR && sensorStatus_ != SENSOR_STATUS::UNSUBSCRIBED &&
      sensorStatus_ != SENSOR_STATUS::UNSUBSCRIBING)
    return;
  successfullSubCallback_ = std::move(successfullSubCallback);
  SensorStatus(SENSOR_STATUS::SUBSCRIBING);
  dataTimer.Start(NO_DATA_TIMEOUT);
  // Holds back the keep-alive writes while the subscription is pending; OnNotificationState
  // releases the lock.
  device->Lock();
  Debug("-->\t | Attempting to subscribe");
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) return;
  std::weak_ptr<Device> owner = device->weak_from_this();
  ble->SubscribeCharacteristicWithDeviceAddress(
      device->Address(), expectedServiceAddress, expectedCharacteristicAddress,
      [owner](const std::string& address, const std::string& characteristic) {
        if (auto d = owner.lock()) d->sensor->OnNotificationState(address, characteristic);
      },
      [owner](const std::string& address, const std::string& characteristic, const auto& bytes) {
        // The span only borrows the plugin's bytes, so OnData must finish with them before it
        // returns.
        if (auto d = owner.lock())
          d->sensor->OnData(address, characteristic,
                            std::span<const std::uint8_t>(bytes.data(), bytes.size()));
      });
}

void DeviceSensors::OnNotificationState(const std::string& address, const std::string&) {
  if (address != device->Address()) return;
  if (sensorStatus_ != SENSOR_STATUS::SUBSCRIBING) return;
  ConfirmSubscription();
}

void DeviceSensors::ConfirmSubscription() {
  subscriptionTimer.Stop();
  dataTimer.Start(NO_DATA_TIMEOUT);
  SensorStatus(SENSOR_STATUS::SUBSCRIBED);
  Debug("-->\t | Successfull subscription to data");
  if (successfullSubCallback_) {
    auto callback = successfullSubCallback_;
    callback();
  }
  device->Unlock();
}

void DeviceSensors::OnData(const std::string& address, const std::string&,
                           std::span<const std::uint8_t> bytes) {
  if (address != device->Address()) return;
  if (bytes.size() < PACKET_LENGTH) {
    WarnShortPacket(bytes.size());
    return;
  }
  // Values count only on a subscription of ours: ones still in flight after an unsubscribe or a
  // lost link must neither re-arm the watchdog nor move the status.
  if (static_cast<int>(sensorStatus_) < static_cast<int>(SENSOR_STATUS::SUBSCRIBING)) return;
  // Stacks may hand over the first value before the notification state: the value shows the
  // subscription is there.
  if (sensorStatus_ == SENSOR_STATUS::SUBSCRIBING) ConfirmSubscription();
  if (static_cast<int>(sensorStatus_) < static_cast<int>(SENSOR_STATUS::SUBSCRIBING)) return;
  dataTimer.Start(NO_DATA_TIMEOUT);
  if (static_cast<int>(sensorStatus_) <= static_cast<int>(SENSOR_STATUS::SUBSCRIBED))
    SensorStatus(SENSOR_STATUS::RECEIVING);
  device->Lock();
  Debug("-->\t | Action Callback");
  DecodeSensorData(bytes);
  device->Unlock();
}

void DeviceSensors::OnSubscriptionTimeout() {
  if (static_cast<int>(sensorStatus_) > static_cast<int>(SENSOR_STATUS::SUBSCRIBING)) {
    Debug("-->\t | No Subscription Found Timer Called when there is a subscription");
    return;
  }
  Debug("-->\t | No Subscription Found Timer");
  FailAfterWatchdog();
}

void DeviceSensors::OnDataTimeout() {
  Debug("-->\t | Data Time out");
  FailAfterWatchdog();
}

void DeviceSensors::FailAfterWatchdog() {
  SensorStatus(SENSOR_STATUS::ERROR);
  // The link is up but the device never counted as connected: it is still CONNECTING and would
  // ignore a plain disconnect, so it is failed as a whole.
  if (device && device->ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTING) {
    device->FailUnconfirmedConnection();
    return;
  }
  Disconnect(false);
}

void DeviceSensors::ForgetLink() {
  subscriptionTimer.Stop();
  dataTimer.Stop();
  successfullSubCallback_ = nullptr;
  SensorStatus(SENSOR_STATUS::UNSUBSCRIBED);
}

void DeviceSensors::Disconnect(bool isDeviceError) {
  if (sensorStatus_ == SENSOR_STATUS::UNSUBSCRIBED || sensorStatus_ == SENSOR_STATUS::UNSUBSCRIBING) return;
  const SENSOR_STATUS previous = sensorStatus_;
  SensorStatus(SENSOR_STATUS::UNSUBSCRIBING);
  subscriptionTimer.Stop();
  dataTimer.Stop();
  if (!device) return;
  if (previous != SENSOR_STATUS::ERROR && !isDeviceError) {
    if (auto* ble = BluetoothLEHardwareInterface::Instance) {
      std::weak_ptr<Device> owner = device->weak_from_this();
      ble->UnSubscribeCharacteristic(device->Address(), expectedServiceAddress, expectedCharacteristicAddress,
                                     [owner](const std::string& message) {
                                       if (auto d = owner.lock())
                                         d->sensor->Debug("-->\t | UnSubCharateristic Message: " + message);
                                     });
    }
  }
  SensorStatus(SENSOR_STATUS::UNSUBSCRIBED);
  device->Disconnect(previous == SENSOR_STATUS::ERROR);
}

void DeviceSensors::WarnShortPacket(std::size_t length) {
  int heldBack = 0;
  if (!shortPacketWarnings_.Allow(engine::Time::realtimeSinceStartupAsDouble(), heldBack)) return;
  engine::Log::Warning((device ? device->Name() : std::string()) +
                       " sensor packet refused: " + std::to_string(length) + " bytes, expected " +
                       std::to_string(PACKET_LENGTH) + engine::RepeatLimiter::HeldBackNote(heldBack));
}

float DeviceSensors::RawData2float(std::span<const std::uint8_t> bytes, std::size_t start) {
  // The high byte comes first, in units of 1/10000: 0x27 0x10 is 39 * 256 + 16 = 10000, which
  // gives 1.0.
  int v = bytes[start] * 256 + bytes[start + 1];
  // Restores the sign of a 16-bit value: 0xD8 0xF0 reads as 55536, becomes -10000 and gives -1.0.
  if (v & 0x8000) v -= 65536;
  if (v > 10000) v -= 10000;
  return static_cast<float>(v) / 10000.0f;
}

engine::Quaternion DeviceSensors::DecodeQuaternion(std::span<const std::uint8_t> bytes, std::size_t start) {
  const float w = RawData2float(bytes, start);
  const float x = RawData2float(bytes, start + 2);
  const float y = RawData2float(bytes, start + 4);
  const float z = RawData2float(bytes, start + 6);
  return engine::Quaternion{x, y, z, w};
}

static float SquaredNorm(const engine::Quaternion& q) {
  return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
}

// The limits apply to the squared length, so lengths from about 0.990 to 1.010 pass. A lone
// component of 0.9 gives 0.81 and is refused.
static bool InNormGate(float s) { return s >= 0.98f && s <= 1.02f; }

bool DeviceSensors::DecodeSensorData(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < PACKET_LENGTH) {
    WarnShortPacket(bytes.size());
    return false;
  }
  if (FirmwareVersion == 0) {
    FirmwareVersion = bytes[18];
    sensorType = bytes[17];
    if (sensorType == platform::LINEAR_SENSOR_TYPE) {
      calSys = 3;
      SensorStatus(SENSOR_STATUS::CALIBRATED);
    }
  }

  bool quaternionPath = false;
  bool twoQuaternions = false;
  if (FirmwareVersion < 6 || sensorType == 0) {
    quaternionPath = true;
  } else if (sensorType == platform::LINEAR_SENSOR_TYPE) {
    linearValue = bytes[0];
  } else if (sensorType == platform::DUAL_SENSOR_TYPE) {
    quaternionPath = true;
    twoQuaternions = true;
  }

  if (quaternionPath) {
    qTemp1 = DecodeQuaternion(bytes, 0);
    s1 = SquaredNorm(qTemp1);
    if (InNormGate(s1)) quaternion = qTemp1;
    if (twoQuaternions) {
      qTemp2 = DecodeQuaternion(bytes, 8);
      s2 = SquaredNorm(qTemp2);
      if (InNormGate(s2)) quaternion2 = qTemp2;
    }
    calSys = bytes[16] & 3;
    SensorStatus(calSys == 3 ? SENSOR_STATUS::CALIBRATED : SENSOR_STATUS::RECEIVING);
  }

  Debug(" --> Data Received | battery " + std::to_string(bytes[19]));
  batLevel = (bytes[19] + batLevel) / 2;
  return true;
}

}  // namespace OrvelConnect
