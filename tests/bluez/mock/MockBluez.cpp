/*
 * Plays the BlueZ side of a D-Bus conversation, keeping its adapter, devices and GATT objects in
 * step with a small in-memory state. The public methods pass lambdas to the bus object's Run, and
 * the D-Bus handlers work on the same State, so once construction is over that state is touched
 * only from there. Discovery leads through Hear to a device object, Connect through LinkUp to the
 * GATT objects, and LinkDown takes those away again. Property getters read the live fields, so a
 * field must be changed before the signal that announces it.
 */
#include "bluez/mock/MockBluez.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <functional>

namespace bluez_mock {

namespace {

constexpr const char* ADAPTER = "org.bluez.Adapter1";
constexpr const char* DEVICE = "org.bluez.Device1";
constexpr const char* SERVICE = "org.bluez.GattService1";
constexpr const char* CHARACTERISTIC = "org.bluez.GattCharacteristic1";
const std::string ADAPTER_PATH = "/org/bluez/hci0";

// Two upper-case digits per byte without separators, so {0x01, 0xAB} gives "01AB"; empty input
// gives an empty text.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Two digits and the terminating NUL that snprintf writes.
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

sdbus::Error Failed(const char* message) { return sdbus::Error("org.bluez.Error.Failed", message); }

}  // namespace

// The D-Bus handlers keep raw pointers to a Sensor, so it is held by unique_ptr in the map and
// must stay at one address while its objects exist.
struct MockBluez::Sensor {
  MockSensor spec;
  std::string path;
  // Set once the device has been announced on the bus; Hear uses it to choose between a new object
  // and a property change.
  bool exported = false;
  // Decides whether BuildDevice registers RSSI, so a change of this flag calls for a rebuild.
  bool heard = false;
  bool connected = false;
  bool servicesResolved = false;
  bool notifying = false;
  std::vector<uint8_t> value;
  Reply connectReply = Reply::ACCEPT;
  Reply notifyReply = Reply::ACCEPT;
  Reply writeReply = Reply::ACCEPT;
  std::unique_ptr<sdbus::IObject> device;
  // GATT objects in export order: services, each followed by its characteristics.
  std::vector<std::unique_ptr<sdbus::IObject>> gatt;
  // Borrowed from an entry of gatt, and null while there is no link. It has to be cleared whenever
  // gatt is.
  sdbus::IObject* sensorCharacteristic = nullptr;
  // Connect calls left unanswered by Reply::HOLD. They end with an error, either in Disconnect or
  // when the mock is destroyed.
  std::vector<sdbus::Result<>> heldConnects;
};

struct MockBluez::State {
  // Borrowed from the bus object, which therefore has to outlive this State and the D-Bus objects
  // in it.
  sdbus::IConnection* connection = nullptr;
  // Unset means that no adapter object is exported; where a plain bool is needed, unset counts as
  // off.
  std::optional<bool> powered;
  bool discovering = false;
  std::unique_ptr<sdbus::IObject> adapter;
  std::map<std::string, std::unique_ptr<Sensor>> sensors;  // by address
  // Holds only writes that were answered with success; refused and still held ones show up in
  // calls alone.
  std::vector<MockWrite> writes;
  std::vector<std::pair<MockWrite, sdbus::Result<>>> heldWrites;
  std::vector<std::string> calls;
  std::vector<std::string> filter;

  Sensor* Find(const std::string& address) {
    auto found = sensors.find(address);
    return found == sensors.end() ? nullptr : found->second.get();
  }

