#pragma once
// The single owner of every sensor and player: initialises Bluetooth, scans for sensors named
// with the brand prefix, connects them (automatically or on request), gives connected ones to
// the players' pairs and runs the sensor loop every 30 ms of real time, at most once a frame, at
// the frame's start right after the plugin's messages are delivered.
// It lives beside the pairs (motion layer) because it owns them; devices reach it through
// DeviceManagerLink. Everything runs on the main thread, sensor timer expiries included.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/Device.h"
#include "device/DeviceInfo.h"
#include "device/DeviceManagerLink.h"
#include "engine/Behaviour.h"
#include "engine/Routine.h"
#include "motion/DevicePair.h"

namespace engine {
class Engine;
}

namespace OrvelConnect {

class DeviceManager final : public engine::Behaviour, public DeviceManagerLink {
 public:
  using DeviceList = std::vector<std::shared_ptr<Device>>;
  using DeviceListCallback = std::function<void(const DeviceList&)>;

  static constexpr float AUTOCONNECT_TIME = 10.0f;
  static constexpr float BLUETOOTH_INIT_TIME = 2.0f;
  static constexpr float LOOP_INTERVAL_SECONDS = 0.03f;
  static constexpr float SETTINGS_EXPIRY_SECONDS = 600.0f;
  static constexpr float FAKE_POSITION_STEP = 0.05f;
  static constexpr std::string_view BRAND_PREFIX = "orvel";
  // Builds of this id hand raw quaternions to the session data.
  static constexpr std::string_view OPEN_QUATERNION_PACKAGE_ID = "com.orvelrehab.hoopshot";

  static DeviceManager* instance;

  // The manager on its own object, kept across scene changes.
  static DeviceManager* Create(int numberOfPlayers = 0);

  explicit DeviceManager(int numberOfPlayers = 0);
  ~DeviceManager() override;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  const DeviceList& Devices();
  bool IsConnected() const;
  bool IsReady() const { return ArePairsReady(); }
  bool ArePairsReady() const;
  bool isSettingsExpired() const;
  bool IsBluetoothEnabled() const { return isBluetoothEnabled_; }
  bool IsScanning() const { return isScanning_; }
  bool ShouldAutoConnect() const { return shouldAutoConnect_; }
  int NumberOfPlayers() const { return numberOfPlayers_; }
  const std::vector<std::unique_ptr<DevicePair>>& DevicePairs() const { return devicePairs_; }

  void RestartScan();
  void StartScanning();
  void StopScanning();
  void ConnectToDevice(const std::shared_ptr<Device>& potentialDevice);
  void DisconnectDevice(Device& device) override;
  void ErrorDisconnectDevice(Device& device) override;
  void DisconnectAll();
  void AddSimulatedDevice(const std::string& name);
  void SetDeviceListChangeCallback(DeviceListCallback callback);
  // Kept for the devices screen's toggle; auto-connect stays as it is.
  void SetAutoConnect(bool value);
  void setAutoConnect(bool value) { shouldAutoConnect_ = value; }
  bool IsDeviceConnectionLimitReached() const;
  std::map<std::string, DeviceInfoValue> GetDeviceUpdates() const;

  void AddPlayer();
  void RemovePlayer(int index);
  void SetDeviceOrder(const std::string& device1Name, const std::string& device2Name);
  void SetForgiveness(int value);

  // Per pair; the index is clamped to the existing pairs.
  DevicePair& GetDevicePair(int index);
  float GetLinearPosition(int index);
  int GetIntegerPosition(int index);
  void StartAdjusting(int index);
  void CancelAdjusting(int index);
  void SwapPositions(int index);
  void SetStartPosition(int index);
  void SetStartPosition(const Quaternion& position, int index);
  void SetEndPosition(int index);
  void SetEndPosition(const Quaternion& position, int index);
  void ResetStartEndPositions(int index);
  void SetStartJustReachedCallback(std::function<void()> callback, int index);
  void SetEndJustReachedCallback(std::function<void()> callback, int index);
  int GetCalibrationStatus(int index);
  Quaternion GetRelativeQuaternion(int index);
  Quaternion GetDevice1Quaternion(int index);
  float GetRomAngle(int index);
  float GetPositionAngle(int index);

  // One pass of the sensor loop (the loop routine calls it every 30 ms).
  void Tick();

  bool debugMode = false;
  float autoConnectTimer = 0.0f;
  bool bluetoothInitializing = false;
  float bluetoothInitTimer = 0.0f;
  bool shouldRestartScan = false;
  float fakeLinearPos = 0.0f;
  bool openQuaternion = false;
  bool ShouldUpdateDevices = false;

 private:
  // The loop: a frame-start step that ticks once 30 ms of real time have passed.
  void CustomUpdate();
  void StopLoop();
  void IntiliseBluetooth();
  // Counts the auto-connect timer down by the real time since the last tick.
  void HandleAutoConnect(float elapsedSeconds);
  void OnDeviceFound(const std::string& address, const std::string& name);
  void HandleDeviceFound(const std::string& name, const std::string& address);
  void HandleDeviceDataChanged(std::shared_ptr<DeviceInfo> record);
  void ClearUnconnectedDevices();
  void Forget(const std::string& name);
  void RemoveFromPairs(const Device& device);
  void OnDeviceStatus(const std::shared_ptr<Device>& device, DEVICE_CONNECTION_STATUS status);
  void NotifyListChanged();
  void Debug(std::string_view text) const;
  bool AnyDevice(std::initializer_list<DEVICE_CONNECTION_STATUS> statuses) const;
  int CountDevices(std::initializer_list<DEVICE_CONNECTION_STATUS> statuses) const;
  std::shared_ptr<Device> FindDevice(const std::string& name) const;
  DevicePair& PairAt(int index);
  static bool EditorMode();

  // Insertion order decides which device auto-connect tries first and the order of Devices.
  std::vector<std::pair<std::string, std::shared_ptr<DeviceInfo>>> trackedDevicesDictionary;
  std::vector<std::pair<std::string, std::shared_ptr<Device>>> foundDevices;
  DeviceList devices;
  // Devices forgotten during this tick; released at the next one, so that nothing is destroyed
  // while one of its own callbacks is still running.
  DeviceList retiredDevices_;
  DeviceListCallback deviceListChangedCallback;
  bool isBluetoothEnabled_ = false;
  bool isScanning_ = false;
  bool shouldAutoConnect_ = true;
  int numberOfPlayers_ = 0;
  std::vector<std::unique_ptr<DevicePair>> devicePairs_;
  // When the last tick ran, in the engine's unscaled time; empty before the first.
  std::optional<double> lastTickSeconds_;
  double nextTickSeconds_ = 0.0;
  engine::Engine* loopEngine_ = nullptr;
  int loopHook_ = 0;
  bool duplicate_ = false;
  bool warnedNoBle_ = false;
};

}  // namespace OrvelConnect
