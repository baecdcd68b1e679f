#pragma once
// The BLE operations the device layer uses, behind one process-wide object (`Instance`). The
// implementation forwards each operation to the native plugin and keeps the callbacks on the
// receiver "BluetoothLEReceiver"; the callbacks run later on the main thread, inside the
// receiver's message handling. Call the operations on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OrvelConnect {

using Bytes = std::vector<uint8_t>;
template <class... Args>
using Action = std::function<void(Args...)>;

class BluetoothLEHardwareInterface {
 public:
  // The implementation in use; set by the implementation's constructor, cleared when it goes.
  static inline BluetoothLEHardwareInterface* Instance = nullptr;

  virtual ~BluetoothLEHardwareInterface();

  // Slot order of the operations is part of the contract.
  virtual void Initialize(bool asCentral, bool asPeripheral, Action<> action,
                          Action<const std::string&> errorAction) = 0;
  // `name` is the peripheral address. The notification-state callback gets (address,
  // characteristic), the value callback (address, characteristic, bytes).
  virtual void SubscribeCharacteristicWithDeviceAddress(
      const std::string& name, const std::string& service, const std::string& characteristic,
      Action<const std::string&, const std::string&> notificationAction,
      Action<const std::string&, const std::string&, const Bytes&> action) = 0;
  // `action` gets (address, name) once per address per scan; `actionAdvertisingInfo` gets
  // (address, name, rssi, advertising data) for every advertisement that carries data.
  virtual void ScanForPeripheralsWithServices(
      const std::vector<std::string>& serviceUUIDs, Action<const std::string&, const std::string&> action,
      Action<const std::string&, const std::string&, int, const Bytes&> actionAdvertisingInfo,
      bool rssiOnly) = 0;
  virtual void StopScan() = 0;
  // The acknowledgement slot (characteristic) is shared by every write of every device.
  virtual void WriteCharacteristic(const std::string& name, const std::string& service,
                                   const std::string& characteristic, const Bytes& data, int length,
                                   bool withResponse, Action<const std::string&> action) = 0;
  virtual void UnSubscribeCharacteristic(const std::string& name, const std::string& service,
                                         const std::string& characteristic,
                                         Action<const std::string&> action) = 0;
  // The four connection callbacks are single slots: a later connect, for any peripheral,
  // replaces them. They get (address), (address, service), (address, service, characteristic)
  // and (address).
  virtual void ConnectToPeripheral(
      const std::string& name, Action<const std::string&> connectAction,
      Action<const std::string&, const std::string&> serviceAction,
      Action<const std::string&, const std::string&, const std::string&> characteristicAction,
      Action<const std::string&> disconnectAction) = 0;
  virtual void DisconnectPeripheral(const std::string& name, Action<const std::string&> action) = 0;
  virtual void Log(const std::string& message) = 0;
  virtual void DeInitialize(Action<> action) = 0;
  virtual void FinishDeInitialize() = 0;
  virtual void DisconnectAll() = 0;
};

}  // namespace OrvelConnect
