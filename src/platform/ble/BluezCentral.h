#pragma once
// A BLE central on BlueZ, the Linux Bluetooth stack, over D-Bus. It mirrors BlueZ's objects
// (adapter, devices, GATT services and characteristics) and answers every operation with the
// plugin's text messages, handed to the sink one at a time in order.
// Operations may be called from any thread; all D-Bus work and every sink call happen on the
// bus thread. A D-Bus failure becomes an "Error" message or a log line, never an exception.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BluezBus.h"

namespace sdbus {
class IProxy;
class Message;
class Variant;
}  // namespace sdbus

namespace platform {

struct BluezOptions {
  // D-Bus address of the bus BlueZ is on; empty for the system bus.
  std::string busAddress;
  // Adapter to use ("hci1"); empty for the first powered one.
  std::string adapterName;
  // Below the device layer's own 8-s connection time-out, so that BlueZ has given up (and been
  // told to stop trying) before the device layer does.
  int connectTimeoutMs = 7000;
  int callTimeoutMs = 5000;
};

class BluezCentral {
 public:
  using Sink = std::function<void(const std::string& message)>;

  BluezCentral(BluezOptions options, Sink sink);
  ~BluezCentral();
  BluezCentral(const BluezCentral&) = delete;
  BluezCentral& operator=(const BluezCentral&) = delete;

  void Initialize(bool asCentral, bool asPeripheral);
  void DeInitialize();
  void ScanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids, bool rssiOnly);
  void RetrieveListOfPeripheralsWithServices(const std::vector<std::string>& serviceUuids);
  void StopScan();
  void ConnectToPeripheral(const std::string& address);
  void DisconnectPeripheral(const std::string& address);
  void DisconnectAll();
  void SubscribeCharacteristic(const std::string& address, const std::string& service,
                               const std::string& characteristic);
  void UnSubscribeCharacteristic(const std::string& address, const std::string& service,
                                 const std::string& characteristic);
  void ReadCharacteristic(const std::string& address, const std::string& service,
                          const std::string& characteristic);
  // "DidWriteCharacteristic" answers a write with response; one without is answered only
  // when it fails.
  void WriteCharacteristic(const std::string& address, const std::string& service,
                           const std::string& characteristic, std::vector<uint8_t> data, int length,
                           bool withResponse);

  // Any thread: waits until every operation called before it has been handed to the bus
  // (replies may still be outstanding).
  void Flush();

 private:
  using Properties = std::map<std::string, sdbus::Variant>;
  using Interfaces = std::map<std::string, Properties>;

  struct Characteristic {
    std::string path, uuid, servicePath;
    bool notifying = false;
    // The device layer asked for notifications and has not asked to stop.
    bool subscribed = false;
  };
  struct Service {
    std::string path, uuid, devicePath;
  };
  struct Peripheral {
    std::string path, address, adapter;
    std::optional<std::string> name;
    bool nameRefused = false;
    std::optional<int16_t> rssi;
    std::map<uint16_t, std::vector<uint8_t>> manufacturerData;
    std::map<std::string, std::vector<uint8_t>> serviceData;
    std::vector<std::string> uuids;
    bool connected = false, servicesResolved = false;
    // This run asked for a link to it at least once (disconnected again on shutdown).
    bool ours = false;
    // A link is wanted: Connect was called and no disconnect since.
    bool wanted = false;
    bool connecting = false;
    // "ConnectedPeripheral" was sent for the current link, and the services after it.
    bool linkReported = false, gattReported = false;
    // A disconnect was asked for and not yet answered with "DisconnectedPeripheral".
    bool disconnectRequested = false;
  };

  // Everything below runs on the bus thread.
  void Post(std::function<void()> work);
  void Emit(const std::string& message);
  void EmitError(const std::string& text);
  bool Ready(const char* operation);
  std::shared_ptr<BluezBus> OpenBusIfNeeded();

  void DoInitialize();
  bool Reload(std::string& error);
  void Forget(const std::string& reason);
  void AddMatches();
  void OnInterfacesAdded(sdbus::Message& message);
  void OnInterfacesRemoved(sdbus::Message& message);
  void OnPropertiesChanged(sdbus::Message& message);
  void OnNameOwnerChanged(sdbus::Message& message);
  void ApplyInterfaces(const std::string& path, const Interfaces& interfaces);
  void ApplyAdapter(const std::string& path, const Properties& properties, bool added);
  void ApplyDevice(const std::string& path, const Properties& properties,
                   const std::vector<std::string>& invalidated);
  void ApplyCharacteristic(const std::string& path, const Properties& properties);
  void RemoveObject(const std::string& path, const std::vector<std::string>& interfaces);

  void StartDiscovery();
  void ReportDiscovered(Peripheral& peripheral);
  void ReportLinkUp(Peripheral& peripheral);
  void ReportGatt(Peripheral& peripheral);
  void ReportLinkDown(Peripheral& peripheral);
  void RequestDisconnect(Peripheral& peripheral);

  Peripheral* FindPeripheral(const std::string& address);
  Characteristic* FindCharacteristic(const std::string& address, const std::string& service,
                                     const std::string& characteristic, Peripheral** owner);
  sdbus::IProxy& Proxy(const std::string& path);

  BluezOptions options_;
  Sink sink_;

  std::mutex busMutex_;
  std::shared_ptr<BluezBus> bus_;
  // The bus the bus-thread code works on, and the count of buses given up so far: work queued
  // on a given-up bus is skipped.
  std::atomic<BluezBus*> current_{nullptr};
  std::atomic<int> generation_{0};

  // Bus thread only.
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
  std::vector<std::unique_ptr<void, std::function<void(void*)>>> matches_;
  std::string bluezOwner_;
  std::string adapterPath_;
  bool initialized_ = false;
  // The device layer initialised successfully and did not de-initialise: BlueZ is followed
  // through restarts of bluetoothd.
  bool followBluez_ = false;
  bool adapterPowered_ = false;
  bool scanWanted_ = false;
  std::vector<std::string> scanUuids_;
  bool peripheralRoleLogged_ = false;
  std::map<std::string, Peripheral> peripherals_;
  std::map<std::string, Service> services_;
  std::map<std::string, Characteristic> characteristics_;
};

}  // namespace platform