  // Sends no InterfacesAdded signal: the constructor calls this before it takes the bus name, so a
  // client that waits for the name finds the adapter already there.
  void ExportAdapter() {
    adapter = sdbus::createObject(*connection, ADAPTER_PATH);
    adapter->registerProperty("Address").onInterface(ADAPTER).withGetter(
        [] { return std::string("00:1A:7D:DA:71:13"); });
    adapter->registerProperty("Name").onInterface(ADAPTER).withGetter([] { return std::string("mock"); });
    adapter->registerProperty("Powered").onInterface(ADAPTER).withGetter(
        [this] { return powered.value_or(false); });
    adapter->registerProperty("Discovering").onInterface(ADAPTER).withGetter([this] { return discovering; });
    adapter->registerMethod("SetDiscoveryFilter")
        .onInterface(ADAPTER)
        .implementedAs([this](const std::map<std::string, sdbus::Variant>& options) {
          calls.push_back("SetDiscoveryFilter");
          filter.clear();
          // The map gives the keys in sorted order. A string option becomes "Transport=le", a list
          // becomes "UUIDs=a,b," with a comma after each entry, and an option of another type
          // leaves just "Key=".
          for (const auto& [key, value] : options) {
            std::string text = key + "=";
            if (value.containsValueOfType<std::string>()) text += value.get<std::string>();
            if (value.containsValueOfType<std::vector<std::string>>()) {
              for (const auto& uuid : value.get<std::vector<std::string>>()) text += uuid + ",";
            }
            filter.push_back(text);
          }
        });
    adapter->registerMethod("StartDiscovery").onInterface(ADAPTER).implementedAs([this] {
      calls.push_back("StartDiscovery");
      // The attempt is already recorded in calls, but discovering stays false and no signal goes
      // out.
      if (!powered.value_or(false)) throw sdbus::Error("org.bluez.Error.NotReady", "Resource Not Ready");
      discovering = true;
      adapter->emitPropertiesChangedSignal(ADAPTER, {"Discovering"});
      // Runs after discovering is set, because Hear ignores sensors while it is false. This is
      // where sensors added earlier first appear.
      for (auto& [address, sensor] : sensors) Hear(*sensor);
    });
    adapter->registerMethod("StopDiscovery").onInterface(ADAPTER).implementedAs([this] {
      calls.push_back("StopDiscovery");
      if (!discovering) throw Failed("No discovery started");
      discovering = false;
      adapter->emitPropertiesChangedSignal(ADAPTER, {"Discovering"});
      // Like BlueZ: devices not heard any more lose their RSSI.
      for (auto& [address, sensor] : sensors) {
        if (sensor->exported && sensor->heard) {
          // Cleared before the rebuild, so that the new object comes out without RSSI.
          sensor->heard = false;
          BuildDevice(*sensor);
          // Written by hand because the rebuilt object no longer has an RSSI property to read. The
          // body is the interface name, an empty map of changed values and the list of invalidated
          // names.
          auto signal = sensor->device->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
          signal << std::string(DEVICE) << std::map<std::string, sdbus::Variant>{}
                 << std::vector<std::string>{"RSSI"};
          sensor->device->emitSignal(signal);
        }
      }
    });
    adapter->finishRegistration();
  }

  // Discovery hears a sensor that advertises: new ones appear, known ones get their RSSI.
  void Hear(Sensor& sensor) {
    if (!discovering || !sensor.spec.advertising) return;
    bool wasHeard = sensor.heard;
    // Set before ExportDevice or BuildDevice runs, since both depend on it to include RSSI.
    sensor.heard = true;
    if (!sensor.exported) {
      ExportDevice(sensor);
      // InterfacesAdded already carries the device's properties, so a new device needs no
      // PropertiesChanged as well.
      return;
    }
    if (!wasHeard) BuildDevice(sensor);
    sensor.device->emitPropertiesChangedSignal(DEVICE, {"RSSI", "ManufacturerData", "ServiceData"});
  }

  void ExportDevice(Sensor& sensor) {
    BuildDevice(sensor);
    sensor.exported = true;
    sensor.device->emitInterfacesAddedSignal({DEVICE});
  }

