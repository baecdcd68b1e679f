/*
 * Hands the app's BLE operations to the native plugin and parks their callbacks on the receiver,
 * where the plugin's answers pick them up. Initialize has to come first: it finds or creates the
 * receiver and obtains the plugin, and until then the other operations find neither and pass over
 * both. Callbacks are stored before the plugin is called, so an early answer already finds them.
 * In editor mode no plugin is created, and Initialize and DeInitialize send the receiver the
 * answering message themselves. Receiver and plugin are held class-wide, not per object.
 */
#include "device/BluetoothLEHardwareInterfaceScript.h"

#include <algorithm>

#include "cloudcommon/AsciiText.h"
#include "device/BluetoothDeviceScript.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "platform/ble/BlePlugin.h"
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BleText.h"

namespace OrvelConnect {

namespace {

using cloudcommon::AsciiLower;
using cloudcommon::AsciiUpper;

// The characteristic as the receiver's maps key it.
std::string Key(const std::string& characteristic) {
  // "FF01" becomes the base prefix, "ff01" and the base suffix, all in lower case, so the short
  // and long spelling of one characteristic share an entry. The receiver lowers incoming names the
  // same way before its lookup.
  return AsciiLower(BluetoothLEHardwareInterfaceScript::FullUUID(characteristic));
}

// Null before Initialize and again once the receiver has been destroyed, so the operations test it
// on each call.
BluetoothDeviceScript* Receiver() { return BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript; }
platform::BlePlugin* Plugin() { return BluetoothLEHardwareInterfaceScript::_android.get(); }

}  // namespace

BluetoothLEHardwareInterfaceScript::BluetoothLEHardwareInterfaceScript() {
  Instance = this;
  // Both are class-wide and could still hold what an earlier implementation left. After
  // construction Initialize must run again before an operation reaches a plugin.
  _android.reset();
  bluetoothDeviceScript = nullptr;
}

BluetoothLEHardwareInterfaceScript::~BluetoothLEHardwareInterfaceScript() = default;

std::string BluetoothLEHardwareInterfaceScript::FullUUID(const std::string& uuid) {
  // Only the length decides: four characters are taken as a short UUID and set into the Bluetooth
  // base UUID, anything else is returned unchanged. Letter case is kept, so callers that need one
  // case convert it themselves.
  if (uuid.size() == 4)
    return std::string(platform::BLUETOOTH_BASE_UUID_PREFIX) + uuid +
           std::string(platform::BLUETOOTH_BASE_UUID_SUFFIX);
  return uuid;
}

std::string BluetoothLEHardwareInterfaceScript::JoinServiceUUIDs(
    const std::vector<std::string>& serviceUUIDs) {
  std::string joined;
  for (const std::string& uuid : serviceUUIDs) {
    joined += uuid;
    joined += '|';
  }
  // Drops the separator after the last entry: "180D" and "180F" give "180D|180F". An empty list
  // stays an empty string, on which pop_back would be undefined.
  if (!joined.empty()) joined.pop_back();
  return joined;
}

bool BluetoothLEHardwareInterfaceScript::IsEditorMode() { return platform::BlePluginFactory::IsEditorMode(); }

void BluetoothLEHardwareInterfaceScript::Initialize(bool asCentral, bool asPeripheral, Action<> action,
                                                    Action<const std::string&> errorAction) {
  bluetoothDeviceScript = nullptr;
  engine::GameObject* receiverObject = engine::GameObject::Find(RECEIVER_OBJECT_NAME);
  // An object already on its way out (deinitialised this frame) is not reused.
  if (receiverObject && receiverObject->isDestroyPending()) receiverObject = nullptr;
  if (!receiverObject) receiverObject = engine::GameObject::Create(RECEIVER_OBJECT_NAME);
  auto* receiver = receiverObject->GetComponent<BluetoothDeviceScript>();
  // A repeated Initialize reuses the component, so subscriptions and other callbacks stored
  // earlier stay; only the two set below are replaced.
  if (!receiver) receiver = receiverObject->AddComponent<BluetoothDeviceScript>();
  bluetoothDeviceScript = receiver;
  receiver->InitializedAction = std::move(action);
  receiver->ErrorAction = std::move(errorAction);
  // Keeps the receiver through scene changes; otherwise the stored callbacks would go with the
  // scene that happened to call Initialize.
  engine::GameObject::DontDestroyOnLoad(receiverObject);

  if (!IsEditorMode()) {
    // The plugin is obtained once and kept for later calls. If the factory gives none, nothing is
    // started and the initialized callback is not run from here.
    if (!_android) _android = platform::BlePluginFactory::getInstance();
    if (_android) _android->androidBluetoothInitialize(asCentral, asPeripheral);
  } else {
    // The answer is delivered inside this call, so in editor mode the caller's callback runs
    // before Initialize returns. The callbacks must therefore be in place by now.
    receiver->OnBluetoothMessage(BluetoothDeviceScript::deviceInitializedString);
  }
}

void BluetoothLEHardwareInterfaceScript::SubscribeCharacteristicWithDeviceAddress(
    const std::string& name, const std::string& service, const std::string& characteristic,
    Action<const std::string&, const std::string&> notificationAction,
    Action<const std::string&, const std::string&, const Bytes&> action) {
  if (auto* receiver = Receiver()) {
    std::string address = AsciiUpper(name);
    // The stored keys are the upper-case address and the full lower-case UUID, the form in which
    // the receiver looks up values. Another spelling here would leave the callback unreachable.
    std::string key = Key(characteristic);
    receiver->DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction[address][key] =
        std::move(notificationAction);
    // There is one entry per address and characteristic: subscribing again replaces both
    // callbacks, while other characteristics of the device keep theirs.
    receiver->DidUpdateCharacteristicValueWithDeviceAddressAction[address][key] = std::move(action);
  }
  // The plugin gets the characteristic in upper case but not widened: for "ff01" it is passed
  // "FF01", while the map key above is the full UUID.
  if (auto* plugin = Plugin())
    plugin->androidSubscribeCharacteristic(AsciiUpper(name), AsciiUpper(service), AsciiUpper(characteristic));
}

void BluetoothLEHardwareInterfaceScript::ScanForPeripheralsWithServices(
    const std::vector<std::string>& serviceUUIDs, Action<const std::string&, const std::string&> action,
    Action<const std::string&, const std::string&, int, const Bytes&> actionAdvertisingInfo, bool rssiOnly) {
  if (auto* receiver = Receiver()) {
    receiver->DiscoveredPeripheralAction = std::move(action);
    receiver->DiscoveredPeripheralWithAdvertisingInfoAction = std::move(actionAdvertisingInfo);
    // The receiver reports an address to the first callback only while it is not in this list, so
    // clearing it lets devices seen in an earlier scan be reported again.
    receiver->DiscoveredDeviceList.clear();
  }
  if (auto* plugin = Plugin())
    plugin->androidBluetoothScanForPeripheralsWithServices(JoinServiceUUIDs(serviceUUIDs), rssiOnly);
}

void BluetoothLEHardwareInterfaceScript::StopScan() {
  // The scan callbacks and the list of found devices stay, so a discovery message still under way
  // is delivered after this call.
  if (auto* plugin = Plugin()) plugin->androidBluetoothStopScan();
}

void BluetoothLEHardwareInterfaceScript::WriteCharacteristic(const std::string& name,
                                                             const std::string& service,
                                                             const std::string& characteristic,
                                                             const Bytes& data, int length, bool withResponse,
                                                             Action<const std::string&> action) {
  // Replaced on each write, also by an empty action. If a second write starts before the first is
  // acknowledged, both acknowledgements go to the second action, which is told the characteristic
  // but not the device.
  if (auto* receiver = Receiver()) receiver->DidWriteCharacteristicAction = std::move(action);
  if (auto* plugin = Plugin())
    plugin->androidWriteCharacteristic(name, service, characteristic, data, length, withResponse);
}

void BluetoothLEHardwareInterfaceScript::UnSubscribeCharacteristic(const std::string& name,
                                                                   const std::string& service,
                                                                   const std::string& characteristic,
                                                                   Action<const std::string&> /*action*/) {
  if (auto* receiver = Receiver()) {
    std::string address = AsciiUpper(name);
    std::string key = Key(characteristic);
    // A generic lambda, because the two maps hold different callback types. It uses find so that
    // an unknown address adds no entry, and erasing a key that is not there does nothing.
    auto clear = [&](auto& map) {
      auto outer = map.find(address);
      if (outer != map.end()) outer->second.erase(key);
    };
    // Only the notification-state callbacks are removed. The value callbacks stay in their maps,
    // so a value that still arrives is delivered to them.
    clear(receiver->DidUpdateNotificationStateForCharacteristicAction);
    clear(receiver->DidUpdateNotificationStateForCharacteristicWithDeviceAddressAction);
  }
  if (auto* plugin = Plugin())
    plugin->androidUnsubscribeCharacteristic(AsciiUpper(name), AsciiUpper(service),
                                             AsciiUpper(characteristic));
}

void BluetoothLEHardwareInterfaceScript::ConnectToPeripheral(
    const std::string& name, Action<const std::string&> connectAction,
    Action<const std::string&, const std::string&> serviceAction,
    Action<const std::string&, const std::string&, const std::string&> characteristicAction,
    Action<const std::string&> disconnectAction) {
  if (auto* receiver = Receiver()) {
    receiver->ConnectedPeripheralAction = std::move(connectAction);
    receiver->DiscoveredServiceAction = std::move(serviceAction);
    receiver->DiscoveredCharacteristicAction = std::move(characteristicAction);
    // Kept apart from the slot DisconnectPeripheral fills, so the owner of the connection still
    // hears of its end when a disconnect request brings its own callback.
    receiver->ConnectedDisconnectPeripheralAction = std::move(disconnectAction);
  }
  if (auto* plugin = Plugin()) plugin->androidBluetoothConnectToPeripheral(name);
}

void BluetoothLEHardwareInterfaceScript::DisconnectPeripheral(const std::string& name,
                                                              Action<const std::string&> action) {
  // A single slot for all devices: a second request made before the first is answered replaces its
  // callback, and the receiver passes the address so that the callback can tell which device went.
  if (auto* receiver = Receiver()) receiver->DisconnectedPeripheralAction = std::move(action);
  Log("Diconnect peripheral called");
  if (auto* plugin = Plugin()) {
    Log("androidBluetoothDisconnectPeripheral called");
    plugin->androidBluetoothDisconnectPeripheral(name);
  }
}

void BluetoothLEHardwareInterfaceScript::Log(const std::string& message) {
  // The receiver's diagnostic lines come through here as well, so this one flag silences both.
  if (debugMode) engine::Log::Info(message);
}

// Teardown finishes in the receiver: the "DeInitialized" message makes it call FinishDeInitialize
// and then run this action. With a plugin that happens when its message arrives; in editor mode it
// happens before this call returns.
void BluetoothLEHardwareInterfaceScript::DeInitialize(Action<> action) {
  auto* receiver = Receiver();
  if (receiver) receiver->DeinitializedAction = std::move(action);
  if (!IsEditorMode()) {
    if (auto* plugin = Plugin()) plugin->androidBluetoothDeInitialize();
  } else if (receiver) {
    receiver->OnBluetoothMessage(BluetoothDeviceScript::deviceDeInitializedString);
  }
}

void BluetoothLEHardwareInterfaceScript::FinishDeInitialize() {
  // The shared receiver pointer is not cleared here; the receiver does that in its OnDestroy.
  // Until then operations still reach the old one, which is why Initialize checks for a pending
  // destroy.
  if (engine::GameObject* receiverObject = engine::GameObject::Find(RECEIVER_OBJECT_NAME))
    engine::GameObject::Destroy(receiverObject);
}

void BluetoothLEHardwareInterfaceScript::DisconnectAll() {
  // Takes no callback of its own: disconnect messages that follow run the slots stored by earlier
  // connect and disconnect calls.
  if (auto* plugin = Plugin()) plugin->androidBluetoothDisconnectAll();
}

void BluetoothLEHardwareInterfaceScript::PauseMessages(bool /*isPaused*/) {
  if (IsEditorMode()) return;
  if (auto* plugin = Plugin()) plugin->androidBluetoothPause();
}

void BluetoothLEHardwareInterfaceScript::RetrieveListOfPeripheralsWithServices(
    const std::vector<std::string>& serviceUUIDs, Action<const std::string&, const std::string&> action) {
  if (auto* receiver = Receiver()) {
    receiver->RetrievedConnectedPeripheralAction = std::move(action);
    // The list is shared with scanning, so a retrieval during a scan makes the scan report its
    // known devices afresh.
    receiver->DiscoveredDeviceList.clear();
  }
  if (auto* plugin = Plugin())
    plugin->androidBluetoothRetrieveListOfPeripheralsWithServices(JoinServiceUUIDs(serviceUUIDs));
}

void BluetoothLEHardwareInterfaceScript::ReadCharacteristic(const std::string& name,
                                                            const std::string& service,
                                                            const std::string& characteristic,
                                                            Action<const std::string&, const Bytes&> action) {
  // The action goes into the map that SubscribeCharacteristic uses for its values. Under the same
  // keys the later of the two calls replaces the earlier one's callback, and it stays there after
  // the first value.
  if (auto* receiver = Receiver())
    receiver->DidUpdateCharacteristicValueAction[name][Key(characteristic)] = std::move(action);
  if (auto* plugin = Plugin()) plugin->androidReadCharacteristic(name, service, characteristic);
}

void BluetoothLEHardwareInterfaceScript::SubscribeCharacteristic(
    const std::string& name, const std::string& service, const std::string& characteristic,
    Action<const std::string&> notificationAction, Action<const std::string&, const Bytes&> action) {
  if (auto* receiver = Receiver()) {
    std::string address = AsciiUpper(name);
    std::string key = Key(characteristic);
    receiver->DidUpdateNotificationStateForCharacteristicAction[address][key] = std::move(notificationAction);
    // These maps are separate from those of the variant with device address, so both may be
    // subscribed to one characteristic. A value then runs this callback first, and it is given no
    // address.
    receiver->DidUpdateCharacteristicValueAction[address][key] = std::move(action);
  }
  if (auto* plugin = Plugin())
    plugin->androidSubscribeCharacteristic(AsciiUpper(name), AsciiUpper(service), AsciiUpper(characteristic));
}

void BluetoothLEHardwareInterfaceScript::CreateService(const std::string& /*uuid*/, bool /*primary*/,
                                                       Action<const std::string&> action) {
  if (IsEditorMode()) return;
  // Kept until a "ServiceAdded" message arrives; a later call replaces it, so one action at a time
  // can wait.
  if (auto* receiver = Receiver()) receiver->ServiceAddedAction = std::move(action);
}

void BluetoothLEHardwareInterfaceScript::CreateCharacteristic(
    const std::string& /*uuid*/, CBCharacteristicProperties /*properties*/,
    CBAttributePermissions /*permissions*/, const Bytes& /*data*/, int /*length*/,
    Action<const std::string&, const Bytes&> action) {
  if (IsEditorMode()) return;
  // One slot for all characteristics: after a second call, data written to the first one also goes
  // to the newer action.
  if (auto* receiver = Receiver()) receiver->PeripheralReceivedWriteDataAction = std::move(action);
}

void BluetoothLEHardwareInterfaceScript::RemoveCharacteristic(const std::string& /*uuid*/) {
  if (IsEditorMode()) return;
  // As the slot is shared, removing one characteristic stops delivery of written data for all of
  // them.
  if (auto* receiver = Receiver()) receiver->PeripheralReceivedWriteDataAction = nullptr;
}

void BluetoothLEHardwareInterfaceScript::StartAdvertising(Action<> action) {
  if (IsEditorMode()) return;
  // Runs when the receiver gets "StartedAdvertising", and stays stored, so each further such
  // message runs it again.
  if (auto* receiver = Receiver()) receiver->StartedAdvertisingAction = std::move(action);
}

void BluetoothLEHardwareInterfaceScript::StopAdvertising(Action<> action) {
  if (IsEditorMode()) return;
  if (auto* receiver = Receiver()) receiver->StoppedAdvertisingAction = std::move(action);
}

void BluetoothLEHardwareInterfaceScript::RemoveService(const std::string& /*uuid*/) {}
void BluetoothLEHardwareInterfaceScript::RemoveServices() {}
void BluetoothLEHardwareInterfaceScript::RemoveCharacteristics() {}
void BluetoothLEHardwareInterfaceScript::UpdateCharacteristicValue(const std::string& /*uuid*/,
                                                                   const Bytes& /*data*/, int /*length*/) {}
void BluetoothLEHardwareInterfaceScript::PeripheralName(const std::string& /*newName*/) {}

}  // namespace OrvelConnect
