#pragma once
// The sensor characteristic of one device: subscribes to its notifications, decodes each packet
// into orientation, linear value, calibration, type, firmware and battery, and takes the device
// down when the subscription or the stream falls silent. Main thread only: the watchdog timers
// deliver their expiries on the main loop.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "device/DeviceComponent.h"
#include "device/DeviceStatus.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/OneShotTimer.h"

namespace OrvelConnect {

class DeviceSensors : public DeviceComponent {
 public:
  static constexpr std::string_view DEVICE_SENSORS_SERVICE_ADDRESS_PORTION = "b055";
  static constexpr std::string_view DEVICE_SENSORS_READY_CHARACTERISTIC_ADDRESS_PORTION = "2829";
  static constexpr int NO_DATA_TIMEOUT = 2000;          // milliseconds
  static constexpr int NO_SUBSCRIPTION_TIMEOUT = 2000;  // milliseconds
  static constexpr std::size_t PACKET_LENGTH = 20;
  // A sensor sending short packets sends ~50 a second: one warning line per this many seconds.
  static constexpr double SHORT_PACKET_WARNING_SECONDS = 5.0;

  // With an owner the status starts UNSUBSCRIBED; the sensor of a simulated device has none and
  // stays ERROR.
  explicit DeviceSensors(Device* owner);
  ~DeviceSensors() override;

  void LookingToSubscribe();
  void SubscribeToSensorData(std::function<void()> successfullSubCallback);
  void Disconnect(bool isDeviceError);
  // The link ended without a disconnect of ours (or a new one begins): the watchdogs stop and the
  // status goes back to UNSUBSCRIBED, so the next link can subscribe. Tells nobody.
  void ForgetLink();

  // Decodes one notification. Packets shorter than PACKET_LENGTH are refused with a log line (at
  // most one per SHORT_PACKET_WARNING_SECONDS) and change nothing; returns whether it was taken.
  bool DecodeSensorData(std::span<const std::uint8_t> bytes);

  // One big-endian component: 10000 is 1.0; values above 10000 have 10000 taken off.
  static float RawData2float(std::span<const std::uint8_t> bytes, std::size_t start);

  SENSOR_STATUS SensorStatus() const { return sensorStatus_; }
  // Setting a new status also moves the owner's ready status; the same status changes nothing.
  void SensorStatus(SENSOR_STATUS status);

  bool debugMode = false;
  int batLevel = 100;
  engine::Quaternion quaternion{0.0f, 0.0f, 0.0f, 1.0f};
  engine::Quaternion quaternion2{0.0f, 0.0f, 0.0f, 1.0f};
  int linearValue = 0;
  int FirmwareVersion = 0;
  int sensorType = 0;
  int calSys = 0;
  engine::Quaternion qTemp1{0.0f, 0.0f, 0.0f, 1.0f};
  engine::Quaternion qTemp2{0.0f, 0.0f, 0.0f, 1.0f};
  float s1 = 0.0f;
  float s2 = 0.0f;

 private:
  void OnNotificationState(const std::string& address, const std::string& characteristic);
  void OnData(const std::string& address, const std::string& characteristic,
              std::span<const std::uint8_t> bytes);
  void OnSubscriptionTimeout();
  void OnDataTimeout();
  // Takes the device down after a watchdog set the status to ERROR.
  void FailAfterWatchdog();
  // The subscription is confirmed: by the plugin's notification state or by a first value.
  void ConfirmSubscription();
  void Debug(std::string_view text) const;
  void WarnShortPacket(std::size_t length);
  static engine::Quaternion DecodeQuaternion(std::span<const std::uint8_t> bytes, std::size_t start);

  SENSOR_STATUS sensorStatus_ = SENSOR_STATUS::ERROR;
  std::function<void()> successfullSubCallback_;
  engine::OneShotTimer dataTimer;
  engine::OneShotTimer subscriptionTimer;
  engine::RepeatLimiter shortPacketWarnings_{SHORT_PACKET_WARNING_SECONDS};
};

}  // namespace OrvelConnect