  // (Re)builds the device object with the properties it has now: BlueZ leaves RSSI out while
  // the device is not heard, and sd-bus objects cannot drop one property, so the object is
  // made anew (without signals) when that changes.
  void BuildDevice(Sensor& sensor) {
    // The old object must go first, or two objects would register the same interface on the same
    // path.
    sensor.device.reset();
    auto device = sdbus::createObject(*connection, sensor.path);
    // Getters read through this pointer, so a new RSSI value or connection state shows without a
    // rebuild. Only the presence of Name and RSSI is fixed at this point.
    Sensor* self = &sensor;
    device->registerProperty("Address").onInterface(DEVICE).withGetter([self] { return self->spec.address; });
    device->registerProperty("AddressType").onInterface(DEVICE).withGetter([] {
      return std::string("public");
    });
    if (sensor.spec.name) {
      // The getter may dereference the name because it is registered only when one is set, and
      // nothing here clears a name later.
      device->registerProperty("Name").onInterface(DEVICE).withGetter([self] { return *self->spec.name; });
    }
    device->registerProperty("Alias").onInterface(DEVICE).withGetter(
        [self] { return self->spec.name.value_or(self->spec.address); });
    device->registerProperty("Adapter").onInterface(DEVICE).withGetter(
        [] { return sdbus::ObjectPath(ADAPTER_PATH); });
    if (sensor.heard) {
      device->registerProperty("RSSI").onInterface(DEVICE).withGetter([self] { return self->spec.rssi; });
    }
    // Each value is wrapped in its own variant, as BlueZ's type for this property, a map from
    // company id to variant, requires.
    device->registerProperty("ManufacturerData").onInterface(DEVICE).withGetter([self] {
      std::map<uint16_t, sdbus::Variant> data;
      for (const auto& [company, bytes] : self->spec.manufacturerData) data[company] = sdbus::Variant(bytes);
      return data;
    });
    device->registerProperty("ServiceData").onInterface(DEVICE).withGetter([self] {
      std::map<std::string, sdbus::Variant> data;
      for (const auto& [uuid, bytes] : self->spec.serviceData) data[uuid] = sdbus::Variant(bytes);
      return data;
    });
    device->registerProperty("UUIDs").onInterface(DEVICE).withGetter([] {
      return std::vector<std::string>{SENSOR_SERVICE, OPERATIONAL_SERVICE};
    });
    device->registerProperty("Paired").onInterface(DEVICE).withGetter([] { return false; });
    device->registerProperty("Connected").onInterface(DEVICE).withGetter([self] { return self->connected; });
    device->registerProperty("ServicesResolved").onInterface(DEVICE).withGetter([self] {
      return self->servicesResolved;
    });
    device->registerMethod("Connect").onInterface(DEVICE).implementedAs(
        [this, self](sdbus::Result<>&& result) {
          calls.push_back("Connect " + self->spec.address);
          switch (self->connectReply) {
            case Reply::REFUSE:
              result.returnError(Failed("le-connection-abort-by-local"));
              return;
            case Reply::HOLD:
              self->heldConnects.push_back(std::move(result));
              return;
            case Reply::ACCEPT:
              break;
          }
          // The signals from LinkUp go out before the method reply, so a client may see the link
          // and its services before its Connect call returns. On a link that is already up the
          // call just succeeds.
          if (!self->connected) LinkUp(*self);
          result.returnResults();
        });
    device->registerMethod("Disconnect").onInterface(DEVICE).implementedAs([this, self] {
      calls.push_back("Disconnect " + self->spec.address);
      // Waiting Connect calls fail first, then the list is cleared so that no result is answered
      // twice. Disconnect itself succeeds even when there is no link.
      for (auto& held : self->heldConnects) held.returnError(Failed("Operation aborted"));
      self->heldConnects.clear();
      if (self->connected) LinkDown(*self);
    });
    device->finishRegistration();
    sensor.device = std::move(device);
  }

  // The order matters to clients: Connected first, then the GATT objects, and ServicesResolved
  // last, when the whole tree can be read.
  void LinkUp(Sensor& sensor) {
    sensor.connected = true;
    sensor.device->emitPropertiesChangedSignal(DEVICE, {"Connected"});
    ExportGatt(sensor);
    sensor.servicesResolved = true;
    sensor.device->emitPropertiesChangedSignal(DEVICE, {"ServicesResolved"});
  }

  void LinkDown(Sensor& sensor) {
    // The flags are reset before the signal because it carries whatever the getters return at that
    // moment.
    sensor.connected = false;
    sensor.servicesResolved = false;
    sensor.notifying = false;
    sensor.device->emitPropertiesChangedSignal(DEVICE, {"ServicesResolved", "Connected"});
    // Without bonding BlueZ keeps no GATT cache: the objects go with the link.
    for (auto it = sensor.gatt.rbegin(); it != sensor.gatt.rend(); ++it) (*it)->emitInterfacesRemovedSignal();
    // The removal signals above run backwards, so characteristics go before the service that holds
    // them. Clearing the list destroys the objects, which is why the borrowed pointer is reset
    // next.
    sensor.gatt.clear();
    sensor.sensorCharacteristic = nullptr;
  }

