/*
 * Forwards the plugin calls to a BluezCentral and passes the text answers it produces to the
 * engine's message delivery. Answers arrive through Deliver, which sends them on or, while paused,
 * queues them; one mutex covers both that choice and the pause switch. A process-wide set of live
 * plugins lets an exit handler stop their centrals. Once stopped, a plugin has no central, and the
 * forwarded calls return without an answer.
 */
#include "platform/ble/BluezBlePlugin.h"

#include <cstdlib>
#include <set>

#include <sdbus-c++/sdbus-c++.h>

#include "engine/Dispatcher.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "platform/ble/BleText.h"

namespace platform {

namespace {

// Never destroyed: the exit handler may run after other statics are gone.
std::mutex& LiveMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<BluezBlePlugin*>& Live() {
  static auto* live = new std::set<BluezBlePlugin*>;
  return *live;
}

}  // namespace

// central_ is the last member, so the mutex and queue that Deliver uses are already built when the
// central can first call back.
BluezBlePlugin::BluezBlePlugin(BluezOptions options)
    : central_(
          std::make_unique<BluezCentral>(options, [this](const std::string& message) { Deliver(message); })) {
  // The log, the dispatch queue and the D-Bus library's own message store exist before the
  // exit handler is arranged, so that at exit the handler stops the D-Bus thread before any of
  // them is torn down.
  engine::Log::Info(std::string("BlueZ: Bluetooth through BlueZ on ") +
                    (options.busAddress.empty() ? "the system bus" : "a bus of its own"));
  engine::MainThreadDispatcher::pending();
  { [[maybe_unused]] sdbus::Variant libraryReady(true); }
  // Exit handlers and destructors of statics run in reverse order of registration, so registering
  // after the lines above makes this one run first. The static initialiser registers it once,
  // however many plugins are made.
  static const bool registered = std::atexit(StopAllAtExit) == 0;
  if (!registered) engine::Log::Warning("BlueZ: cannot arrange the stop at exit");
  std::lock_guard<std::mutex> lock(LiveMutex());
  Live().insert(this);
}

BluezBlePlugin::~BluezBlePlugin() {
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    // Leaves the set before the central goes, so StopAllAtExit cannot reach a plugin whose central
    // is being destroyed.
    Live().erase(this);
  }
  central_.reset();
}

// Must not be called with pauseMutex_ held, since the D-Bus thread may be waiting for it inside
// Deliver. The plugin stays in the live set, and its destructor later finds the central already
// empty.
void BluezBlePlugin::Stop() { central_.reset(); }

void BluezBlePlugin::StopAllAtExit() {
  std::lock_guard<std::mutex> lock(LiveMutex());
  for (BluezBlePlugin* plugin : Live()) plugin->Stop();
}

BluezOptions BluezBlePlugin::OptionsFromSettings() {
  BluezOptions options;
  const char* bus = std::getenv(BUS_ENVIRONMENT);
  // A variable that is set but empty counts as unset, so the setting is used; the adapter below
  // follows the same rule.
  options.busAddress = bus && *bus ? std::string(bus) : engine::Settings::GetString(BUS_SETTING, "");
  const char* adapter = std::getenv(ADAPTER_ENVIRONMENT);
  options.adapterName =
      adapter && *adapter ? std::string(adapter) : engine::Settings::GetString(ADAPTER_SETTING, "");
  return options;
}

void BluezBlePlugin::Deliver(const std::string& message) {
  // Held across the send as well, so that a new answer cannot overtake the held ones while
  // androidBluetoothPause is sending them on another thread.
  std::lock_guard<std::mutex> lock(pauseMutex_);
  if (!paused_) {
    engine::SendMessage(BLE_RECEIVER_OBJECT, BLE_RECEIVER_METHOD, message);
    return;
  }
  // The oldest messages are the ones kept: with 65536 held, the next is dropped. The flag limits
  // the warning to one per pause.
  if (held_.size() >= MAX_HELD_MESSAGES) {
    if (!droppedWhilePaused_) {
      droppedWhilePaused_ = true;
      engine::Log::Warning("BlueZ: paused too long; further Bluetooth messages are dropped until resumed");
    }
    return;
  }
  held_.push_back(message);
}

