#pragma once
// One BLE motion sensor found by the scan, or a simulated one. Owns its sensor, LED and keep-alive
// components and its communication lock; connects through the BLE operations and reports its own
// disconnection to the device manager. Always held by std::shared_ptr (plugin callbacks keep it
// weakly, so a forgotten device ignores late messages). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/BLECommunicationLock.h"
#include "device/DeviceConnectionMaintenance.h"
#include "device/DeviceSensors.h"
#include "device/DeviceStatus.h"
#include "device/DeviceStatusLED.h"
#include "engine/Math.h"
#include "engine/OneShotTimer.h"

namespace OrvelConnect {

class DevicePair;

class Device final : public std::enable_shared_from_this<Device> {
 public:
  static constexpr int DEVICE_CONNECTION_TIMEOUT_MILLISECONDS = 8000;

  // A simulated device: always ready, connects at once, talks to no plugin.
  explicit Device(std::string fakeName);
  // A real device reached through the BLE operations by its address.
  Device(std::string address, std::string name);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void Connect(std::function<void(DEVICE_CONNECTION_STATUS)> callback);
  void Disconnect(bool isSensorError);
  void SetPair(DevicePair* pair) { Pair = pair; }
  // The LED and keep-alive steps; called by the manager's loop while CONNECTED.
  void DeviceUpdate();
  void UpdateCalibration(SENSOR_STATUS status);
  bool Match(const Device& other) const { return Address() == other.Address(); }

  void SetDeviceLED(int r, int g, int b, int onTimeMillis, int offTimeMillis);
  void SetDeviceLED(float r, float g, float b, int onTimeMillis, int offTimeMillis);

  engine::Quaternion GetDeviceQuaternion(int index) const;
  float GetLinearValue() const;
  int GetLinearValueByte() const { return sensor->linearValue; }
  int GetCalibrationStatus() const { return sensor->calSys; }
  bool IsCalibrated() const { return sensor->SensorStatus() == SENSOR_STATUS::CALIBRATED; }

  const std::string& Name() const { return name_; }
  const std::string& Address() const { return address_; }
  bool fake() const { return fake_; }
  int BatteryPercentage() const { return sensor->batLevel; }
  int FirmwareVersion() const { return sensor->FirmwareVersion; }
  int SensorType() const { return sensor->sensorType; }
  int CalibrationValue() const { return sensor->calSys; }
  bool IsConnected() const { return ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTED; }

  // Absent on a simulated device.
  std::unique_ptr<BLECommunicationLock> ioLock;
  std::unique_ptr<DeviceSensors> sensor;
  std::unique_ptr<DeviceStatusLED> statusLED;
  std::unique_ptr<DeviceConnectionMaintenance> connectionMaintenance;

  DEVICE_CONNECTION_STATUS ConnectionStatus = DEVICE_CONNECTION_STATUS::DISCONNECTED;
  DEVICE_READY_STATUS ReadyStatus = DEVICE_READY_STATUS::DISCONNECTED;
  std::function<void(DEVICE_CONNECTION_STATUS)> connectionStatusCallback;
  DevicePair* Pair = nullptr;

  // The lock is a flag the writers test; a simulated device has none and is never locked.
  bool IsLocked() const { return ioLock && ioLock->IsLocked(); }
  void Lock() {
    if (ioLock) ioLock->Lock();
  }
  void Unlock() {
    if (ioLock) ioLock->Unlock();
  }

 private:
  void OnConnected(const std::string& address);
  void OnCharacteristic(const std::string& address, const std::string& service,
                        const std::string& characteristic);
  void OnSubscribed();
  void OnDisconnected(const std::string& address);
  void OnConnectionTimeout();
  // Clears what belongs to one link: the sensor's subscription and watchdogs, the LED and
  // keep-alive characteristics, the communication lock.
  void ForgetLink();
  // The sensor never confirmed its subscription although the link came up.
  void FailUnconfirmedConnection();
  void ReportStatus(DEVICE_CONNECTION_STATUS status);

  std::string name_;
  std::string address_;
  bool fake_ = false;
  engine::OneShotTimer connectionTimer_;

  friend class DeviceSensors;
};

}  // namespace OrvelConnect
