#pragma once
// A fresh engine, a fresh BLE implementation and a clean plugin factory for each test, and a
// recorder that turns every callback of the receiver into one line of text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/BluetoothDeviceScript.h"
#include "device/BluetoothLEHardwareInterfaceScript.h"
#include "engine/GameObject.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "platform/ble/BlePluginFactory.h"

namespace bletest {

using OrvelConnect::Bytes;

// Two upper-case digits per byte with no separator, so the bytes 0, 1, 2, 255 become 000102FF.
inline std::string Hex(const Bytes& bytes) { return OrvelConnect::BluetoothDeviceScript::HexString(bytes); }

class BleFixture : public ::testing::Test {
 protected:
  // Reset on both sides, so a plugin choice neither arrives from an earlier test nor passes to the
  // next.
  BleFixture() { platform::BlePluginFactory::Reset(); }
  ~BleFixture() override { platform::BlePluginFactory::Reset(); }

  // A receiver on its own object, not through Initialize.
  OrvelConnect::BluetoothDeviceScript* NewReceiver(const std::string& name = "Receiver") {
    // The component belongs to its game object; tests must not delete the pointer.
    return engine::GameObject::Create(name)->AddComponent<OrvelConnect::BluetoothDeviceScript>();
  }

  // Sets every single-slot callback of `r` to append a line to `events`.
  void RecordAll(OrvelConnect::BluetoothDeviceScript* r) {
    auto* e = &events;
    r->InitializedAction = [e] { e->push_back("Initialized()"); };
    r->DeinitializedAction = [e] { e->push_back("Deinitialized()"); };
    r->ErrorAction = [e](const std::string& s) { e->push_back("Error(" + s + ")"); };
    r->ServiceAddedAction = [e](const std::string& s) { e->push_back("ServiceAdded(" + s + ")"); };
    r->StartedAdvertisingAction = [e] { e->push_back("StartedAdvertising()"); };
    r->StoppedAdvertisingAction = [e] { e->push_back("StoppedAdvertising()"); };
    r->DiscoveredPeripheralAction = [e](const std::string& a, const std::string& n) {
      e->push_back("Discovered(" + a + "," + n + ")");
    };
    r->DiscoveredPeripheralWithAdvertisingInfoAction = [e](const std::string& a, const std::string& n,
                                                           int rssi, const Bytes& d) {
      e->push_back("Advertising(" + a + "," + n + "," + std::to_string(rssi) + "," + Hex(d) + ")");
    };
    r->RetrievedConnectedPeripheralAction = [e](const std::string& a, const std::string& n) {
      e->push_back("Retrieved(" + a + "," + n + ")");
    };
    r->PeripheralReceivedWriteDataAction = [e](const std::string& c, const Bytes& d) {
      e->push_back("PeripheralWrite(" + c + "," + Hex(d) + ")");
    };
    r->ConnectedPeripheralAction = [e](const std::string& a) { e->push_back("Connected(" + a + ")"); };
    r->ConnectedDisconnectPeripheralAction = [e](const std::string& a) {
      e->push_back("ConnectDisconnect(" + a + ")");
    };
    r->DisconnectedPeripheralAction = [e](const std::string& a) { e->push_back("Disconnected(" + a + ")"); };
    r->DiscoveredServiceAction = [e](const std::string& a, const std::string& s) {
      e->push_back("Service(" + a + "," + s + ")");
    };
    r->DiscoveredCharacteristicAction = [e](const std::string& a, const std::string& s,
                                            const std::string& c) {
      e->push_back("Characteristic(" + a + "," + s + "," + c + ")");
    };
    r->DidWriteCharacteristicAction = [e](const std::string& c) { e->push_back("Write(" + c + ")"); };
  }

  engine::TestEngine engine_;
  OrvelConnect::BluetoothLEHardwareInterfaceScript ble_;
  std::vector<std::string> events;
};

// Upper case is deliberate: notification states are matched exactly, and tests write the same
// address in lower case to exercise the difference.
inline const std::string ADDRESS = "AA:BB:CC:DD:EE:01";
inline const std::string OTHER = "AA:BB:CC:DD:EE:02";
// The long, lower-case form of the short id b055; the characteristic below is 2829 in the same
// form.
inline const std::string SENSOR_SERVICE = "0000b055-0000-1000-8000-00805f9b34fb";
inline const std::string SENSOR_CHARACTERISTIC = "00002829-0000-1000-8000-00805f9b34fb";

}  // namespace bletest
