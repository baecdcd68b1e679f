#pragma once
// One player: holds the player's one or two connected sensors and turns their orientations into a
// relative orientation, a range of motion between the set start and end, a normalised and a
// three-way position, counted repetitions with start/end callbacks, and the automatic detection
// of start and end. Ticked by the device manager's loop; main thread only. Allocates only when the
// start and end are set.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "motion/QuaternionMath.h"
#include "platform/ble/SensorPacket.h"

namespace OrvelConnect {

class DeviceManager;

enum class DEVICE_PAIR_CONNECTION_STATUS {
  NO_CONNECTED_DEVICES = 0,
  ONE_CONNECTED_DEVICE = 1,
  TWO_CONNECTED_DEVICES = 2,
};

enum class DEVICE_PAIR_READY_STATUS {
  NO_POSITIONS_SET = 0,
  START_SET = 1,
  START_N_END_SET = 2,
};

class DevicePair {
 public:
  static constexpr int LINEAR_SENSOR_TYPE = platform::LINEAR_SENSOR_TYPE;
  static constexpr int DUAL_SENSOR_TYPE = platform::DUAL_SENSOR_TYPE;
  // Automatic start/end detection.
  static constexpr float ADJUST_SAMPLE_SPACING_DEG = 5.0f;
  static constexpr float ADJUST_TURNING_THRESHOLD_DEG = 10.0f;
  static constexpr float ADJUST_CLUSTER_RADIUS_DEG = 20.0f;
  static constexpr int ADJUST_EXTREMUM_COUNT = 12;
  static constexpr int ADJUST_CLUSTER_SIZE = 2;
  static constexpr int ADJUST_SAMPLE_COUNT = 3;

  DevicePair(DeviceManager* manager, std::string playerName);
  // Its devices no longer point at it.
  ~DevicePair();
  DevicePair(const DevicePair&) = delete;
  DevicePair& operator=(const DevicePair&) = delete;

  DEVICE_PAIR_CONNECTION_STATUS ConnectionStatus() const { return connectionStatus_; }
  DEVICE_PAIR_READY_STATUS ReadyStatus() const { return readyStatus_; }
  const std::string& PlayerName() const { return playerName_; }
  int DevicesType() const { return devicesType_; }
  void DevicesType(int value) { devicesType_ = value; }
  const std::shared_ptr<Device>& Device1() const { return device1_; }
  const std::shared_ptr<Device>& Device2() const { return device2_; }

  int forgiveness() const { return _forgiveness; }
  // Clamped to 0 … 100; the node search accepts orientations within 36° … 81°.
  void forgiveness(int value);
  int ForgivenessDeg() const { return forgivenessDeg; }

  bool isAdjusting() const { return isAdjusting_; }
  int adjustProgress() const { return adjustProgress_; }

  void AddDeviceToPair(const std::shared_ptr<Device>& device);
  void RemoveDeviceFromPair(const Device& device);
  void DisconnectDevices();
  void UpdateValues();
  void SetDeviceOrder(const std::string& device1Name, const std::string& device2Name);

  std::string GetDeviceNames() const;
  float GetRomAngle() const { return romAngle; }
  float GetPositionAngle() const;
  int GetCalibrationStatus() const;
  Quaternion GetQuaternion1() const;
  Quaternion GetQuaternion2() const;
  Quaternion GetStartQuaternion() const;
  Quaternion GetEndQuaternion() const;
  bool IsStartEndSet() const { return isStartSet && isEndSet; }

  // Positions: from the current relative orientation, or from a given one.
  void SetStartPosition();
  void SetStartPosition(const Quaternion& position);
  void SetEndPosition();
  void SetEndPosition(const Quaternion& position);
  void ResetStartEndPositions();
  void SwapPositions();

  void StartAdjusting();
  void CancelAdjusting();
  void AdjustCalculation();

  // Round start: the count restarts at 0. The cycle under way counts when the limb has reached
  // the start since it last reached the end (it is resting at the start); otherwise the start
  // must be reached first.
  void resetRepetitionCount();

  float LinearPosition = 0.0f;
  int IntegerPosition = 0;
  bool startCallbackFired = false;
  bool endCallbackFired = false;
  std::function<void()> StartJustReachedCallback;
  std::function<void()> EndJustReachedCallback;
  Quaternion qRaw1 = IDENTITY_QUATERNION;
  Quaternion qRaw2 = IDENTITY_QUATERNION;
  Quaternion qRawDiff = IDENTITY_QUATERNION;
  Quaternion qRawDiffOld = IDENTITY_QUATERNION;
  Quaternion qStart = IDENTITY_QUATERNION;
  Quaternion qEnd = IDENTITY_QUATERNION;
  Quaternion qPos = IDENTITY_QUATERNION;
  Quaternion qPosOld = IDENTITY_QUATERNION;
  float romAngle = 0.0f;
  float stepAngle = 0.0f;
  int stepN = 20;
  std::vector<Quaternion> nodeQs;
  bool isStartSet = false;
  bool isEndSet = false;
  std::array<Quaternion, ADJUST_SAMPLE_COUNT> adjustQs{};
  std::array<Quaternion, ADJUST_EXTREMUM_COUNT> adjustExtermumQs{};
  int adjustIndex = -1;
  Quaternion adjustTempQ1{};
  Quaternion adjustTempQ2{};
  float lastSetTime = 0.0f;
  int repetitionNumber = 0;
  bool repetitionCounted = false;
  float i_min = 0.0f;
  float a = 0.0f;
  float a_min = 0.0f;

 private:
  friend class DeviceManager;

  void ResetValues();
  void UpdateDeviceData();
  void UpdateReadyStatus();
  void CalculateNodeQs();
  void CalculateMotionValues();
  void StoreTurningPoint(const Quaternion& point);
  bool OpenQuaternion() const;
  static bool IsUnit(const Quaternion& q);

  DeviceManager* manager_;
  DEVICE_PAIR_CONNECTION_STATUS connectionStatus_ = DEVICE_PAIR_CONNECTION_STATUS::NO_CONNECTED_DEVICES;
  DEVICE_PAIR_READY_STATUS readyStatus_ = DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET;
  std::string playerName_;
  int devicesType_ = 0;
  std::shared_ptr<Device> device1_;
  std::shared_ptr<Device> device2_;
  int _forgiveness = 0;
  int forgivenessDeg = 36;
  bool isAdjusting_ = false;
  int adjustProgress_ = 0;
};

}  // namespace OrvelConnect
