#pragma once
// The native BLE central plugin as the device layer sees it: the calls below, named and ordered
// as the plugin's methods, and answers that come back only as text messages ("Kind~field~...")
// sent to the method "OnBluetoothMessage" of the object "BluetoothLEReceiver" through the
// engine's message delivery. Calls may come from any thread; answers are always asynchronous
// (they reach the receiver on a later frame), never a return value or a direct call back.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where every plugin answer is delivered.
inline constexpr const char* BLE_RECEIVER_OBJECT = "BluetoothLEReceiver";
inline constexpr const char* BLE_RECEIVER_METHOD = "OnBluetoothMessage";

class BlePlugin {
 public:
  virtual ~BlePlugin() = default;

  // Answers "Initialized", or "Error~<text>".
  virtual void androidBluetoothInitialize(bool asCentral, bool asPeripheral) = 0;
  // Answers "DeInitialized".
  virtual void androidBluetoothDeInitialize() = 0;
  // The call carries no argument: each call switches between holding messages back and
  // delivering them; on resuming, the held messages go first, in order.
  virtual void androidBluetoothPause() = 0;
  // `serviceUuids` is the service list joined with "|" ("" for every peripheral). Answers
  // "DiscoveredPeripheral~<address>~<name>[~<rssi>~<base64 advertising data>]" while the scan runs.
  virtual void androidBluetoothScanForPeripheralsWithServices(const std::string& serviceUuids,
                                                              bool rssiOnly) = 0;
  // Answers "RetrievedConnectedPeripheral~<address>~<name>" per peripheral already connected.
  virtual void androidBluetoothRetrieveListOfPeripheralsWithServices(const std::string& serviceUuids) = 0;
  virtual void androidBluetoothStopScan() = 0;
  // Answers "ConnectedPeripheral~<address>", then "DiscoveredService~<address>~<service>" and
  // "DiscoveredCharacteristic~<address>~<service>~<characteristic>" per attribute.
  virtual void androidBluetoothConnectToPeripheral(const std::string& name) = 0;
  // Answers "DisconnectedPeripheral~<address>" (also sent when a link drops by itself).
  virtual void androidBluetoothDisconnectPeripheral(const std::string& name) = 0;
  virtual void androidBluetoothDisconnectAll() = 0;
  // Answers "DidUpdateValueForCharacteristic~<address>~<characteristic>~<base64 value>".
  virtual void androidReadCharacteristic(const std::string& name, const std::string& service,
                                         const std::string& characteristic) = 0;
  // Writes the first `length` bytes of `data`. Answers "DidWriteCharacteristic~<characteristic>"
  // when written with response.
  virtual void androidWriteCharacteristic(const std::string& name, const std::string& service,
                                          const std::string& characteristic, const std::vector<uint8_t>& data,
                                          int length, bool withResponse) = 0;
  // Answers "DidUpdateNotificationStateForCharacteristic~<ADDRESS>~<full lower-case uuid>", then
  // one "DidUpdateValueForCharacteristic" per notification.
  virtual void androidSubscribeCharacteristic(const std::string& name, const std::string& service,
                                              const std::string& characteristic) = 0;
  virtual void androidUnsubscribeCharacteristic(const std::string& name, const std::string& service,
                                                const std::string& characteristic) = 0;
};

}  // namespace platform
