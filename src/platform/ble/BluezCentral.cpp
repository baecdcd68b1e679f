/*
 * Keeps a local mirror of BlueZ's D-Bus objects (adapter, devices, GATT services and
 * characteristics) and turns changes in it into "~"-separated text messages for the sink.
 * Initialize has to come first: it opens the bus, registers the signal matches and loads a full
 * snapshot, after which signals keep the mirror current. The other operations are queued on the
 * bus through Post, look their target up in the mirror and send asynchronous calls. Their replies
 * and the property changes meet in shared flags on the peripheral, so whichever arrives first
 * produces the message and the later one finds nothing left to report.
 */
#include "platform/ble/BluezCentral.h"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <chrono>

#include "cloudcommon/AsciiText.h"
#include "engine/Log.h"
#include "platform/ble/BluezText.h"

namespace platform {

namespace {

constexpr const char* BLUEZ = "org.bluez";
constexpr const char* ADAPTER = "org.bluez.Adapter1";
constexpr const char* DEVICE = "org.bluez.Device1";
constexpr const char* SERVICE = "org.bluez.GattService1";
constexpr const char* CHARACTERISTIC = "org.bluez.GattCharacteristic1";
constexpr const char* OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager";

// A missing key, a value of another type and a value that fails to decode all come back as
// nullopt. Callers can therefore treat a partial property set and a malformed one alike, without
// handling exceptions themselves.
template <class T>
std::optional<T> Read(const std::map<std::string, sdbus::Variant>& properties, const char* key) {
  auto found = properties.find(key);
  if (found == properties.end()) return std::nullopt;
  try {
    if (!found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.get<T>();
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

// The error text comes from another process, so the joined name and message go through SafeField
// before they reach the log or a "~"-separated message.
std::string Describe(const sdbus::Error& error) {
  std::string text = error.getName();
  if (!error.getMessage().empty()) text += ": " + error.getMessage();
  return bluez::SafeField(text);
}

// Compares the end of the error name, so one suffix covers several namespaces. For
// "org.bluez.Error.InProgress" (26 characters) and ".InProgress" (11) the comparison starts at
// position 15. The size test comes first because the subtraction is unsigned and would wrap for a
// shorter name. The leading dot in the suffix makes the whole last component match, not just its
// tail.
bool ErrorNamed(const sdbus::Error& error, const char* suffix) {
  const std::string& name = error.getName();
  std::string_view tail(suffix);
  return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Raises zero and negative settings to 1 ms, so both 0 and -5 become 1. sd-bus reads a timeout of
// zero as its own default, which would turn a tiny setting into a long wait.
std::chrono::milliseconds Ms(int value) { return std::chrono::milliseconds(std::max(value, 1)); }

}  // namespace

BluezCentral::BluezCentral(BluezOptions options, Sink sink)
    : options_(std::move(options)), sink_(std::move(sink)) {}

// Teardown runs through the bus, where the mirror and the proxies are otherwise used. The shared
// pointer is copied under the lock and the lock released before Run, so queued work that needs
// busMutex_ cannot deadlock with it. An object that never opened a bus has nothing to undo.
BluezCentral::~BluezCentral() {
  std::shared_ptr<BluezBus> bus;
  {
    std::lock_guard<std::mutex> lock(busMutex_);
    bus = bus_;
  }
  if (!bus) return;
  bus->Run([this, &bus] {
    if (!bus->broken()) {
      // Links and the discovery session this run started do not outlive it. The calls are
      // sent without waiting for their replies; closing the connection flushes them.
      try {
        if (scanWanted_ && !adapterPath_.empty()) {
          Proxy(adapterPath_)
              .callMethodAsync("StopDiscovery")
              .onInterface(ADAPTER)
              .uponReplyInvoke([](const sdbus::Error*) {});
        }
        for (auto& [path, peripheral] : peripherals_) {
          if (peripheral.ours && (peripheral.connected || peripheral.connecting)) {
            Proxy(path)
                .callMethodAsync("Disconnect")
                .onInterface(DEVICE)
                .uponReplyInvoke([](const sdbus::Error*) {});
          }
        }
      } catch (const sdbus::Error& e) {
        engine::Log::Warning("BlueZ: shutdown: " + Describe(e));
      }
    }
    // Emit tests the sink, so emptying it first silences whatever is still reported while the
    // matches and proxies go. Both of those are tied to the connection and have to be destroyed
    // before bus_ is released below.
    sink_ = nullptr;
    matches_.clear();
    proxies_.clear();
  });
  std::lock_guard<std::mutex> lock(busMutex_);
  bus_.reset();
}

// Returns the working connection, or replaces a broken one. The lock is held just for looking at
// and swapping bus_, not while the old connection is drained or the new one opened. Since bus_ has
// been moved out by then, a Post in between finds no bus and is refused.
std::shared_ptr<BluezBus> BluezCentral::OpenBusIfNeeded() {
  std::shared_ptr<BluezBus> old;
  {
    std::lock_guard<std::mutex> lock(busMutex_);
    if (bus_ && !bus_->broken()) return bus_;
    old = std::move(bus_);
  }
  if (old) {
    // Work still queued on the failed connection is skipped from now on, and its proxies and
    // matches go with it, on its own thread, before the new connection's thread starts.
    generation_.fetch_add(1);
    old->Run([this] {
      matches_.clear();
      proxies_.clear();
    });
  }
  // When the connection is lost, Forget empties the mirror and reports the links that went with
  // it. Reconnecting is left to the next Initialize, which finds the bus broken and comes through
  // here again.
  auto bus = std::shared_ptr<BluezBus>(BluezBus::Open(options_.busAddress, [this](const std::string& reason) {
    Forget("Lost the connection to the system bus: " + bluez::SafeField(reason));
  }));
  std::lock_guard<std::mutex> lock(busMutex_);
  bus_ = bus;
  // Proxy, AddMatches and Reload take the connection from this plain pointer, while bus_ holds the
  // ownership. It has to be set before Initialize posts work to the new bus.
  current_.store(bus.get());
  return bus;
}

// Queues work on the bus and stamps it with the connection generation of the moment. Work stamped
// 3 that is reached after a reconnect has raised the counter to 4 is skipped, because it was meant
// for the lost connection. A D-Bus error thrown by the work ends up in the log and as an Error
// message, so the operations need no try block of their own.
void BluezCentral::Post(std::function<void()> work) {
  std::shared_ptr<BluezBus> bus;
  {
    std::lock_guard<std::mutex> lock(busMutex_);
    bus = bus_;
  }
  if (!bus) {
    engine::Log::Warning("BlueZ: operation before Initialize ignored");
    return;
  }
  int generation = generation_.load();
  bus->Post([this, generation, work = std::move(work)] {
    if (generation != generation_.load()) return;
    try {
      work();
    } catch (const sdbus::Error& e) {
      engine::Log::Warning("BlueZ: " + Describe(e));
      EmitError(Describe(e));
    }
  });
}

// Before the first Initialize there is no bus and Post has refused everything, so there is nothing
// to flush.
void BluezCentral::Flush() {
  std::shared_ptr<BluezBus> bus;
  {
    std::lock_guard<std::mutex> lock(busMutex_);
    bus = bus_;
  }
  if (bus) bus->Run([] {});
}

// Does nothing once the destructor has cleared the sink, so callers need not check for one.
void BluezCentral::Emit(const std::string& message) {
  if (sink_) sink_(message);
}

void BluezCentral::EmitError(const std::string& text) { Emit("Error~" + bluez::SafeField(text)); }

// Guards operations that need a chosen adapter. On failure it has already logged and emitted the
// error, so the caller simply returns. A connect while bluetoothd is restarting yields "Connect:
// Bluetooth is not available at the moment"; the same call before a successful Initialize says
// "not initialised".
bool BluezCentral::Ready(const char* operation) {
  if (initialized_ && !adapterPath_.empty()) return true;
  // Initialised once and still followed: bluetoothd or the adapter is away for now, which is a
  // runtime fault, not a failed initialisation.
  std::string text = std::string(operation) + (followBluez_ ? ": Bluetooth is not available at the moment"
                                                            : ": Bluetooth is not initialised");
  engine::Log::Warning("BlueZ: " + text);
  EmitError(text);
  return false;
}

// Creates the proxy for a path on first use and keeps it for later calls. If creation throws, the
// map is left with an empty entry, which the next call fills. Cached proxies belong to the
// connection they were made on, which is why OpenBusIfNeeded clears them when it replaces that
// connection.
sdbus::IProxy& BluezCentral::Proxy(const std::string& path) {
  auto& proxy = proxies_[path];
  if (!proxy) proxy = sdbus::createProxy(current_.load()->connection(), BLUEZ, path);
  return *proxy;
}

void BluezCentral::Initialize(bool asCentral, bool asPeripheral) {
  auto bus = OpenBusIfNeeded();
  // Goes to the bus directly instead of through Post, so that a D-Bus error gets the
  // initialisation wording and also resets initialized_. Holding bus in the capture keeps the
  // connection object alive until this work has run.
  bus->Post([this, bus, asCentral, asPeripheral] {
    if (asPeripheral && !peripheralRoleLogged_) {
      peripheralRoleLogged_ = true;
      engine::Log::Warning("BlueZ: the peripheral role is not supported; acting as a central only");
    }
    if (!asCentral) engine::Log::Warning("BlueZ: initialised as a central although not asked to");
    // Opening hands back a bus object even if the connection could not be made, so failure shows
    // up here and reaches the sink as an Error message rather than as a return value.
    if (bus->broken()) {
      std::string text = "Cannot reach the system bus: " + bluez::SafeField(bus->brokenReason());
      engine::Log::Warning("BlueZ: " + text);
      EmitError(text);
      return;
    }
    try {
      DoInitialize();
    } catch (const sdbus::Error& e) {
      initialized_ = false;
      engine::Log::Warning("BlueZ: initialise: " + Describe(e));
      EmitError("Bluetooth initialisation failed: " + Describe(e));
    }
  });
}

// Matches are registered once per connection and before the snapshot is read, so an object that
// appears while Reload runs still arrives as a signal afterwards. A repeated Initialize keeps the
// matches and just refreshes the mirror.
void BluezCentral::DoInitialize() {
  if (matches_.empty()) AddMatches();
  std::string error;
  if (!Reload(error)) {
    initialized_ = false;
    engine::Log::Warning("BlueZ: " + error);
    EmitError(error);
    return;
  }
  initialized_ = true;
  // Set after a successful start and cleared by DeInitialize. Unlike initialized_ it survives
  // Forget, and so tells "BlueZ is away for now" from "never started".
  followBluez_ = true;
  Emit("Initialized");
}

void BluezCentral::AddMatches() {
  auto& connection = current_.load()->connection();
  // Wraps a handler with the sender check and the error handling that all four signals share. A
  // message carries the sender's unique name, such as ":1.42", and not "org.bluez", hence the
  // comparison with bluezOwner_. That name is read when the signal arrives, so one registration
  // goes on working across BlueZ restarts. While the owner is unknown, BlueZ signals are dropped.
  auto guard = [this](void (BluezCentral::*handler)(sdbus::Message&), bool fromBus) {
    return [this, handler, fromBus](sdbus::Message& message) {
      // Only BlueZ itself (or the bus, for name changes) is listened to; a signal sent to us
      // directly by anyone else is dropped.
      std::string expected = fromBus ? "org.freedesktop.DBus" : bluezOwner_;
      if (expected.empty() || message.getSender() != expected) return;
      try {
        (this->*handler)(message);
      } catch (const sdbus::Error& e) {
        engine::Log::Warning("BlueZ: unreadable signal " + message.getMemberName() + ": " + Describe(e));
      }
    };
  };
  matches_.push_back(
      connection.addMatch("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
                          "member='InterfacesAdded'",
                          guard(&BluezCentral::OnInterfacesAdded, false)));
  matches_.push_back(
      connection.addMatch("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
                          "member='InterfacesRemoved'",
                          guard(&BluezCentral::OnInterfacesRemoved, false)));
  matches_.push_back(
      connection.addMatch("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                          "member='PropertiesChanged',"
                          "path_namespace='/org/bluez'",
                          guard(&BluezCentral::OnPropertiesChanged, false)));
  // The arg0 condition has the bus send ownership changes of org.bluez alone; without it, each
  // client that connects or leaves would wake this handler.
  matches_.push_back(
      connection.addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                          "member='NameOwnerChanged',"
                          "arg0='org.bluez'",
                          guard(&BluezCentral::OnNameOwnerChanged, true)));
}

// Brings the mirror in line with BlueZ using two blocking calls: who owns the name, then the full
// object list. Expected failures return false with a text in error. A failing GetManagedObjects
// throws instead, which Initialize catches in one case and the signal wrapper in the other.
bool BluezCentral::Reload(std::string& error) {
  auto& connection = current_.load()->connection();
  // Asks the bus itself, because GetNameOwner does not start a service. This lets a stopped
  // bluetoothd be told apart from one that fails to answer.
  auto daemon = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::string owner;
  try {
    daemon->callMethod("GetNameOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(Ms(options_.callTimeoutMs))
        .withArguments(std::string(BLUEZ))
        .storeResultsTo(owner);
  } catch (const sdbus::Error& e) {
    error = ErrorNamed(e, ".NameHasNoOwner") ? "The Bluetooth service (bluetoothd) is not running"
                                             : "Cannot look BlueZ up on the bus: " + Describe(e);
    return false;
  }
  if (owner != bluezOwner_) {
    // Another BlueZ process than the one mirrored so far: nothing of the old one holds.
    if (!bluezOwner_.empty()) Forget("The Bluetooth service restarted");
    // Has to be stored before the objects are read, since signals from BlueZ are accepted solely
    // from this name. On a first start the old value is empty and nothing is forgotten.
    bluezOwner_ = owner;
  }

  std::map<sdbus::ObjectPath, Interfaces> objects;
  Proxy("/")
      .callMethod("GetManagedObjects")
      .onInterface(OBJECT_MANAGER)
      .withTimeout(Ms(options_.callTimeoutMs))
      .storeResultsTo(objects);

  // Adapters first, so that devices can be matched to the one chosen.
  std::vector<std::pair<std::string, bool>> adapters;
  // An adapter without a readable Powered property counts as switched off.
  for (const auto& [path, interfaces] : objects) {
    auto adapter = interfaces.find(ADAPTER);
    if (adapter == interfaces.end()) continue;
    adapters.emplace_back(path, Read<bool>(adapter->second, "Powered").value_or(false));
  }
  // Sorting by path makes the choice the same on each run. The order is textual, so "hci10" comes
  // before "hci2".
  std::sort(adapters.begin(), adapters.end());
  std::optional<std::pair<std::string, bool>> chosen;
  for (const auto& adapter : adapters) {
    std::string name = adapter.first.substr(adapter.first.rfind('/') + 1);
    // A configured name selects that adapter whether or not it is powered; with no name the first
    // powered one wins. With hci0 off and hci1 on, no name gives hci1, while the name "hci0" gives
    // hci0, which is then refused below as switched off. The name is the last path component:
    // "/org/bluez/hci0" gives "hci0".
    if (!options_.adapterName.empty() ? name == options_.adapterName : adapter.second) {
      chosen = adapter;
      break;
    }
  }
  if (!chosen) {
    if (!options_.adapterName.empty()) {
      error = "Bluetooth adapter " + bluez::SafeField(options_.adapterName) + " not found";
    } else if (adapters.empty()) {
      error = "No Bluetooth adapter found";
    } else {
      // No name was configured and none of the adapters is powered, so the first in path order is
      // named in the message.
      error = "Bluetooth adapter " +
              bluez::SafeField(adapters.front().first.substr(adapters.front().first.rfind('/') + 1)) +
              " is switched off";
    }
    return false;
  }
  // Reached with an unpowered adapter just when a name is configured, because the unnamed choice
  // requires power. That is why the configured name can be used in the text.
  if (!chosen->second) {
    error = "Bluetooth adapter " + bluez::SafeField(options_.adapterName) + " is switched off";
    return false;
  }
  // Both values are set before the objects are applied. ApplyAdapter then sees the chosen adapter
  // as the known one with unchanged power and does not start a scan by itself, and devices can be
  // compared with the right adapter path.
  adapterPath_ = chosen->first;
  adapterPowered_ = true;

  // Objects that went away while nobody listened are dropped; the rest are refreshed.
  std::vector<std::string> gone;
  // The paths are collected first because RemoveObject erases from peripherals_, which would
  // invalidate this loop's iterator. Going through RemoveObject rather than a plain erase also
  // reports the lost links.
  for (const auto& [path, peripheral] : peripherals_) {
    if (!objects.count(sdbus::ObjectPath(path))) gone.push_back(path);
  }
  for (const auto& path : gone) RemoveObject(path, {DEVICE});
  for (auto it = services_.begin(); it != services_.end();) {
    it = objects.count(sdbus::ObjectPath(it->first)) ? std::next(it) : services_.erase(it);
  }
  for (auto it = characteristics_.begin(); it != characteristics_.end();) {
    it = objects.count(sdbus::ObjectPath(it->first)) ? std::next(it) : characteristics_.erase(it);
  }
  // The map is ordered by path, and a parent path sorts before its children: the device, then its
  // services, then their characteristics. ApplyInterfaces depends on that, since it ignores a
  // service whose device is unknown and a characteristic whose service is unknown.
  for (const auto& [path, interfaces] : objects) ApplyInterfaces(path, interfaces);
  return true;
}

// Empties the mirror when BlueZ, the adapter or the bus is gone. Links are reported down before
// the maps are cleared, because ReportLinkDown walks services and characteristics. scanWanted_ and
// followBluez_ are left alone so that a scan can resume. The reason is emitted just when there was
// something to lose, so a second call straight after the first stays silent.
void BluezCentral::Forget(const std::string& reason) {
  bool hadLinks = false;
  for (auto& [path, peripheral] : peripherals_) {
    if (peripheral.linkReported || peripheral.disconnectRequested) {
      hadLinks = true;
      ReportLinkDown(peripheral);
    }
  }
  bool wasInitialized = initialized_;
  peripherals_.clear();
  services_.clear();
  characteristics_.clear();
  adapterPath_.clear();
  adapterPowered_ = false;
  initialized_ = false;
  if (wasInitialized || hadLinks) {
    engine::Log::Warning("BlueZ: " + reason);
    EmitError(reason);
  }
}

// The bus sends the old and new owner, with an empty string for none. A stop arrives as ":1.5" to
// "" and the following start as "" to ":1.9"; the first emits the error, and the second finds an
// empty mirror and adds none. An owner that Reload has already taken up is ignored, otherwise its
// fresh mirror would be thrown away.
void BluezCentral::OnNameOwnerChanged(sdbus::Message& message) {
  std::string name, oldOwner, newOwner;
  message >> name >> oldOwner >> newOwner;
  if (name != BLUEZ || newOwner == bluezOwner_) return;
  Forget(newOwner.empty() ? "The Bluetooth service stopped" : "The Bluetooth service restarted");
  bluezOwner_ = newOwner;
  if (newOwner.empty() || !followBluez_) return;
  // BlueZ came back: follow the new process quietly, and resume a scan that was running.
  std::string error;
  if (Reload(error)) {
    initialized_ = true;
    if (scanWanted_) StartDiscovery();
  } else {
    // Logged without an Error message, because a bluetoothd that has just started may not have
    // registered its adapter yet. followBluez_ stays set, so ApplyAdapter can take up a powered
    // adapter announced later.
    engine::Log::Warning("BlueZ: " + error);
  }
}

void BluezCentral::OnInterfacesAdded(sdbus::Message& message) {
  sdbus::ObjectPath path;
  Interfaces interfaces;
  message >> path >> interfaces;
  ApplyInterfaces(path, interfaces);
}

void BluezCentral::OnInterfacesRemoved(sdbus::Message& message) {
  sdbus::ObjectPath path;
  std::vector<std::string> interfaces;
  message >> path >> interfaces;
  RemoveObject(path, interfaces);
}

// A signal holds just the properties that changed; invalidated names those whose old value no
// longer holds. The object is identified by the message path. Changes to devices and
// characteristics missing from the mirror are skipped, since the Apply methods look them up with
// at(), which throws for an unknown path.
void BluezCentral::OnPropertiesChanged(sdbus::Message& message) {
  std::string interface;
  Properties changed;
  std::vector<std::string> invalidated;
  message >> interface >> changed >> invalidated;
  std::string path = message.getPath();
  if (interface == ADAPTER) {
    ApplyAdapter(path, changed, false);
  } else if (interface == DEVICE) {
    if (peripherals_.count(path)) ApplyDevice(path, changed, invalidated);
  } else if (interface == CHARACTERISTIC) {
    if (characteristics_.count(path)) ApplyCharacteristic(path, changed);
  }
}

// Merges one object into the mirror, both for entries of the Reload snapshot and for
// InterfacesAdded. It may be called again for a known object, which is then refreshed.
void BluezCentral::ApplyInterfaces(const std::string& path, const Interfaces& interfaces) {
  if (auto adapter = interfaces.find(ADAPTER); adapter != interfaces.end()) {
    ApplyAdapter(path, adapter->second, true);
  }
  if (auto device = interfaces.find(DEVICE); device != interfaces.end()) {
    auto address = Read<std::string>(device->second, "Address");
    bool known = peripherals_.count(path) != 0;
    // The address is needed just once, when the device is first seen. It is stored in upper case
    // because FindPeripheral upper-cases what it searches for and compares exactly. A refused
    // device has no entry, so its services and characteristics are ignored further on as well.
    if (!known) {
      if (!address || !bluez::IsAddress(*address)) {
        engine::Log::Warning("BlueZ: device without a valid address ignored");
        return;
      }
      Peripheral peripheral;
      peripheral.path = path;
      peripheral.address = cloudcommon::AsciiUpper(*address);
      peripherals_.emplace(path, std::move(peripheral));
    }
    ApplyDevice(path, device->second, {});
  }
  if (auto service = interfaces.find(SERVICE); service != interfaces.end()) {
    auto uuid = Read<std::string>(service->second, "UUID");
    auto device = Read<sdbus::ObjectPath>(service->second, "Device");
    auto lowerUuid = uuid ? bluez::FullLowerUuid(*uuid) : std::nullopt;
    // The link from a service to its device must resolve in the mirror. Later code follows
    // characteristic, service and device in that order to find out whose value or message it is
    // dealing with.
    if (lowerUuid && device && peripherals_.count(*device)) {
      services_[path] = Service{path, *lowerUuid, *device};
    }
  }
  if (auto characteristic = interfaces.find(CHARACTERISTIC); characteristic != interfaces.end()) {
    auto uuid = Read<std::string>(characteristic->second, "UUID");
    auto service = Read<sdbus::ObjectPath>(characteristic->second, "Service");
    auto lowerUuid = uuid ? bluez::FullLowerUuid(*uuid) : std::nullopt;
    if (lowerUuid && service && services_.count(*service)) {
      // An existing entry is updated in place instead of being replaced, so its subscribed flag
      // survives a refresh.
      auto& entry = characteristics_[path];
      entry.path = path;
      entry.uuid = *lowerUuid;
      entry.servicePath = *service;
      entry.notifying = Read<bool>(characteristic->second, "Notifying").value_or(false);
    }
  }
}

// The added flag tells a newly announced adapter, or one from the snapshot, from a mere property
// change. With no adapter in use, an announced one that is powered and fits the configured name is
// adopted here. Changes to adapters other than the one in use have no effect.
void BluezCentral::ApplyAdapter(const std::string& path, const Properties& properties, bool added) {
  auto powered = Read<bool>(properties, "Powered");
  if (path != adapterPath_) {
    // An adapter plugged in while none was in use is taken up once it is powered.
    // A bluetoothd that has just started may register its adapter after taking its name.
    if (added && adapterPath_.empty() && (initialized_ || followBluez_) && powered.value_or(false) &&
        (options_.adapterName.empty() || path.substr(path.rfind('/') + 1) == options_.adapterName)) {
      adapterPath_ = path;
      adapterPowered_ = true;
      initialized_ = true;
      if (scanWanted_) StartDiscovery();
    }
    return;
  }
  // A change without Powered, or with the value already known, is no event. Switching off leaves
  // scanWanted_ and the adapter path in place, so switching on again restarts the scan by itself.
  if (!powered || *powered == adapterPowered_) return;
  adapterPowered_ = *powered;
  if (!adapterPowered_) {
    engine::Log::Warning("BlueZ: Bluetooth adapter switched off");
    EmitError("Bluetooth adapter switched off");
  } else if (scanWanted_) {
    StartDiscovery();
  }
}

// Applies a possibly partial property set to a known device; absent properties keep their stored
// values. The advertising fields are updated first, then the link state, and the discovery report
// comes last so that it carries all the new values. The path must be in peripherals_, because at()
// throws otherwise.
void BluezCentral::ApplyDevice(const std::string& path, const Properties& properties,
                               const std::vector<std::string>& invalidated) {
  auto& peripheral = peripherals_.at(path);
  bool heard = false;
  if (auto adapter = Read<sdbus::ObjectPath>(properties, "Adapter")) peripheral.adapter = *adapter;
  if (auto name = Read<std::string>(properties, "Name")) {
    auto checked = bluez::CheckedName(*name);
    // The flag limits the warning to one per device entry, however often the name is sent. A
    // refused name also clears the stored one, and ReportDiscovered then holds the device back
    // until a usable name arrives.
    if (!checked && !peripheral.nameRefused) {
      peripheral.nameRefused = true;
      engine::Log::Warning("BlueZ: device " + peripheral.address +
                           " advertises a name that is too long, not UTF-8 or holds control characters; "
                           "it is not reported");
    }
    peripheral.name = checked;
    heard = true;
  }
  if (auto rssi = Read<int16_t>(properties, "RSSI")) {
    peripheral.rssi = *rssi;
    heard = true;
  }
  // The property carries the complete set, so the old entries are dropped rather than merged with.
  // Entries whose value is not a byte array are left out. ServiceData below is handled the same
  // way.
  if (properties.count("ManufacturerData")) {
    peripheral.manufacturerData.clear();
    if (auto data = Read<std::map<uint16_t, sdbus::Variant>>(properties, "ManufacturerData")) {
      for (const auto& [company, value] : *data) {
        if (value.containsValueOfType<std::vector<uint8_t>>()) {
          peripheral.manufacturerData[company] = value.get<std::vector<uint8_t>>();
        }
      }
    }
    heard = true;
  }
  if (properties.count("ServiceData")) {
    peripheral.serviceData.clear();
    if (auto data = Read<std::map<std::string, sdbus::Variant>>(properties, "ServiceData")) {
      for (const auto& [uuid, value] : *data) {
        if (value.containsValueOfType<std::vector<uint8_t>>()) {
          peripheral.serviceData[uuid] = value.get<std::vector<uint8_t>>();
        }
      }
    }
    heard = true;
  }
  if (auto uuids = Read<std::vector<std::string>>(properties, "UUIDs")) peripheral.uuids = *uuids;
  for (const auto& name : invalidated) {
    // Without the reset, StartDiscovery would report a device that BlueZ no longer hears, with its
    // last signal strength.
    if (name == "RSSI") peripheral.rssi.reset();
    if (name == "ManufacturerData") peripheral.manufacturerData.clear();
    if (name == "ServiceData") peripheral.serviceData.clear();
  }

  auto connected = Read<bool>(properties, "Connected");
  auto resolved = Read<bool>(properties, "ServicesResolved");
  // Stored before the link is handled, because ReportLinkUp looks at it. If one update brings both
  // Connected and ServicesResolved as true for a wanted device, ReportLinkUp emits the connection
  // and the services together and sets gattReported, and the block further down then has nothing
  // to repeat.
  if (resolved) peripheral.servicesResolved = *resolved;
  // If the Connect reply has already set connected, the property change that follows is no
  // difference and is not handled twice. A link opened by another program is recorded here but not
  // reported, since wanted is not set.
  if (connected && *connected != peripheral.connected) {
    peripheral.connected = *connected;
    if (peripheral.connected) {
      if (peripheral.wanted) ReportLinkUp(peripheral);
    } else {
      peripheral.servicesResolved = false;
      ReportLinkDown(peripheral);
    }
  }
  if (resolved) {
    if (!*resolved) {
      // Services that stop being resolved may come back different, so the next time they are
      // resolved they are reported afresh.
      peripheral.gattReported = false;
    } else if (peripheral.linkReported && !peripheral.gattReported) {
      ReportGatt(peripheral);
    }
  }
  if (heard && peripheral.rssi) ReportDiscovered(peripheral);
}

// Reports a value pushed by a device. The path must be in characteristics_. Notifying is updated
// first, so a change that switches notifications on and carries a value passes the test below.
void BluezCentral::ApplyCharacteristic(const std::string& path, const Properties& properties) {
  auto& characteristic = characteristics_.at(path);
  if (auto notifying = Read<bool>(properties, "Notifying")) characteristic.notifying = *notifying;
  auto value = Read<std::vector<uint8_t>>(properties, "Value");
  if (!value) return;
  // BlueZ can also signal a Value change after a plain read. Without this test such a value could
  // be reported twice, here and from the reply in ReadCharacteristic.
  if (!characteristic.subscribed && !characteristic.notifying) return;
  auto service = services_.find(characteristic.servicePath);
  if (service == services_.end()) return;
  auto peripheral = peripherals_.find(service->second.devicePath);
  // Values are held back until the link has been reported, so the receiver does not see data from
  // a device it has not been told is connected.
  if (peripheral == peripherals_.end() || !peripheral->second.linkReported) return;
  if (value->size() > bluez::MAX_VALUE_BYTES) {
    engine::Log::Warning("BlueZ: notification of " + std::to_string(value->size()) + " bytes from " +
                         peripheral->second.address + " dropped");
    return;
  }
  Emit("DidUpdateValueForCharacteristic~" + peripheral->second.address + "~" + characteristic.uuid + "~" +
       bluez::Base64Encode(*value));
}

// Drops just the interfaces that are listed, as an object can lose one and keep the others. It is
// also used by Reload for devices missing from the snapshot.
void BluezCentral::RemoveObject(const std::string& path, const std::vector<std::string>& interfaces) {
  auto has = [&](const char* interface) {
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
  };
  if (has(CHARACTERISTIC)) {
    characteristics_.erase(path);
    proxies_.erase(path);
  }
  if (has(SERVICE)) services_.erase(path);
  if (has(DEVICE)) {
    auto found = peripherals_.find(path);
    if (found != peripherals_.end()) {
      // A device that vanishes takes its link with it.
      ReportLinkDown(found->second);
      peripherals_.erase(found);
    }
    // A characteristic knows its service but not its device. So the services of the vanished
    // device go first, and then the characteristics whose service can no longer be found; in the
    // reverse order the characteristics would stay behind.
    for (auto it = services_.begin(); it != services_.end();) {
      it = it->second.devicePath == path ? services_.erase(it) : std::next(it);
    }
    for (auto it = characteristics_.begin(); it != characteristics_.end();) {
      it = services_.count(it->second.servicePath) ? std::next(it) : characteristics_.erase(it);
    }
  }
  if (has(ADAPTER) && path == adapterPath_) {
    bool scan = scanWanted_;
    Forget("Bluetooth adapter removed");
    // Still following BlueZ: an adapter plugged in later is taken up.
    initialized_ = true;
    scanWanted_ = scan;
  }
}

void BluezCentral::ScanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids,
                                                  bool rssiOnly) {
  Post([this, serviceUuids, rssiOnly] {
    // While bluetoothd (or the adapter) is away the scan is remembered, not refused: it starts
    // when BlueZ is back, as a scan that was running does.
    const bool resumeLater = followBluez_ && !(initialized_ && !adapterPath_.empty());
    // Before a successful Initialize, Ready refuses the scan with an error. With BlueZ merely
    // away, resumeLater skips that check, and the filter is still stored below because the later
    // StartDiscovery reads scanUuids_. A new scan request replaces the earlier filter.
    if (!resumeLater && !Ready("Scan")) return;
    if (rssiOnly) engine::Log::Info("BlueZ: scan reports advertising data with every RSSI");
    scanUuids_.clear();
    for (const auto& text : serviceUuids) {
      if (auto uuid = bluez::FullLowerUuid(text)) {
        scanUuids_.push_back(*uuid);
      } else {
        engine::Log::Warning("BlueZ: scan filter UUID '" + bluez::SafeField(text, 40) + "' ignored");
      }
    }
    scanWanted_ = true;
    if (resumeLater) {
      engine::Log::Info("BlueZ: Bluetooth is not available at the moment; the scan starts when it is back");
      return;
    }
    StartDiscovery();
  });
}

// Sends the filter first and starts the discovery from its reply, so the scan begins with the
// filter settled. A refused filter is just logged and the scan still starts, since
// ReportDiscovered checks the services itself. With no adapter, or one without power, it returns
// quietly: scanWanted_ stays set and brings the scan back later.
void BluezCentral::StartDiscovery() {
  if (adapterPath_.empty() || !adapterPowered_) return;
  std::map<std::string, sdbus::Variant> filter;
  filter["Transport"] = sdbus::Variant(std::string("le"));
  if (!scanUuids_.empty()) filter["UUIDs"] = sdbus::Variant(scanUuids_);
  // A copy for the callbacks: the adapter may be removed or replaced before a reply comes, and
  // comparing the copy with adapterPath_ exposes a reply that belongs to the earlier one.
  std::string adapter = adapterPath_;
  Proxy(adapter)
      .callMethodAsync("SetDiscoveryFilter")
      .onInterface(ADAPTER)
      .withTimeout(Ms(options_.callTimeoutMs))
      .withArguments(filter)
      .uponReplyInvoke([this, adapter](const sdbus::Error* error) {
        if (error) engine::Log::Warning("BlueZ: discovery filter refused: " + Describe(*error));
        // StopScan may have run while the filter call was under way, in which case the discovery
        // must not be started after all.
        if (!scanWanted_ || adapter != adapterPath_) return;
        Proxy(adapter)
            .callMethodAsync("StartDiscovery")
            .onInterface(ADAPTER)
            .withTimeout(Ms(options_.callTimeoutMs))
            .uponReplyInvoke([this, adapter](const sdbus::Error* error) {
              if (adapter != adapterPath_) return;
              // Another discovery of ours still running is as good as a new one.
              if (error && !ErrorNamed(*error, ".InProgress")) {
                // An adapter that is not ready yet resumes the scan once it is switched on.
                if (!ErrorNamed(*error, ".NotReady")) scanWanted_ = false;
                engine::Log::Warning("BlueZ: scan: " + Describe(*error));
                EmitError("Scan failed: " + Describe(*error));
              }
            });
      });
  // Devices BlueZ hears already (another program's discovery) are reported now; BlueZ keeps an
  // RSSI only while it hears a device. Everything heard later arrives as a property change.
  for (auto& [path, peripheral] : peripherals_) {
    if (peripheral.rssi) ReportDiscovered(peripheral);
  }
}

// Checks whether a device may be reported and emits it. There is no suppression of repeats here:
// each update with new advertising data or signal strength that passes the checks produces another
// message.
void BluezCentral::ReportDiscovered(Peripheral& peripheral) {
  if (!scanWanted_ || peripheral.adapter != adapterPath_ || !peripheral.rssi) return;
  // A name often arrives a moment later, with the scan response. The receiver passes on only
  // the first report of an address per scan, and sensors are told apart by name, so a device
  // is reported once it has a usable name, never nameless before.
  if (!peripheral.name || peripheral.name->empty()) return;
  // The wanted services are checked again because BlueZ combines the filters of all programs that
  // scan, so devices outside this filter can turn up. Both sides are brought to the same form by
  // FullLowerUuid before they are compared.
  if (!scanUuids_.empty()) {
    bool offers = std::any_of(peripheral.uuids.begin(), peripheral.uuids.end(), [&](const std::string& uuid) {
      auto lower = bluez::FullLowerUuid(uuid);
      return lower && std::find(scanUuids_.begin(), scanUuids_.end(), *lower) != scanUuids_.end();
    });
    if (!offers) return;
  }
  const std::string& name = *peripheral.name;
  auto advertising =
      bluez::AdvertisingData(peripheral.name, peripheral.manufacturerData, peripheral.serviceData);
  // The fields are address, name, signal strength in decimal and the advertising data in Base64,
  // so a message begins like "DiscoveredPeripheral~AA:BB:CC:DD:EE:FF~Sensor~-67~".
  Emit("DiscoveredPeripheral~" + peripheral.address + "~" + name + "~" + std::to_string(*peripheral.rssi) +
       "~" + bluez::Base64Encode(advertising));
}

void BluezCentral::StopScan() {
  Post([this] {
    if (!scanWanted_) return;
    // Cleared before the adapter check, so a scan that was merely remembered while BlueZ is away
    // is cancelled too. It also stops a StartDiscovery whose filter reply is still to come.
    scanWanted_ = false;
    if (adapterPath_.empty()) return;
    Proxy(adapterPath_)
        .callMethodAsync("StopDiscovery")
        .onInterface(ADAPTER)
        .withTimeout(Ms(options_.callTimeoutMs))
        .uponReplyInvoke([](const sdbus::Error* error) {
          // Refused when no discovery runs, which is what was wanted.
          if (error) engine::Log::Info("BlueZ: stop scan: " + Describe(*error));
        });
  });
}

// Lists devices on the chosen adapter that are connected at the moment, including links other
// programs opened. An empty wanted list lets all of them through. Nothing is marked as wanted
// here, so a caller that means to use such a device still has to call ConnectToPeripheral, which
// then answers at once.
void BluezCentral::RetrieveListOfPeripheralsWithServices(const std::vector<std::string>& serviceUuids) {
  Post([this, serviceUuids] {
    if (!Ready("Retrieve")) return;
    std::vector<std::string> wanted;
    for (const auto& text : serviceUuids) {
      if (auto uuid = bluez::FullLowerUuid(text)) wanted.push_back(*uuid);
    }
    for (auto& [path, peripheral] : peripherals_) {
      if (!peripheral.connected || peripheral.adapter != adapterPath_) continue;
      bool offers =
          wanted.empty() ||
          std::any_of(peripheral.uuids.begin(), peripheral.uuids.end(), [&](const std::string& uuid) {
            auto lower = bluez::FullLowerUuid(uuid);
            return lower && std::find(wanted.begin(), wanted.end(), *lower) != wanted.end();
          });
      // A device without a known name is still listed here, with an empty last field, unlike in a
      // discovery report.
      if (offers)
        Emit("RetrievedConnectedPeripheral~" + peripheral.address + "~" + peripheral.name.value_or(""));
    }
  });
}

// Matches the address regardless of case and within the chosen adapter, since the same device can
// appear under two adapters. The pointer refers to an entry of peripherals_ and ends with it, so
// reply callbacks keep the path and look the device up again.
BluezCentral::Peripheral* BluezCentral::FindPeripheral(const std::string& address) {
  // Addresses are looked up among BlueZ's own objects, never turned into a path.
  std::string upper = cloudcommon::AsciiUpper(address);
  for (auto& [path, peripheral] : peripherals_) {
    if (peripheral.address == upper && peripheral.adapter == adapterPath_) return &peripheral;
  }
  return nullptr;
}

void BluezCentral::ConnectToPeripheral(const std::string& address) {
  Post([this, address] {
    if (!Ready("Connect")) return;
    Peripheral* peripheral = FindPeripheral(address);
    if (!peripheral) {
      engine::Log::Warning("BlueZ: connect: unknown peripheral " + bluez::SafeField(address, 40));
      EmitError("Connect failed: unknown peripheral " + bluez::SafeField(address, 40));
      return;
    }
    // These flags steer later handling: ours marks the link for DisconnectAll and the shutdown,
    // wanted allows it to be reported as up, and clearing disconnectRequested withdraws an earlier
    // disconnect that has not been answered yet.
    peripheral->ours = true;
    peripheral->wanted = true;
    peripheral->disconnectRequested = false;
    if (peripheral->connected) {
      ReportLinkUp(*peripheral);
      return;
    }
    // An attempt is already under way. Its reply will find the flags just set, so a second Connect
    // call is not needed.
    if (peripheral->connecting) return;
    peripheral->connecting = true;
    std::string path = peripheral->path;
    Proxy(path)
        .callMethodAsync("Connect")
        .onInterface(DEVICE)
        .withTimeout(Ms(options_.connectTimeoutMs))
        .uponReplyInvoke([this, path](const sdbus::Error* error) {
          auto found = peripherals_.find(path);
          if (found == peripherals_.end()) return;
          Peripheral& peripheral = found->second;
          peripheral.connecting = false;
          if (!error || ErrorNamed(*error, ".AlreadyConnected")) {
            // The reply may come before the property change; either one completes the link.
            peripheral.connected = true;
            // A disconnect requested during the attempt has cleared wanted. The link is then not
            // announced as up, and its end is reported through the disconnect path.
            if (peripheral.wanted) ReportLinkUp(peripheral);
            return;
          }
          if (peripheral.disconnectRequested) {
            // A disconnect cancelled the attempt; it is answered as a link that went down.
            ReportLinkDown(peripheral);
            return;
          }
          // Cleared so that a Connected change arriving after the failure is not announced as a
          // new link.
          peripheral.wanted = false;
          engine::Log::Warning("BlueZ: connect " + peripheral.address + ": " + Describe(*error));
          EmitError("Connect to " + peripheral.address + " failed: " + Describe(*error));
          if (ErrorNamed(*error, ".NoReply") || ErrorNamed(*error, ".Timeout")) {
            // BlueZ may still be trying; the attempt is called off so that no link turns up
            // after the device layer gave up on it.
            Proxy(path)
                .callMethodAsync("Disconnect")
                .onInterface(DEVICE)
                .uponReplyInvoke([](const sdbus::Error*) {});
          }
        });
  });
}

// Reached from the property change, from the Connect reply and from a repeated connect request;
// linkReported makes the announcement happen once per link. The connection is emitted before its
// services. If those are not resolved yet, ApplyDevice reports them when they are.
void BluezCentral::ReportLinkUp(Peripheral& peripheral) {
  if (!peripheral.linkReported) {
    peripheral.linkReported = true;
    peripheral.gattReported = false;
    Emit("ConnectedPeripheral~" + peripheral.address);
  }
  if (peripheral.servicesResolved && !peripheral.gattReported) ReportGatt(peripheral);
}

// Emits each service followed directly by its own characteristics, so the receiver can build the
// tree as the messages arrive.
void BluezCentral::ReportGatt(Peripheral& peripheral) {
  peripheral.gattReported = true;
  // Object paths follow the attribute handles, so path order is the device's own order.
  for (const auto& [servicePath, service] : services_) {
    if (service.devicePath != peripheral.path) continue;
    Emit("DiscoveredService~" + peripheral.address + "~" + service.uuid);
    for (const auto& [characteristicPath, characteristic] : characteristics_) {
      if (characteristic.servicePath != servicePath) continue;
      Emit("DiscoveredCharacteristic~" + peripheral.address + "~" + service.uuid + "~" + characteristic.uuid);
    }
  }
}

// Ends a link in the mirror and answers at most once. The answer is worked out before the flags
// are cleared. When the property change arrives first, it emits the message and clears
// disconnectRequested, and the Disconnect reply that follows finds nothing to answer. The fields
// connected and connecting are the caller's business and are not changed here.
void BluezCentral::ReportLinkDown(Peripheral& peripheral) {
  bool answer = peripheral.linkReported || peripheral.disconnectRequested;
  peripheral.linkReported = false;
  peripheral.gattReported = false;
  peripheral.disconnectRequested = false;
  peripheral.wanted = false;
  // Subscriptions end with the link, so they are cleared for this device's characteristics and
  // have to be requested again after a reconnect.
  for (auto& [path, characteristic] : characteristics_) {
    auto service = services_.find(characteristic.servicePath);
    if (service != services_.end() && service->second.devicePath == peripheral.path) {
      characteristic.subscribed = false;
    }
  }
  if (answer) Emit("DisconnectedPeripheral~" + peripheral.address);
}

void BluezCentral::DisconnectPeripheral(const std::string& address) {
  Post([this, address] {
    if (!Ready("Disconnect")) return;
    Peripheral* peripheral = FindPeripheral(address);
    if (!peripheral) {
      engine::Log::Warning("BlueZ: disconnect: unknown peripheral " + bluez::SafeField(address, 40));
      return;
    }
    RequestDisconnect(*peripheral);
  });
}

// Asks for a link to be taken down and notes that an answer is owed, even if the link was never
// reported as up. Clearing wanted keeps a Connect reply still under way from announcing it.
void BluezCentral::RequestDisconnect(Peripheral& peripheral) {
  peripheral.wanted = false;
  peripheral.disconnectRequested = true;
  if (!peripheral.connected && !peripheral.connecting) {
    // No link to take down: answered at once.
    ReportLinkDown(peripheral);
    return;
  }
  std::string path = peripheral.path;
  Proxy(path)
      .callMethodAsync("Disconnect")
      .onInterface(DEVICE)
      .withTimeout(Ms(options_.callTimeoutMs))
      .uponReplyInvoke([this, path](const sdbus::Error* error) {
        auto found = peripherals_.find(path);
        if (found == peripherals_.end()) return;
        Peripheral& peripheral = found->second;
        // A failure is reported, but disconnectRequested stays set while the link is up or being
        // set up. If the link drops later, the property change still yields the
        // DisconnectedPeripheral message.
        if (error) {
          engine::Log::Warning("BlueZ: disconnect " + peripheral.address + ": " + Describe(*error));
          EmitError("Disconnect from " + peripheral.address + " failed: " + Describe(*error));
        }
        // The property change usually answers first; the reply covers a link that was never up.
        if (!peripheral.connected && !peripheral.connecting && peripheral.disconnectRequested) {
          ReportLinkDown(peripheral);
        }
      });
}

// RequestDisconnect changes flags and may emit, but erases nothing from peripherals_, so calling
// it inside the loop is allowed. Without initialisation this returns without an error.
void BluezCentral::DisconnectAll() {
  Post([this] {
    if (!initialized_) return;
    for (auto& [path, peripheral] : peripherals_) {
      // Only links this run made: other programs' devices (a headset, a mouse) stay connected.
      if (peripheral.ours && (peripheral.connected || peripheral.connecting)) RequestDisconnect(peripheral);
    }
  });
}

// Ends the session but keeps the bus and its matches. The disconnects are merely sent here, so
// their DisconnectedPeripheral messages can follow after "DeInitialized".
void BluezCentral::DeInitialize() {
  Post([this] {
    if (scanWanted_ && !adapterPath_.empty()) {
      scanWanted_ = false;
      Proxy(adapterPath_)
          .callMethodAsync("StopDiscovery")
          .onInterface(ADAPTER)
          .uponReplyInvoke([](const sdbus::Error*) {});
    }
    for (auto& [path, peripheral] : peripherals_) {
      if (peripheral.ours && (peripheral.connected || peripheral.connecting)) RequestDisconnect(peripheral);
    }
    // With both flags cleared, a BlueZ restart is no longer followed and operations are refused as
    // not initialised. A later Initialize can reuse the open connection.
    initialized_ = false;
    followBluez_ = false;
    Emit("DeInitialized");
  });
}

// Resolves address, service and characteristic to a mirror entry, taking the first that fits if a
// device offers the same pair twice. Returns null for an unknown device, an unusable UUID or no
// match, and owner is written just on success.
BluezCentral::Characteristic* BluezCentral::FindCharacteristic(const std::string& address,
                                                               const std::string& service,
                                                               const std::string& characteristic,
                                                               Peripheral** owner) {
  Peripheral* peripheral = FindPeripheral(address);
  auto serviceUuid = bluez::FullLowerUuid(service);
  auto characteristicUuid = bluez::FullLowerUuid(characteristic);
  if (!peripheral || !serviceUuid || !characteristicUuid) return nullptr;
  for (auto& [path, entry] : characteristics_) {
    if (entry.uuid != *characteristicUuid) continue;
    auto parent = services_.find(entry.servicePath);
    if (parent == services_.end() || parent->second.devicePath != peripheral->path ||
        parent->second.uuid != *serviceUuid) {
      continue;
    }
    *owner = peripheral;
    return &entry;
  }
  return nullptr;
}

void BluezCentral::SubscribeCharacteristic(const std::string& address, const std::string& service,
                                           const std::string& characteristic) {
  Post([this, address, service, characteristic] {
    if (!Ready("Subscribe")) return;
    Peripheral* peripheral = nullptr;
    Characteristic* entry = FindCharacteristic(address, service, characteristic, &peripheral);
    if (!entry) {
      std::string text = "Subscribe failed: no characteristic " + bluez::SafeField(characteristic, 40) +
                         " of service " + bluez::SafeField(service, 40) + " on " +
                         bluez::SafeField(address, 40);
      engine::Log::Warning("BlueZ: " + text);
      EmitError(text);
      return;
    }
    // Set before the call is sent, because the first notification may arrive ahead of the reply
    // and ApplyCharacteristic would otherwise drop it.
    entry->subscribed = true;
    std::string path = entry->path;
    Proxy(path)
        .callMethodAsync("StartNotify")
        .onInterface(CHARACTERISTIC)
        .withTimeout(Ms(options_.callTimeoutMs))
        .uponReplyInvoke([this, path](const sdbus::Error* error) {
          // The entry is looked up again by path, since the device may have gone between call and
          // reply. If the characteristic, its service or its device is missing, nobody is left to
          // answer.
          auto found = characteristics_.find(path);
          if (found == characteristics_.end()) return;
          Characteristic& entry = found->second;
          auto service = services_.find(entry.servicePath);
          if (service == services_.end()) return;
          auto peripheral = peripherals_.find(service->second.devicePath);
          if (peripheral == peripherals_.end()) return;
          // Asking twice is refused as in progress while notifications already flow.
          bool alreadyOn = error && entry.notifying &&
                           (ErrorNamed(*error, ".InProgress") || ErrorNamed(*error, ".AlreadyNotifying"));
          // An InProgress error with notifying already true counts as success and leads to the
          // confirmation below. The same error with notifying false is a failure and takes the
          // subscribed flag back.
          if (error && !alreadyOn) {
            entry.subscribed = false;
            engine::Log::Warning("BlueZ: subscribe " + peripheral->second.address + ": " + Describe(*error));
            EmitError("Subscribe to " + entry.uuid + " on " + peripheral->second.address +
                      " failed: " + Describe(*error));
            return;
          }
          // An unsubscribe before the reply, or a link lost meanwhile, gets no confirmation.
          if (!entry.subscribed || !peripheral->second.linkReported) return;
          Emit("DidUpdateNotificationStateForCharacteristic~" + peripheral->second.address + "~" +
               entry.uuid);
        });
  });
}

void BluezCentral::UnSubscribeCharacteristic(const std::string& address, const std::string& service,
                                             const std::string& characteristic) {
  Post([this, address, service, characteristic] {
    if (!initialized_) return;
    Peripheral* peripheral = nullptr;
    Characteristic* entry = FindCharacteristic(address, service, characteristic, &peripheral);
    // After a lost link the characteristic is gone and there is nothing to stop.
    if (!entry) return;
    // Cleared at once, so a subscribe whose reply is still to come gets no confirmation.
    entry->subscribed = false;
    // The callback needs just the address for its log line. With a copy it does not depend on this
    // object or on the entry still being there.
    std::string text = peripheral->address;
    Proxy(entry->path)
        .callMethodAsync("StopNotify")
        .onInterface(CHARACTERISTIC)
        .withTimeout(Ms(options_.callTimeoutMs))
        .uponReplyInvoke([text](const sdbus::Error* error) {
          if (error) engine::Log::Info("BlueZ: unsubscribe " + text + ": " + Describe(*error));
        });
  });
}

void BluezCentral::ReadCharacteristic(const std::string& address, const std::string& service,
                                      const std::string& characteristic) {
  Post([this, address, service, characteristic] {
    if (!Ready("Read")) return;
    Peripheral* peripheral = nullptr;
    Characteristic* entry = FindCharacteristic(address, service, characteristic, &peripheral);
    if (!entry) {
      EmitError("Read failed: no characteristic " + bluez::SafeField(characteristic, 40) + " on " +
                bluez::SafeField(address, 40));
      return;
    }
    // Address and UUID are copied, so the reply can be reported without looking the objects up
    // again.
    std::string deviceAddress = peripheral->address;
    std::string uuid = entry->uuid;
    Proxy(entry->path)
        .callMethodAsync("ReadValue")
        .onInterface(CHARACTERISTIC)
        .withTimeout(Ms(options_.callTimeoutMs))
        .withArguments(std::map<std::string, sdbus::Variant>{})
        .uponReplyInvoke([this, deviceAddress, uuid](const sdbus::Error* error, std::vector<uint8_t> value) {
          if (error) {
            engine::Log::Warning("BlueZ: read " + deviceAddress + ": " + Describe(*error));
            EmitError("Read of " + uuid + " on " + deviceAddress + " failed: " + Describe(*error));
            return;
          }
          if (value.size() > bluez::MAX_VALUE_BYTES) return;
          // Has the same form as the message for a notification, so the receiver handles read and
          // pushed values in one place.
          Emit("DidUpdateValueForCharacteristic~" + deviceAddress + "~" + uuid + "~" +
               bluez::Base64Encode(value));
        });
  });
}

void BluezCentral::WriteCharacteristic(const std::string& address, const std::string& service,
                                       const std::string& characteristic, std::vector<uint8_t> data,
                                       int length, bool withResponse) {
  // The closure owns the data, so the caller's buffer is not needed after the call. It is mutable
  // because the data is cut to length inside.
  Post([this, address, service, characteristic, data = std::move(data), length, withResponse]() mutable {
    if (!Ready("Write")) return;
    // The sign is tested before the casts, which would turn a negative length into a huge one.
    // With 3 bytes of data, length 2 sends the first two, length 0 sends an empty value and length
    // 5 is refused. After this check the resize below can shorten the data but not extend it.
    if (length < 0 || static_cast<std::size_t>(length) > data.size() ||
        static_cast<std::size_t>(length) > bluez::MAX_VALUE_BYTES) {
      std::string text = "Write failed: length " + std::to_string(length) + " does not fit " +
                         std::to_string(data.size()) + " bytes of data";
      engine::Log::Warning("BlueZ: " + text);
      EmitError(text);
      return;
    }
    data.resize(static_cast<std::size_t>(length));
    Peripheral* peripheral = nullptr;
    Characteristic* entry = FindCharacteristic(address, service, characteristic, &peripheral);
    if (!entry) {
      std::string text = "Write failed: no characteristic " + bluez::SafeField(characteristic, 40) + " on " +
                         bluez::SafeField(address, 40);
      engine::Log::Warning("BlueZ: " + text);
      EmitError(text);
      return;
    }
    std::map<std::string, sdbus::Variant> options;
    // BlueZ takes the kind of write from this option: "request" makes the device acknowledge the
    // write, "command" sends it without an acknowledgement.
    options["type"] = sdbus::Variant(std::string(withResponse ? "request" : "command"));
    std::string deviceAddress = peripheral->address;
    std::string uuid = entry->uuid;
    Proxy(entry->path)
        .callMethodAsync("WriteValue")
        .onInterface(CHARACTERISTIC)
        .withTimeout(Ms(options_.callTimeoutMs))
        .withArguments(data, options)
        .uponReplyInvoke([this, deviceAddress, uuid, withResponse](const sdbus::Error* error) {
          if (error) {
            engine::Log::Warning("BlueZ: write " + deviceAddress + ": " + Describe(*error));
            EmitError("Write to " + uuid + " on " + deviceAddress + " failed: " + Describe(*error));
            return;
          }
          // Without a response from the device there is no delivery to confirm, so a successful
          // "command" write emits nothing; errors are reported for both kinds. The message carries
          // the characteristic's UUID but not the device address.
          if (withResponse) Emit("DidWriteCharacteristic~" + uuid);
        });
  });
}

}  // namespace platform
