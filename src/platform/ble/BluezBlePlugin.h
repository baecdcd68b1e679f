#pragma once
// The BLE plugin for real sensors on Linux: BlueZ over D-Bus (see BluezCentral). Calls may come
// from any thread; D-Bus runs on its own thread, and every answer goes to the receiver through
// the engine's message delivery, in order, one at a time on the main loop.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/BlePlugin.h"
#include "platform/ble/BluezCentral.h"

namespace platform {

class BluezBlePlugin : public BlePlugin {
 public:
  // The name that selects this backend (the setting "bleBackend", or `orvel --ble bluez`).
  static constexpr const char* BACKEND_NAME = "bluez";
  // Where BlueZ is: the environment variable wins over the setting; both empty means the
  // system bus and the first powered adapter.
  static constexpr const char* BUS_ENVIRONMENT = "ORVEL_BLUEZ_BUS";
  static constexpr const char* BUS_SETTING = "bluezBus";
  static constexpr const char* ADAPTER_ENVIRONMENT = "ORVEL_BLUEZ_ADAPTER";
  static constexpr const char* ADAPTER_SETTING = "bluezAdapter";
  // Messages held back while paused, at most; later ones are dropped with a warning.
  static constexpr std::size_t MAX_HELD_MESSAGES = 65536;

  explicit BluezBlePlugin(BluezOptions options = OptionsFromSettings());
  ~BluezBlePlugin() override;

  // Main thread (reads the settings).
  static BluezOptions OptionsFromSettings();

  void androidBluetoothInitialize(bool asCentral, bool asPeripheral) override;
  void androidBluetoothDeInitialize() override;
  void androidBluetoothPause() override;
  void androidBluetoothScanForPeripheralsWithServices(const std::string& serviceUuids,
                                                      bool rssiOnly) override;
  void androidBluetoothRetrieveListOfPeripheralsWithServices(const std::string& serviceUuids) override;
  void androidBluetoothStopScan() override;
  void androidBluetoothConnectToPeripheral(const std::string& name) override;
  void androidBluetoothDisconnectPeripheral(const std::string& name) override;
  void androidBluetoothDisconnectAll() override;
  void androidReadCharacteristic(const std::string& name, const std::string& service,
                                 const std::string& characteristic) override;
  void androidWriteCharacteristic(const std::string& name, const std::string& service,
                                  const std::string& characteristic, const std::vector<uint8_t>& data,
                                  int length, bool withResponse) override;
  void androidSubscribeCharacteristic(const std::string& name, const std::string& service,
                                      const std::string& characteristic) override;
  void androidUnsubscribeCharacteristic(const std::string& name, const std::string& service,
                                        const std::string& characteristic) override;

  // Any thread: waits until every call made before has reached the D-Bus thread.
  void Flush();

 private:
  // Stops the D-Bus thread (links and scan are ended). Runs for every live plugin when the
  // program exits, before the engine's queue and log are torn down, so that a plugin kept in a
  // static never delivers into them while they go. Main thread.
  void Stop();
  static void StopAllAtExit();

  // Bus thread: one answer for the receiver.
  void Deliver(const std::string& message);
  static std::vector<std::string> SplitUuids(const std::string& joined);

  std::mutex pauseMutex_;
  bool paused_ = false;
  bool droppedWhilePaused_ = false;
  std::deque<std::string> held_;
  // Last, so that it goes first: its D-Bus thread calls Deliver until it is gone. Empty once
  // stopped; every call is then ignored.
  std::unique_ptr<BluezCentral> central_;
};

}  // namespace platform
