/*
 * Finds Bluetooth sensors by scanning, connects them one at a time and shares them out in twos to
 * the players' pairs, whose positions the game then reads by player index. One instance lives
 * across scenes; a frame-start hook calls Tick, which runs the scan restart, the automatic
 * connection, the device updates and the pair values in that order. Plugin callbacks and listeners
 * can change the device list at almost any point, so loops that call out work on copies. Other
 * methods mostly set flags and countdowns that a later Tick acts on.
 */
#include "motion/DeviceManager.h"

#include <algorithm>

#include "device/AppLink.h"
#include "device/BluetoothLEHardwareInterface.h"
#include "engine/App.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/LatencyTrace.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "platform/ble/BlePluginFactory.h"

namespace OrvelConnect {

DeviceManager* DeviceManager::instance = nullptr;

namespace {
const char* Flag(bool value) { return value ? "True" : "False"; }
}  // namespace

DeviceManager* DeviceManager::Create(int numberOfPlayers) {
  engine::GameObject* object = engine::GameObject::Create("DeviceManager");
  engine::GameObject::DontDestroyOnLoad(object);
  return object->AddComponent<DeviceManager>(numberOfPlayers);
}

DeviceManager::DeviceManager(int numberOfPlayers) : numberOfPlayers_(numberOfPlayers) {}

// OnDestroy normally has done this already. Both steps can be repeated: StopLoop clears its hook
// number, and instance is cleared only by the manager that holds it.
DeviceManager::~DeviceManager() {
  StopLoop();
  if (instance == this) {
    instance = nullptr;
    DeviceManagerLink::instance = nullptr;
  }
}

// Editor mode: no BLE plugin at all. Connection checks then hold and the arrow keys move the
// position, so that the screens and the game can be run without sensors.
bool DeviceManager::EditorMode() { return platform::BlePluginFactory::IsEditorMode(); }

void DeviceManager::Debug(std::string_view text) const {
  if (debugMode) engine::Log::Info(text);
}

// The first manager becomes the instance. A later one marks itself as a duplicate and asks to be
// destroyed, and Start then returns early, so it neither initialises Bluetooth nor adds a loop
// hook.
void DeviceManager::Awake() {
  if (instance && instance != this) {
    duplicate_ = true;
    engine::GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  DeviceManagerLink::instance = this;
  engine::App::sleepTimeout(engine::SleepTimeout::NeverSleep);
  isScanning_ = false;
  devicePairs_.clear();
  if (numberOfPlayers_ <= 0) {
    numberOfPlayers_ = 0;
    AddPlayer();
  } else {
    const int count = numberOfPlayers_;
    // AddPlayer counts the number up itself, so it starts again from zero here; otherwise a
    // request for 2 players would end at 4.
    numberOfPlayers_ = 0;
    for (int i = 0; i < count; ++i) AddPlayer();
  }
  openQuaternion = false;
  shouldAutoConnect_ = true;
}

void DeviceManager::Start() {
  if (duplicate_) return;
  IntiliseBluetooth();
  lastTickSeconds_ = engine::Time::unscaledTimeAsDouble();
  ShouldUpdateDevices = true;
  // The loop runs at the start of the frame, right after the plugin's messages are delivered,
  // so the fixed steps and Update of the same frame read what the tick made of them.
  nextTickSeconds_ = engine::Time::unscaledTimeAsDouble() + LOOP_INTERVAL_SECONDS;
  if (auto* running = engine::Engine::instance) {
    loopEngine_ = running;
    loopHook_ = running->AddFrameStartHook(engine::FrameStage::AFTER_DISPATCH, [this] { CustomUpdate(); });
  }
  if (AppLink::instance().PackageName() == OPEN_QUATERNION_PACKAGE_ID) openQuaternion = true;
}

void DeviceManager::OnDestroy() {
  StopLoop();
  if (instance != this) return;
  instance = nullptr;
  DeviceManagerLink::instance = nullptr;
}

// Decides on each frame whether a tick is due. At 60 frames a second the frame 16.7 ms after a
// tick is skipped and the one at 33.3 ms ticks.
void DeviceManager::CustomUpdate() {
  if (!isActiveAndEnabled()) return;
  // A tick every 30 ms of real time, or every frame when frames are longer.
  const double now = engine::Time::unscaledTimeAsDouble();
  // The tiny allowance keeps a rounding error from putting off a tick that is due by a whole
  // frame.
  if (now + 1e-9 < nextTickSeconds_) return;
  // Counted from now and not from the missed time, so a long frame is followed by one tick and not
  // by a burst to catch up.
  nextTickSeconds_ = now + LOOP_INTERVAL_SECONDS;
  Tick();
}

void DeviceManager::StopLoop() {
  // The hook holds a pointer to this manager, so it must go before the manager does. The saved
  // engine is only compared with the current one before use, since it may have been destroyed
  // first.
  if (loopHook_ != 0 && loopEngine_ && loopEngine_ == engine::Engine::instance)
    loopEngine_->RemoveFrameStartHook(loopHook_);
  loopHook_ = 0;
}

// Starts one attempt to bring Bluetooth up and restarts the countdown to the next. While
// bluetoothInitializing is set, Tick makes no further attempt, however long this one takes.
void DeviceManager::IntiliseBluetooth() {
  bluetoothInitTimer = BLUETOOTH_INIT_TIME;
  bluetoothInitializing = true;
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) {
    // Tick comes back here each time the countdown runs out, so the warning is given once only.
    if (!warnedNoBle_) engine::Log::Warning("DeviceManager: no BLE implementation; Bluetooth stays off");
    warnedNoBle_ = true;
    bluetoothInitializing = false;
    return;
  }
  ble->Initialize(
      true, false,
      [this] {
        // The plugin may call back after the manager has gone; comparing the static instance does
        // not touch the object's own members.
        if (instance != this) return;
        Debug("Bluetooth hardware intialization successfull");
        bluetoothInitializing = false;
        isBluetoothEnabled_ = true;
        // Without a user the scan does not start here and waits for a later call of RestartScan.
        if (!AppLink::instance().UserId().empty()) RestartScan();
      },
      [this](const std::string&) {
        if (instance != this) return;
        // Bluetooth stays marked as off, so Tick tries again once the countdown is below zero,
        // which may be at the very next tick.
        bluetoothInitializing = false;
      });
}

void DeviceManager::Tick() {
  // Devices dropped by Forget are released here and not at once, so one that is dropped during its
  // own callback outlives that call.
  retiredDevices_.clear();
  // The countdowns run in real time: a tick comes every 30 ms or every frame, whichever is
  // longer, so the time since the last tick is what has passed, at any frame rate.
  const double now = engine::Time::unscaledTimeAsDouble();
  const float elapsed =
      lastTickSeconds_ ? static_cast<float>(now - *lastTickSeconds_) : engine::Time::unscaledDeltaTime();
  lastTickSeconds_ = now;

  // A pending restart waits for Bluetooth and for every connection attempt to end; only the
  // restart waits: keep-alives, LEDs and motion go on meanwhile.
  if (shouldRestartScan && isBluetoothEnabled_ &&
      !AnyDevice({DEVICE_CONNECTION_STATUS::CONNECTING, DEVICE_CONNECTION_STATUS::DISCONNECTING})) {
    Debug("performing scan restart");
    // Stopping comes first because StartScanning returns at once while a scan is marked as
    // running.
    StopScanning();
    StartScanning();
    // A full countdown gives the new scan time to find devices before the next automatic
    // connection.
    autoConnectTimer = AUTOCONNECT_TIME;
    shouldRestartScan = false;
  }

  if (!isBluetoothEnabled_) {
    bluetoothInitTimer -= elapsed;
    if (bluetoothInitTimer < 0.0f && !bluetoothInitializing) IntiliseBluetooth();
  }

  if (shouldAutoConnect_) HandleAutoConnect(elapsed);

  if (ShouldUpdateDevices) {
    // A copy, because Devices() returns a shared list that is refilled on each call, and an update
    // may lead to a notification or to a device being forgotten.
    const DeviceList snapshot = Devices();
    for (const auto& device : snapshot)
      if (device->ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTED) device->DeviceUpdate();
  }

  // Goes by index and reads the size each time, so a player added during an update does not
  // invalidate the loop.
  for (std::size_t i = 0; i < devicePairs_.size(); ++i) devicePairs_[i]->UpdateValues();
  engine::LatencyTrace::Consumed();

  if (EditorMode()) {
    if (engine::Input::GetKey(engine::KeyCode::RightArrow) && fakeLinearPos < 1.0f)
      fakeLinearPos += FAKE_POSITION_STEP;
    else if (engine::Input::GetKey(engine::KeyCode::LeftArrow) && fakeLinearPos > -1.0f)
      fakeLinearPos -= FAKE_POSITION_STEP;
  }
}

// Connects at most one device per call, the earliest found that is not connected. The countdown
// stands still while any device is connecting or disconnecting, so the wait between two attempts
// starts only when the first has ended.
void DeviceManager::HandleAutoConnect(float elapsedSeconds) {
  if (AnyDevice({DEVICE_CONNECTION_STATUS::CONNECTING, DEVICE_CONNECTION_STATUS::DISCONNECTING})) return;
  autoConnectTimer -= elapsedSeconds;
  if (!(autoConnectTimer < 0.0f)) return;
  autoConnectTimer = AUTOCONNECT_TIME;
  if (IsDeviceConnectionLimitReached()) return;
  for (const auto& [name, device] : foundDevices) {
    const auto status = device->ConnectionStatus;
    if (status == DEVICE_CONNECTION_STATUS::ERROR || status == DEVICE_CONNECTION_STATUS::DISCONNECTED ||
        status == DEVICE_CONNECTION_STATUS::DISCONNECTING) {
      // An own copy of the pointer: ConnectToDevice notifies the listener, which may change
      // foundDevices and invalidate the loop's reference. For the same reason the loop is left
      // straight afterwards.
      std::shared_ptr<Device> chosen = device;
      ConnectToDevice(chosen);
      autoConnectTimer = 1.0f;
      return;
    }
  }
}

// Refills one member list and returns a reference to it, so the result holds only until the next
// call. Copy it before doing anything that may notify.
const DeviceManager::DeviceList& DeviceManager::Devices() {
  devices.clear();
  for (const auto& entry : foundDevices) devices.push_back(entry.second);
  return devices;
}

std::shared_ptr<Device> DeviceManager::FindDevice(const std::string& name) const {
  for (const auto& [key, device] : foundDevices)
    if (key == name) return device;
  return nullptr;
}

bool DeviceManager::AnyDevice(std::initializer_list<DEVICE_CONNECTION_STATUS> statuses) const {
  return CountDevices(statuses) > 0;
}

int DeviceManager::CountDevices(std::initializer_list<DEVICE_CONNECTION_STATUS> statuses) const {
  int count = 0;
  for (const auto& entry : foundDevices)
    if (std::find(statuses.begin(), statuses.end(), entry.second->ConnectionStatus) != statuses.end())
      ++count;
  return count;
}

void DeviceManager::NotifyListChanged() {
  if (!deviceListChangedCallback) return;
  // Calls a copy, so a listener that sets another callback while it runs does not destroy the
  // function being executed.
  auto callback = deviceListChangedCallback;
  callback(Devices());
}

// The new listener is called at once with the present list and need not wait for the first change.
// An empty callback ends the notifications.
void DeviceManager::SetDeviceListChangeCallback(DeviceListCallback callback) {
  deviceListChangedCallback = std::move(callback);
  NotifyListChanged();
}

void DeviceManager::SetAutoConnect(bool) {}

// Two devices for each pair, so two players allow four. Devices still connecting count too, as
// each of them may soon need a place.
bool DeviceManager::IsDeviceConnectionLimitReached() const {
  return CountDevices({DEVICE_CONNECTION_STATUS::CONNECTING, DEVICE_CONNECTION_STATUS::CONNECTED}) >=
         2 * static_cast<int>(devicePairs_.size());
}

// Only asks for the restart; Tick carries it out when Bluetooth is on and no connection is under
// way. With no device connected or connecting, old links and entries are cleared right away;
// otherwise the list is left alone until the scan starts.
void DeviceManager::RestartScan() {
  const int busy = CountDevices({DEVICE_CONNECTION_STATUS::CONNECTING, DEVICE_CONNECTION_STATUS::CONNECTED});
  Debug("restarting scan | connected devices: " + std::to_string(busy));
  shouldRestartScan = true;
  if (busy == 0) {
    if (auto* ble = BluetoothLEHardwareInterface::Instance) ble->DisconnectAll();
    ClearUnconnectedDevices();
  }
}

void DeviceManager::StartScanning() {
  Debug(std::string("starting the scan | IsScanning: ") + Flag(isScanning_));
  if (isScanning_) return;
  // Drops failed and disconnected entries, so that those devices are listed again only if this
  // scan finds them.
  ClearUnconnectedDevices();
  isScanning_ = true;
  auto* ble = BluetoothLEHardwareInterface::Instance;
  if (!ble) return;
  ble->ScanForPeripheralsWithServices(
      {},
      [this](const std::string& address, const std::string& name) {
        if (instance == this) OnDeviceFound(address, name);
      },
      [](const std::string&, const std::string&, int, const auto&) {}, false);
}

void DeviceManager::StopScanning() {
  Debug(std::string("stop scanning | IsScanning: ") + Flag(isScanning_));
  if (!isScanning_) return;
  isScanning_ = false;
  if (auto* ble = BluetoothLEHardwareInterface::Instance) ble->StopScan();
}

void DeviceManager::OnDeviceFound(const std::string& address, const std::string& name) {
  Debug("device found: " + name);
  // Passes on only names of at least five characters that begin with the brand prefix; other
  // Bluetooth devices nearby are ignored.
  if (name.size() <= 4 || name.compare(0, BRAND_PREFIX.size(), BRAND_PREFIX) != 0) return;
  HandleDeviceFound(name, address);
}

// The name is the key. A device seen again keeps its Device object, and with it its connection and
// pair, while its information record is replaced by a new one.
void DeviceManager::HandleDeviceFound(const std::string& name, const std::string& address) {
  Debug("handle device found: " + name);
  HandleDeviceDataChanged(std::make_shared<DeviceInfo>(name));
  if (!FindDevice(name)) foundDevices.emplace_back(name, std::make_shared<Device>(address, name));
  // A record stored before the device existed is linked now.
  for (auto& [key, record] : trackedDevicesDictionary)
    if (key == name) record->SetDevice(FindDevice(name));
  NotifyListChanged();
}

// Stores the record under its name, replacing an older one, so there is one record for each name.
// It is linked to the device if that is already known.
void DeviceManager::HandleDeviceDataChanged(std::shared_ptr<DeviceInfo> record) {
  // Copied first, because the record is moved into the dictionary below.
  const std::string name = record->name;
  if (auto device = FindDevice(name)) record->SetDevice(device);
  auto it = std::find_if(trackedDevicesDictionary.begin(), trackedDevicesDictionary.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it != trackedDevicesDictionary.end())
    it->second = std::move(record);
  else
    trackedDevicesDictionary.emplace_back(name, std::move(record));
  // With room for another device and none connecting, the next automatic attempt is set to one
  // second from now.
  if (shouldAutoConnect_ && !IsDeviceConnectionLimitReached() &&
      !AnyDevice({DEVICE_CONNECTION_STATUS::CONNECTING}))
    autoConnectTimer = 1.0f;
  NotifyListChanged();
}

// Takes the device and its record out of both lists. The device itself goes to retiredDevices_ and
// lives at least until the next tick.
void DeviceManager::Forget(const std::string& name) {
  auto found = std::find_if(foundDevices.begin(), foundDevices.end(),
                            [&](const auto& entry) { return entry.first == name; });
  if (found != foundDevices.end()) {
    retiredDevices_.push_back(found->second);
    foundDevices.erase(found);
  }
  std::erase_if(trackedDevicesDictionary, [&](const auto& entry) { return entry.first == name; });
}

void DeviceManager::RemoveFromPairs(const Device& device) {
  for (auto& pair : devicePairs_) pair->RemoveDeviceFromPair(device);
}

// Removes devices in the ERROR or DISCONNECTED state from the lists and from their pairs.
// Connecting, connected and disconnecting ones stay. The loop needs its own copy of the list, as
// Forget erases from foundDevices.
void DeviceManager::ClearUnconnectedDevices() {
  Debug("clear unconnected devices");
  const DeviceList snapshot = Devices();
  for (const auto& device : snapshot) {
    if (device->ConnectionStatus != DEVICE_CONNECTION_STATUS::ERROR &&
        device->ConnectionStatus != DEVICE_CONNECTION_STATUS::DISCONNECTED)
      continue;
    HandleDeviceDataChanged(std::make_shared<DeviceInfo>(device->Name()));
    Forget(device->Name());
    RemoveFromPairs(*device);
  }
  NotifyListChanged();
}

// Starts a connection unless every pair already has two connected devices or another device is
// connecting or disconnecting. In those cases the request is dropped, not queued, so the caller
// has to ask again.
void DeviceManager::ConnectToDevice(const std::shared_ptr<Device>& potentialDevice) {
  if (!potentialDevice) return;
  const bool allFull = std::all_of(devicePairs_.begin(), devicePairs_.end(), [](const auto& pair) {
    return pair->ConnectionStatus() == DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES;
  });
  if (allFull) {
    Debug("Need to add more players to connect more devices");
    return;
  }
  for (const auto& [name, device] : foundDevices) {
    if (device->ConnectionStatus == DEVICE_CONNECTION_STATUS::CONNECTING ||
        device->ConnectionStatus == DEVICE_CONNECTION_STATUS::DISCONNECTING) {
      Debug("Currently connecting to device '" + name + "', please wait");
      return;
    }
  }
  NotifyListChanged();
  // A weak pointer, so the callback does not keep the device alive; a status that arrives after
  // the device has gone is ignored.
  std::weak_ptr<Device> weak = potentialDevice;
  potentialDevice->Connect([this, weak](DEVICE_CONNECTION_STATUS status) {
    if (instance != this) return;
    if (auto device = weak.lock()) OnDeviceStatus(device, status);
  });
}

// A newly connected device without a pair joins the first pair that has room. With two players,
// the first two devices go to the first pair and the third to the second. A device that still has
// its pair stays there.
void DeviceManager::OnDeviceStatus(const std::shared_ptr<Device>& device, DEVICE_CONNECTION_STATUS status) {
  if (status == DEVICE_CONNECTION_STATUS::CONNECTED && device->Pair == nullptr) {
    DevicePair* room = nullptr;
    for (auto& pair : devicePairs_) {
      if (pair->ConnectionStatus() != DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES) {
        room = pair.get();
        break;
      }
    }
    if (room)
      room->AddDeviceToPair(device);
    else
      DisconnectDevice(*device);
  }
  NotifyListChanged();
}

void DeviceManager::DisconnectDevice(Device& device) {
  // Holds the device until the end of the method, since leaving the pair and the list may release
  // its other owners.
  auto keep = device.weak_from_this().lock();
  RemoveFromPairs(device);
  device.Disconnect(false);
  autoConnectTimer = AUTOCONNECT_TIME;
  NotifyListChanged();
}

// Disconnects the device and forgets it as well, then asks for a new scan so that it can be found
// again. Forget comes before the disconnection, so listeners told of the disconnection get a list
// without this device.
void DeviceManager::ErrorDisconnectDevice(Device& device) {
  auto keep = device.weak_from_this().lock();
  const std::string name = device.Name();
  HandleDeviceDataChanged(std::make_shared<DeviceInfo>(name));
  Forget(name);
  autoConnectTimer = AUTOCONNECT_TIME;
  shouldRestartScan = true;
  DisconnectDevice(device);
  NotifyListChanged();
}

void DeviceManager::DisconnectAll() {
  Debug("disconnect all");
  const DeviceList snapshot = Devices();
  for (const auto& device : snapshot) ErrorDisconnectDevice(*device);
  // Entries added by a listener during the loop may still be here. They are retired like the
  // others and not released at once.
  for (auto& entry : foundDevices) retiredDevices_.push_back(entry.second);
  foundDevices.clear();
  trackedDevicesDictionary.clear();
}

void DeviceManager::AddSimulatedDevice(const std::string& name) {
  // Lookups go by name and return the first match, so a second device of the same name could not
  // be reached.
  if (FindDevice(name)) {
    engine::Log::Warning("DeviceManager: a device named '" + name + "' is already known");
    return;
  }
  foundDevices.emplace_back(name, std::make_shared<Device>(name));
  NotifyListChanged();
}

// Merges the update data of all records into one map by path; where two records give the same
// path, the later one wins.
std::map<std::string, DeviceInfoValue> DeviceManager::GetDeviceUpdates() const {
  std::map<std::string, DeviceInfoValue> updates;
  for (const auto& [name, record] : trackedDevicesDictionary)
    for (auto& [path, value] : record->GetUpdateData()) updates[path] = value;
  return updates;
}

// The number goes up first, so the first pair is named "Player1".
void DeviceManager::AddPlayer() {
  ++numberOfPlayers_;
  devicePairs_.push_back(std::make_unique<DevicePair>(this, "Player" + std::to_string(numberOfPlayers_)));
}

// The last pair is kept, because PairAt and SetDeviceOrder need at least one. The index is held to
// the valid range: with two pairs, 5 removes the second. Pairs behind the removed one move down by
// one index.
void DeviceManager::RemovePlayer(int index) {
  if (numberOfPlayers_ <= 1 || devicePairs_.size() <= 1) return;
  --numberOfPlayers_;
  const auto at = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(devicePairs_.size()) - 1));
  // The devices are disconnected while their pair still exists, before it is erased.
  devicePairs_[at]->DisconnectDevices();
  devicePairs_.erase(devicePairs_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Acts on the first player's pair only.
void DeviceManager::SetDeviceOrder(const std::string& device1Name, const std::string& device2Name) {
  devicePairs_.front()->SetDeviceOrder(device1Name, device2Name);
}

void DeviceManager::SetForgiveness(int value) {
  for (auto& pair : devicePairs_) pair->forgiveness(value);
}

bool DeviceManager::IsConnected() const {
  if (EditorMode()) return true;
  return std::all_of(devicePairs_.begin(), devicePairs_.end(), [](const auto& pair) {
    return pair->ConnectionStatus() == DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES;
  });
}

bool DeviceManager::ArePairsReady() const {
  if (EditorMode()) return true;
  return std::all_of(devicePairs_.begin(), devicePairs_.end(), [](const auto& pair) {
    return pair->ReadyStatus() == DEVICE_PAIR_READY_STATUS::START_N_END_SET;
  });
}

// One expired pair is enough for true. A pair whose first device is a linear sensor does not
// expire; any other does once its last setting is more than SETTINGS_EXPIRY_SECONDS old.
bool DeviceManager::isSettingsExpired() const {
  if (EditorMode()) return true;
  const float now = engine::Time::realtimeSinceStartup();
  return std::any_of(devicePairs_.begin(), devicePairs_.end(), [now](const auto& pair) {
    const auto& first = pair->Device1();
    if (first && first->SensorType() == DevicePair::LINEAR_SENSOR_TYPE) return false;
    return now - pair->lastSetTime > SETTINGS_EXPIRY_SECONDS;
  });
}

// An index out of range gives the nearest pair and no error: with two pairs, -1 gives the first
// and 7 the second.
DevicePair& DeviceManager::PairAt(int index) {
  const int last = static_cast<int>(devicePairs_.size()) - 1;
  return *devicePairs_[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

DevicePair& DeviceManager::GetDevicePair(int index) { return PairAt(index); }

// In editor mode all players share the one position moved by the arrow keys, whatever the index.
float DeviceManager::GetLinearPosition(int index) {
  engine::LatencyTrace::Read();
  if (EditorMode()) return fakeLinearPos;
  return PairAt(index).LinearPosition;
}

int DeviceManager::GetIntegerPosition(int index) { return PairAt(index).IntegerPosition; }
void DeviceManager::StartAdjusting(int index) { PairAt(index).StartAdjusting(); }
void DeviceManager::CancelAdjusting(int index) { PairAt(index).CancelAdjusting(); }
void DeviceManager::SwapPositions(int index) { PairAt(index).SwapPositions(); }

// Setting or resetting positions also marks the app session as valid, in this and the following
// four methods.
void DeviceManager::SetStartPosition(int index) {
  AppLink::instance().MarkSessionValid();
  PairAt(index).SetStartPosition();
}

void DeviceManager::SetStartPosition(const Quaternion& position, int index) {
  AppLink::instance().MarkSessionValid();
  PairAt(index).SetStartPosition(position);
}

void DeviceManager::SetEndPosition(int index) {
  AppLink::instance().MarkSessionValid();
  PairAt(index).SetEndPosition();
}

void DeviceManager::SetEndPosition(const Quaternion& position, int index) {
  AppLink::instance().MarkSessionValid();
  PairAt(index).SetEndPosition(position);
}

void DeviceManager::ResetStartEndPositions(int index) {
  AppLink::instance().MarkSessionValid();
  PairAt(index).ResetStartEndPositions();
}

// Each pair holds one such callback, so a new one replaces the one before.
void DeviceManager::SetStartJustReachedCallback(std::function<void()> callback, int index) {
  PairAt(index).StartJustReachedCallback = std::move(callback);
}

void DeviceManager::SetEndJustReachedCallback(std::function<void()> callback, int index) {
  PairAt(index).EndJustReachedCallback = std::move(callback);
}

int DeviceManager::GetCalibrationStatus(int index) { return PairAt(index).GetCalibrationStatus(); }
Quaternion DeviceManager::GetRelativeQuaternion(int index) { return PairAt(index).qRawDiff; }
Quaternion DeviceManager::GetDevice1Quaternion(int index) { return PairAt(index).qRaw1; }
float DeviceManager::GetRomAngle(int index) { return PairAt(index).GetRomAngle(); }
float DeviceManager::GetPositionAngle(int index) { return PairAt(index).GetPositionAngle(); }

}  // namespace OrvelConnect