void BluezBlePlugin::androidBluetoothPause() {
  std::lock_guard<std::mutex> lock(pauseMutex_);
  // Starting from false, the first call pauses, the second resumes and the third pauses again, so
  // one unmatched call inverts the meaning of those after it.
  paused_ = !paused_;
  if (paused_) return;
  // Resumed: what was held goes first, in order, before anything that comes next.
  for (auto& message : held_)
    engine::SendMessage(BLE_RECEIVER_OBJECT, BLE_RECEIVER_METHOD, std::move(message));
  // The loop moved the strings out, so the emptied entries are removed here; clearing the flag
  // lets the next pause warn again.
  held_.clear();
  droppedWhilePaused_ = false;
}

std::vector<std::string> BluezBlePlugin::SplitUuids(const std::string& joined) {
  // Empty entries vanish: "a||b|" gives a and b, and "" gives an empty list.
  return SplitServiceList(joined);
}

void BluezBlePlugin::androidBluetoothInitialize(bool asCentral, bool asPeripheral) {
  // The constructor always fills central_, so it is null only after Stop; the forwarders below
  // make the same test.
  if (central_) central_->Initialize(asCentral, asPeripheral);
}

void BluezBlePlugin::androidBluetoothDeInitialize() {
  if (central_) central_->DeInitialize();
}

void BluezBlePlugin::androidBluetoothScanForPeripheralsWithServices(const std::string& serviceUuids,
                                                                    bool rssiOnly) {
  if (central_) central_->ScanForPeripheralsWithServices(SplitUuids(serviceUuids), rssiOnly);
}

void BluezBlePlugin::androidBluetoothRetrieveListOfPeripheralsWithServices(const std::string& serviceUuids) {
  if (central_) central_->RetrieveListOfPeripheralsWithServices(SplitUuids(serviceUuids));
}

void BluezBlePlugin::androidBluetoothStopScan() {
  if (central_) central_->StopScan();
}

void BluezBlePlugin::androidBluetoothConnectToPeripheral(const std::string& name) {
  if (central_) central_->ConnectToPeripheral(name);
}

void BluezBlePlugin::androidBluetoothDisconnectPeripheral(const std::string& name) {
  if (central_) central_->DisconnectPeripheral(name);
}

void BluezBlePlugin::androidBluetoothDisconnectAll() {
  if (central_) central_->DisconnectAll();
}

void BluezBlePlugin::androidReadCharacteristic(const std::string& name, const std::string& service,
                                               const std::string& characteristic) {
  if (central_) central_->ReadCharacteristic(name, service, characteristic);
}

void BluezBlePlugin::androidWriteCharacteristic(const std::string& name, const std::string& service,
                                                const std::string& characteristic,
                                                const std::vector<uint8_t>& data, int length,
                                                bool withResponse) {
  if (central_) central_->WriteCharacteristic(name, service, characteristic, data, length, withResponse);
}

void BluezBlePlugin::androidSubscribeCharacteristic(const std::string& name, const std::string& service,
                                                    const std::string& characteristic) {
  if (central_) central_->SubscribeCharacteristic(name, service, characteristic);
}

void BluezBlePlugin::androidUnsubscribeCharacteristic(const std::string& name, const std::string& service,
                                                      const std::string& characteristic) {
  if (central_) central_->UnSubscribeCharacteristic(name, service, characteristic);
}

void BluezBlePlugin::Flush() {
  // Waits for the D-Bus thread only: answers may still be in the engine's queue, or held by a
  // pause, when this returns.
  if (central_) central_->Flush();
}

}  // namespace platform
