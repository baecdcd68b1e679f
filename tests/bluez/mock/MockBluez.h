#pragma once
// A stand-in for bluetoothd on a private bus: it owns "org.bluez" and exports, under an object
// manager at "/", an adapter and the sensors added to it, with the sensors' GATT services and
// characteristics once connected. Tests steer it (notifications, dropped links, refused or held
// replies) and read back what was asked of it. All of its D-Bus work runs on its own bus thread;
// every public call is safe from the test's thread and returns once the mock has acted.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/BluezBus.h"

namespace bluez_mock {

inline const std::string SENSOR_SERVICE = "0000b055-0000-1000-8000-00805f9b34fb";
inline const std::string SENSOR_CHARACTERISTIC = "00002829-0000-1000-8000-00805f9b34fb";
inline const std::string OPERATIONAL_SERVICE = "000074bd-0000-1000-8000-00805f9b34fb";
inline const std::string LED_CHARACTERISTIC = "000007ed-0000-1000-8000-00805f9b34fb";
inline const std::string KEEP_ALIVE_CHARACTERISTIC = "000047ee-0000-1000-8000-00805f9b34fb";
inline const std::string GENERIC_ACCESS_SERVICE = "00001800-0000-1000-8000-00805f9b34fb";
inline const std::string DEVICE_NAME_CHARACTERISTIC = "00002a00-0000-1000-8000-00805f9b34fb";

// How the mock answers one kind of call.
enum class Reply { ACCEPT, REFUSE, HOLD };

struct MockSensor {
  std::string address;
  std::optional<std::string> name;
  int16_t rssi = -60;
  std::map<uint16_t, std::vector<uint8_t>> manufacturerData;
  std::map<std::string, std::vector<uint8_t>> serviceData;
  // Already in BlueZ's device list before any discovery (exported at once, without an RSSI,
  // and heard only once discovery runs); otherwise the device appears when discovery starts.
  bool cached = false;
  // Advertising now: heard by discovery. A sensor that is off stays silent.
  bool advertising = true;
};

struct MockWrite {
  std::string address, characteristic;
  std::vector<uint8_t> value;
  std::string type;
};

class MockBluez {
 public:
  // Connects to the bus at `address` and takes the name "org.bluez". `adapterPowered` unset
  // means no adapter at all.
  MockBluez(const std::string& busAddress, std::optional<bool> adapterPowered = true);
  ~MockBluez();
  MockBluez(const MockBluez&) = delete;
  MockBluez& operator=(const MockBluez&) = delete;

  bool ok() const;

  void AddSensor(const MockSensor& sensor);
  void SetPowered(bool powered);
  // A new advertisement: RSSI and advertised data change (heard only while discovering).
  void Advertise(const std::string& address, int16_t rssi);
  // The name arrives (a scan response heard after the first advertisement).
  void SetName(const std::string& address, const std::string& name);

  void SetConnectReply(const std::string& address, Reply reply);
  void SetNotifyReply(const std::string& address, Reply reply);
  void SetWriteReply(const std::string& address, Reply reply);
  // Answers the writes held so far, with success or refusal.
  void ReleaseHeldWrites(bool acknowledge);

  // A notification of the sensor characteristic; false when notifications are not on.
  bool Notify(const std::string& address, const std::vector<uint8_t>& value);
  // The peripheral goes away: the link drops and its GATT objects are removed.
  void DropLink(const std::string& address);
  // Signals of the wrong shape from BlueZ's own name, on the sensor characteristic of
  // `address`: a PropertiesChanged whose values have unexpected types, and one whose body is
  // not a PropertiesChanged body at all.
  void SendMalformedSignals(const std::string& address);
  // A device connected by some other program on the machine (not through the backend).
  void ConnectElsewhere(const std::string& address);

  bool IsConnected(const std::string& address);
  bool IsNotifying(const std::string& address);
  bool IsDiscovering();
  std::vector<MockWrite> writes();
  // Every method called on the mock, in order: "StartDiscovery", "Connect AA:BB:...", ...
  std::vector<std::string> calls();
  // The discovery filter last set, as "Key=value" texts.
  std::vector<std::string> filter();

 private:
  struct Sensor;
  struct State;

  std::unique_ptr<platform::BluezBus> bus_;
  std::unique_ptr<State> state_;
};

}  // namespace bluez_mock