  void ExportGatt(Sensor& sensor) {
    struct Layout {
      std::string service;
      std::vector<std::pair<std::string, std::vector<std::string>>> characteristics;
    };
    const std::vector<Layout> layout = {
        {GENERIC_ACCESS_SERVICE, {{DEVICE_NAME_CHARACTERISTIC, {"read"}}}},
        {SENSOR_SERVICE, {{SENSOR_CHARACTERISTIC, {"read", "notify"}}}},
        {OPERATIONAL_SERVICE, {{LED_CHARACTERISTIC, {"write"}}, {KEEP_ALIVE_CHARACTERISTIC, {"write"}}}},
    };
    // Services and characteristics share one counter, which gives service0001, char0002,
    // service0003, char0004, service0005, char0006 and char0007. The paths are therefore the same
    // for each connection.
    int handle = 1;
    char name[32];
    for (const auto& entry : layout) {
      std::snprintf(name, sizeof name, "/service%04x", handle++);
      std::string servicePath = sensor.path + name;
      auto service = sdbus::createObject(*connection, servicePath);
      // The getters outlive this loop and the local layout, so they capture their own copies of
      // the texts.
      std::string serviceUuid = entry.service;
      std::string devicePath = sensor.path;
      service->registerProperty("UUID").onInterface(SERVICE).withGetter(
          [serviceUuid] { return serviceUuid; });
      service->registerProperty("Primary").onInterface(SERVICE).withGetter([] { return true; });
      service->registerProperty("Device").onInterface(SERVICE).withGetter(
          [devicePath] { return sdbus::ObjectPath(devicePath); });
      service->finishRegistration();
      // A service is announced before its characteristics, whose Service property refers to this
      // path.
      service->emitInterfacesAddedSignal({SERVICE});
      sensor.gatt.push_back(std::move(service));
      for (const auto& [uuid, flags] : entry.characteristics) {
        std::snprintf(name, sizeof name, "/char%04x", handle++);
        sensor.gatt.push_back(ExportCharacteristic(sensor, servicePath + name, servicePath, uuid, flags));
        // The pointer stays valid when the vector grows, since only the unique_ptr moves and not
        // the object.
        if (uuid == SENSOR_CHARACTERISTIC) sensor.sensorCharacteristic = sensor.gatt.back().get();
      }
    }
  }

