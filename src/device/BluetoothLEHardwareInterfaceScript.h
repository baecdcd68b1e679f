#pragma once
// The BLE implementation: each operation stores its callbacks on the receiver (when there is
// one) and calls the plugin (when there is a handle). Outside editor mode the plugin comes from
// platform::BlePluginFactory on the first Initialize and is kept. Constructing one makes it
// Instance and starts a new run: no receiver and no handle until the next Initialize.
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "device/BluetoothLEHardwareInterface.h"

namespace platform {
class BlePlugin;
}

namespace OrvelConnect {

class BluetoothDeviceScript;

enum class CBAttributePermissions : int {
  CBAttributePermissionsReadable = 1,
  CBAttributePermissionsWriteable = 2,
  CBAttributePermissionsReadEncryptionRequired = 4,
  CBAttributePermissionsWriteEncryptionRequired = 8,
};

enum class CBCharacteristicProperties : int {
  CBCharacteristicPropertyBroadcast = 1,
  CBCharacteristicPropertyRead = 2,
  CBCharacteristicPropertyWriteWithoutResponse = 4,
  CBCharacteristicPropertyWrite = 8,
  CBCharacteristicPropertyNotify = 16,
  CBCharacteristicPropertyIndicate = 32,
  CBCharacteristicPropertyAuthenticatedSignedWrites = 64,
  CBCharacteristicPropertyExtendedProperties = 128,
  CBCharacteristicPropertyNotifyEncryptionRequired = 256,
  CBCharacteristicPropertyIndicateEncryptionRequired = 512,
};

class BluetoothLEHardwareInterfaceScript : public BluetoothLEHardwareInterface {
 public:
  static constexpr const char* RECEIVER_OBJECT_NAME = "BluetoothLEReceiver";

  // Handle of the plugin; empty until the first Initialize outside editor mode.
  static inline std::shared_ptr<platform::BlePlugin> _android;
  // The receiver in use (cleared when its object is destroyed).
  static inline BluetoothDeviceScript* bluetoothDeviceScript = nullptr;

  bool debugMode = false;

  BluetoothLEHardwareInterfaceScript();
  ~BluetoothLEHardwareInterfaceScript() override;

  void Initialize(bool asCentral, bool asPeripheral, Action<> action,
                  Action<const std::string&> errorAction) override;
  void SubscribeCharacteristicWithDeviceAddress(
      const std::string& name, const std::string& service, const std::string& characteristic,
      Action<const std::string&, const std::string&> notificationAction,
      Action<const std::string&, const std::string&, const Bytes&> action) override;
  void ScanForPeripheralsWithServices(
      const std::vector<std::string>& serviceUUIDs, Action<const std::string&, const std::string&> action,
      Action<const std::string&, const std::string&, int, const Bytes&> actionAdvertisingInfo,
      bool rssiOnly) override;
  void StopScan() override;
  void WriteCharacteristic(const std::string& name, const std::string& service,
                           const std::string& characteristic, const Bytes& data, int length,
                           bool withResponse, Action<const std::string&> action) override;
  void UnSubscribeCharacteristic(const std::string& name, const std::string& service,
                                 const std::string& characteristic,
                                 Action<const std::string&> action) override;
  void ConnectToPeripheral(
      const std::string& name, Action<const std::string&> connectAction,
      Action<const std::string&, const std::string&> serviceAction,
      Action<const std::string&, const std::string&, const std::string&> characteristicAction,
      Action<const std::string&> disconnectAction) override;
  void DisconnectPeripheral(const std::string& name, Action<const std::string&> action) override;
  void Log(const std::string& message) override;
  void DeInitialize(Action<> action) override;
  void FinishDeInitialize() override;
  void DisconnectAll() override;

  void PauseMessages(bool isPaused);
  void RetrieveListOfPeripheralsWithServices(const std::vector<std::string>& serviceUUIDs,
                                             Action<const std::string&, const std::string&> action);
  // The value callback is keyed by the address exactly as given here.
  void ReadCharacteristic(const std::string& name, const std::string& service,
                          const std::string& characteristic, Action<const std::string&, const Bytes&> action);
  void SubscribeCharacteristic(const std::string& name, const std::string& service,
                               const std::string& characteristic,
                               Action<const std::string&> notificationAction,
                               Action<const std::string&, const Bytes&> action);

  // A 4-character UUID put on the Bluetooth base UUID; anything else unchanged. No case change.
  static std::string FullUUID(const std::string& uuid);
  // Each UUID followed by "|", the last "|" left out; "" for none.
  static std::string JoinServiceUUIDs(const std::vector<std::string>& serviceUUIDs);
  // True when there is no plugin at all (the setting chose editor mode).
  static bool IsEditorMode();

  // Peripheral role: kept for the callers of the plugin's full set; the Orvel sensors never ask
  // for it. These store their callbacks outside editor mode and call nothing.
  void CreateService(const std::string& uuid, bool primary, Action<const std::string&> action);
  void CreateCharacteristic(const std::string& uuid, CBCharacteristicProperties properties,
                            CBAttributePermissions permissions, const Bytes& data, int length,
                            Action<const std::string&, const Bytes&> action);
  void RemoveCharacteristic(const std::string& uuid);
  void StartAdvertising(Action<> action);
  void StopAdvertising(Action<> action);
  void RemoveService(const std::string& uuid);
  void RemoveServices();
  void RemoveCharacteristics();
  void UpdateCharacteristicValue(const std::string& uuid, const Bytes& data, int length);
  void PeripheralName(const std::string& newName);
};

}  // namespace OrvelConnect
