#pragma once
// The receiver on the object "BluetoothLEReceiver": holds the callbacks the BLE operations
// stored and turns each plugin message into one of them. Messages arrive on the main thread one
// at a time; every callback runs inside that handling. Bad input is dropped (with one log line for
// a field that does not parse) and leaves every callback and stored state as it was; nothing
// throws out of the entry points.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "device/BluetoothLEHardwareInterface.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class BluetoothDeviceScript : public engine::Behaviour {
 public:
  template <class F>
  using SlotMap = std::map<std::string, std::map<std::string, F>>;

  static constexpr const char* deviceInitializedString = "Initialized";
  static constexpr const char* deviceDeInitializedString = "DeInitialized";
  static constexpr const char* deviceErrorString = "Error";
  static constexpr const char* deviceServiceAdded = "ServiceAdded";
  static constexpr const char* deviceStartedAdvertising = "StartedAdvertising";
  static constexpr const char* deviceStoppedAdvertising = "StoppedAdvertising";
  static constexpr const char* deviceDiscoveredPeripheral = "DiscoveredPeripheral";
  static constexpr const char* deviceRetrievedConnectedPeripheral = "RetrievedConnectedPeripheral";
  static constexpr const char* devicePeripheralReceivedWriteData = "PeripheralReceivedWriteData";
  static constexpr const char* deviceConnectedPeripheral = "ConnectedPeripheral";
  static constexpr const char* deviceDisconnectedPeripheral = "DisconnectedPeripheral";
  static constexpr const char* deviceDiscoveredService = "DiscoveredService";
  static constexpr const char* deviceDiscoveredCharacteristic = "DiscoveredCharacteristic";
  static constexpr const char* deviceDidWriteCharacteristic = "DidWriteCharacteristic";
  static constexpr const char* deviceDidUpdateNotificationStateForCharacteristic =
      "DidUpdateNotificationStateForCharacteristic";
  static constexpr const char* deviceDidUpdateValueForCharacteristic = "DidUpdateValueForCharacteristic";

  std::vector<std::string> DiscoveredDeviceList;
  Action<> InitializedAction;
  Action<> DeinitializedAction;
  Action<const std::string&> ErrorAction;
  Action<const std::string&> ServiceAddedAction;
  Action<> StartedAdvertisingAction;
  Action<> StoppedAdvertisingAction;
  Action<const std::string&, const std::string&> DiscoveredPeripheralAction;
  Action<const std::string&, const std::string&, int, const Bytes&>
      DiscoveredPeripheralWithAdvertisingInfoAction;
  Action<const std::string&, const std::string&> RetrievedConnectedPeripheralAction;
  Action<const std::string&, const Bytes&> PeripheralReceivedWriteDataAction;
  Action<const std::string&> ConnectedPeripheralAction;
  Action<const std::string&> ConnectedDisconnectPeripheralAction;
  Action<const std::string&> DisconnectedPeripheralAction;
  Action<const std::string&, const std::string&> DiscoveredServiceAction;
  Action<const std::string&, const std::string&, const std::string&> DiscoveredCharacteristicAction;
  Action<const std::string&> DidWriteCharacteristicAction;
  // Outer key: peripheral address; inner key: characteristic UUID (see the operations for case).
  SlotMap<Action<const std::string&>> DidUpdateNotificationStateForCharacteristicAction;
  SlotMap<Action<const std::string&, const std::string&>>
      DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction;
  SlotMap<Action<const std::string&, const Bytes&>> DidUpdateCharacteristicValueAction;
  SlotMap<Action<const std::string&, const std::string&, const Bytes&>>
      DidUpdateCharacteristicValueWithDeviceAddressAction;

  // Registers the entry points "OnBluetoothMessage" and "OnBluetoothData" for message delivery.
  void Awake() override;
  void OnDestroy() override;

  // Entry points of the plugin.
  void OnBluetoothMessage(std::string_view message);
  void OnBluetoothData(const std::string& deviceAddress, const std::string& characteristic,
                       const std::string& base64Data);
  void OnBluetoothData(const std::string& base64Data);
  void OnPeripheralData(const std::string& characteristic, const std::string& base64Data);

  // Standard-alphabet Base64 with padding; line breaks and blanks are skipped, as the plugin's
  // encoder may wrap its output. `ok` tells an empty result from a refused text.
  static Bytes DecodeBase64(std::string_view text, bool* ok = nullptr);
  // Two upper-case hexadecimal digits per byte, no separator.
  static std::string HexString(const Bytes& bytes);
};

}  // namespace OrvelConnect