  std::unique_ptr<sdbus::IObject> ExportCharacteristic(Sensor& sensor, const std::string& path,
                                                       const std::string& servicePath,
                                                       const std::string& uuid,
                                                       const std::vector<std::string>& flags) {
    auto object = sdbus::createObject(*connection, path);
    Sensor* self = &sensor;
    // The notifying flag and the value exist once per sensor and belong to this one
    // characteristic; the others report false and an empty value.
    bool isSensor = uuid == SENSOR_CHARACTERISTIC;
    object->registerProperty("UUID").onInterface(CHARACTERISTIC).withGetter([uuid] { return uuid; });
    object->registerProperty("Service").onInterface(CHARACTERISTIC).withGetter([servicePath] {
      return sdbus::ObjectPath(servicePath);
    });
    object->registerProperty("Flags").onInterface(CHARACTERISTIC).withGetter([flags] { return flags; });
    object->registerProperty("Notifying").onInterface(CHARACTERISTIC).withGetter([self, isSensor] {
      return isSensor && self->notifying;
    });
    object->registerProperty("Value").onInterface(CHARACTERISTIC).withGetter([self, isSensor] {
      return isSensor ? self->value : std::vector<uint8_t>{};
    });
    object->registerMethod("ReadValue")
        .onInterface(CHARACTERISTIC)
        .implementedAs([this, self, uuid, isSensor](const std::map<std::string, sdbus::Variant>&) {
          calls.push_back("ReadValue " + self->spec.address + " " + uuid);
          if (isSensor) return self->value;
          // Reads of the other characteristics give the bytes of the sensor's name, or nothing
          // when it has none.
          std::string name = self->spec.name.value_or("");
          return std::vector<uint8_t>(name.begin(), name.end());
        });
    object->registerMethod("WriteValue")
        .onInterface(CHARACTERISTIC)
        .implementedAs([this, self, uuid](sdbus::Result<>&& result, const std::vector<uint8_t>& value,
                                          const std::map<std::string, sdbus::Variant>& options) {
          // The type stays empty when the caller gives no "type" option or one that is not a
          // string.
          MockWrite write{self->spec.address, uuid, value, ""};
          auto type = options.find("type");
          if (type != options.end() && type->second.containsValueOfType<std::string>()) {
            write.type = type->second.get<std::string>();
          }
          // Recorded before the reply is chosen. The bytes {0x01, 0xFF} with type "request" end
          // the entry in "01FF request".
          calls.push_back("WriteValue " + self->spec.address + " " + uuid + " " + Hex(value) + " " +
                          write.type);
          switch (self->writeReply) {
            case Reply::REFUSE:
              result.returnError(sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted"));
              return;
            case Reply::HOLD:
              // The write is kept with its result so that ReleaseHeldWrites can both answer it
              // and, on success, add it to writes.
              heldWrites.emplace_back(write, std::move(result));
              return;
            case Reply::ACCEPT:
              writes.push_back(write);
              result.returnResults();
              return;
          }
        });
    object->registerMethod("StartNotify")
        .onInterface(CHARACTERISTIC)
        .implementedAs([this, self, uuid, isSensor](sdbus::Result<>&& result) {
          calls.push_back("StartNotify " + self->spec.address + " " + uuid);
          if (!isSensor) {
            result.returnError(sdbus::Error("org.bluez.Error.NotSupported", "Operation is not supported"));
            return;
          }
          switch (self->notifyReply) {
            case Reply::REFUSE:
              result.returnError(sdbus::Error("org.bluez.Error.NotPermitted", "Notify not permitted"));
              return;
            case Reply::HOLD:
              // Unlike a held Connect or write, the result is not stored, so no later call on the
              // mock can answer this one.
              return;
            case Reply::ACCEPT:
              break;
          }
          // A second StartNotify is an error and leaves the running session as it is.
          if (self->notifying) {
            result.returnError(sdbus::Error("org.bluez.Error.InProgress", "In Progress"));
            return;
          }
          self->notifying = true;
          // Goes through the stored pointer because the local object has been handed over to gatt
          // by the time a client can call.
          self->sensorCharacteristic->emitPropertiesChangedSignal(CHARACTERISTIC, {"Notifying"});
          result.returnResults();
        });
    object->registerMethod("StopNotify")
        .onInterface(CHARACTERISTIC)
        .implementedAs([this, self, uuid, isSensor] {
          calls.push_back("StopNotify " + self->spec.address + " " + uuid);
          // Covers both a characteristic that cannot notify and a session that is not running;
          // neither sends a signal.
          if (!isSensor || !self->notifying) throw Failed("No notify session started");
          self->notifying = false;
          self->sensorCharacteristic->emitPropertiesChangedSignal(CHARACTERISTIC, {"Notifying"});
        });
    object->finishRegistration();
    object->emitInterfacesAddedSignal({CHARACTERISTIC});
    return object;
  }
};

// The objects are exported before the name is requested, so whoever sees "org.bluez" appear finds
// a complete tree.
MockBluez::MockBluez(const std::string& busAddress, std::optional<bool> adapterPowered)
    : bus_(platform::BluezBus::Open(busAddress)), state_(std::make_unique<State>()) {
  state_->powered = adapterPowered;
  bus_->Run([this] {
    // The connection pointer stays null in this case and the other methods do not check it, so
    // ok() has to be asked before the mock is steered.
    if (bus_->broken()) return;
    state_->connection = &bus_->connection();
    // The floating slot ties the object manager to the connection's lifetime, so there is no
    // handle to keep.
    state_->connection->addObjectManager("/", sdbus::floating_slot);
    if (state_->powered) state_->ExportAdapter();
    state_->connection->requestName("org.bluez");
  });
}

// The order is fixed: answer the held calls, destroy the D-Bus objects on the bus thread, and only
// then let go of the bus whose connection they use.
MockBluez::~MockBluez() {
  bus_->Run([this] {
    // Held calls are answered if the bus still carries them.
    try {
      for (auto& [address, sensor] : state_->sensors) {
        for (auto& held : sensor->heldConnects) held.returnError(Failed("Mock stopped"));
      }
      for (auto& [write, held] : state_->heldWrites) held.returnError(Failed("Mock stopped"));
    } catch (const sdbus::Error&) {}
    state_.reset();
  });
  bus_.reset();
}

bool MockBluez::ok() const { return !bus_->broken(); }

// A sensor with an address already in the map replaces the earlier one.
void MockBluez::AddSensor(const MockSensor& spec) {
  bus_->Run([this, spec] {
    auto sensor = std::make_unique<Sensor>();
    sensor->spec = spec;
    sensor->path = ADAPTER_PATH + "/dev_" + spec.address;
    // Colons are not allowed in D-Bus object paths, so an address starting "AA:BB" gives a path
    // ending in "dev_AA_BB" and so on.
    for (char& c : sensor->path) {
      if (c == ':') c = '_';
    }
    // Taken before the unique_ptr is moved into the map; the Sensor itself does not move, so the
    // reference stays good.
    Sensor& added = *sensor;
    state_->sensors[spec.address] = std::move(sensor);
    // At this point heard is still false, so a cached device appears without RSSI. If discovery is
    // already running, the call to Hear adds it at once.
    if (spec.cached) state_->ExportDevice(added);
    state_->Hear(added);
  });
}

void MockBluez::SetPowered(bool powered) {
  bus_->Run([this, powered] {
    state_->powered = powered;
    // Without an adapter only the flag is stored; none is created later.
    if (!state_->adapter) return;
    if (!powered) {
      // Powering off ends the links first, with their usual signals, and stops discovery. The
      // device objects stay exported.
      for (auto& [address, sensor] : state_->sensors) {
        if (sensor->connected) state_->LinkDown(*sensor);
      }
      state_->discovering = false;
    }
    state_->adapter->emitPropertiesChangedSignal(ADAPTER, {"Powered", "Discovering"});
  });
}

// The values are stored even while discovery is off, and a sensor that was silent counts as
// advertising from now on, so the next StartDiscovery will hear it.
void MockBluez::Advertise(const std::string& address, int16_t rssi) {
  bus_->Run([this, address, rssi] {
    if (Sensor* sensor = state_->Find(address)) {
      sensor->spec.rssi = rssi;
      sensor->spec.advertising = true;
      state_->Hear(*sensor);
    }
  });
}

void MockBluez::SetName(const std::string& address, const std::string& name) {
  bus_->Run([this, address, name] {
    Sensor* sensor = state_->Find(address);
    if (!sensor) return;
    sensor->spec.name = name;
    if (!sensor->exported) return;
    // The current object may have been built without a Name property, so it is rebuilt before the
    // signal names it. A device not yet exported gets the name when it is first built.
    state_->BuildDevice(*sensor);
    sensor->device->emitPropertiesChangedSignal(DEVICE, {"Name", "Alias"});
  });
}

// Applies to calls that arrive from now on; those already held are not answered by it. The two
// setters below work the same way.
void MockBluez::SetConnectReply(const std::string& address, Reply reply) {
  bus_->Run([this, address, reply] {
    if (Sensor* sensor = state_->Find(address)) sensor->connectReply = reply;
  });
}

void MockBluez::SetNotifyReply(const std::string& address, Reply reply) {
  bus_->Run([this, address, reply] {
    if (Sensor* sensor = state_->Find(address)) sensor->notifyReply = reply;
  });
}

void MockBluez::SetWriteReply(const std::string& address, Reply reply) {
  bus_->Run([this, address, reply] {
    if (Sensor* sensor = state_->Find(address)) sensor->writeReply = reply;
  });
}

void MockBluez::ReleaseHeldWrites(bool acknowledge) {
  bus_->Run([this, acknowledge] {
    for (auto& [write, held] : state_->heldWrites) {
      if (acknowledge) {
        // Stored before the reply goes out, so a client that has its answer finds the write in
        // writes().
        state_->writes.push_back(write);
        held.returnResults();
      } else {
        held.returnError(sdbus::Error("org.bluez.Error.Failed", "Write failed"));
      }
    }
    state_->heldWrites.clear();
  });
}

// The lambda writes to a local by reference, which relies on Run returning only after the lambda
// has finished. The value is stored first because the signal reads it through the getter.
bool MockBluez::Notify(const std::string& address, const std::vector<uint8_t>& value) {
  bool sent = false;
  bus_->Run([this, address, value, &sent] {
    Sensor* sensor = state_->Find(address);
    if (!sensor || !sensor->notifying || !sensor->sensorCharacteristic) return;
    sensor->value = value;
    sensor->sensorCharacteristic->emitPropertiesChangedSignal(CHARACTERISTIC, {"Value"});
    sent = true;
  });
  return sent;
}

// Leaves no "Disconnect" entry in calls, which tells this loss apart from one the client asked
// for.
void MockBluez::DropLink(const std::string& address) {
  bus_->Run([this, address] {
    Sensor* sensor = state_->Find(address);
    if (sensor && sensor->connected) state_->LinkDown(*sensor);
  });
}

// Does nothing without a link, as there is no sensor characteristic then. The messages are built
// by hand because the registered getters could only produce the right types; the mock's own state
// does not change.
void MockBluez::SendMalformedSignals(const std::string& address) {
  bus_->Run([this, address] {
    Sensor* sensor = state_->Find(address);
    if (!sensor || !sensor->sensorCharacteristic) return;
    auto wrongTypes =
        sensor->sensorCharacteristic->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    wrongTypes << std::string(CHARACTERISTIC)
               << std::map<std::string, sdbus::Variant>{{"Value", sdbus::Variant(std::string("not bytes"))},
                                                        {"Notifying", sdbus::Variant(int32_t{1})}}
               << std::vector<std::string>{};
    sensor->sensorCharacteristic->emitSignal(wrongTypes);
    // One integer stands where the interface name, the map and the list belong, so reading the
    // body fails at its first field.
    auto wrongBody =
        sensor->sensorCharacteristic->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    wrongBody << int32_t{42};
    sensor->sensorCharacteristic->emitSignal(wrongBody);
    auto deviceTypes = sensor->device->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    deviceTypes << std::string(DEVICE)
                << std::map<std::string, sdbus::Variant>{{"Connected", sdbus::Variant(std::string("no"))},
                                                         {"RSSI", sdbus::Variant(std::string("loud"))}}
                << std::vector<std::string>{};
    sensor->device->emitSignal(deviceTypes);
    // Carries a plain string in place of an object path and leaves out the map of interfaces.
    auto added = sensor->device->createSignal("org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
    added << std::string("not a path");
    sensor->device->emitSignal(added);
  });
}

// Bypasses the Connect method, so connectReply has no say and calls gets no entry. A device never
// heard is exported first, without RSSI.
void MockBluez::ConnectElsewhere(const std::string& address) {
  bus_->Run([this, address] {
    Sensor* sensor = state_->Find(address);
    if (!sensor) return;
    if (!sensor->exported) state_->ExportDevice(*sensor);
    if (!sensor->connected) state_->LinkUp(*sensor);
  });
}

// An unknown address counts as not connected. This and the queries below copy the state into a
// local on the bus thread, so the caller gets a snapshot that later events do not change.
bool MockBluez::IsConnected(const std::string& address) {
  bool connected = false;
  bus_->Run([&] {
    Sensor* sensor = state_->Find(address);
    connected = sensor && sensor->connected;
  });
  return connected;
}

bool MockBluez::IsNotifying(const std::string& address) {
  bool notifying = false;
  bus_->Run([&] {
    Sensor* sensor = state_->Find(address);
    notifying = sensor && sensor->notifying;
  });
  return notifying;
}

bool MockBluez::IsDiscovering() {
  bool discovering = false;
  bus_->Run([&] { discovering = state_->discovering; });
  return discovering;
}

std::vector<MockWrite> MockBluez::writes() {
  std::vector<MockWrite> out;
  bus_->Run([&] { out = state_->writes; });
  return out;
}

std::vector<std::string> MockBluez::calls() {
  std::vector<std::string> out;
  bus_->Run([&] { out = state_->calls; });
  return out;
}

std::vector<std::string> MockBluez::filter() {
  std::vector<std::string> out;
  bus_->Run([&] { out = state_->filter; });
  return out;
}

}  // namespace bluez_mock
