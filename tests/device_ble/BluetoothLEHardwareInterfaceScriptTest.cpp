#include "device/BluetoothLEHardwareInterfaceScript.h"

#include <gtest/gtest.h>

#include "BleTestSupport.h"
#include "device/BLECommunicationLock.h"
#include "device/BlueToothInitialiserScript.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "platform/ble/SimulatedBlePlugin.h"

using namespace bletest;
using OrvelConnect::BluetoothLEHardwareInterface;
using OrvelConnect::BluetoothLEHardwareInterfaceScript;

namespace {

class OperationsTest : public BleFixture {};

TEST(FullUUID, PutsFourCharacterUuidsOnTheBaseUuidWithoutChangingCase) {
  // Input and expected output. Exactly four characters are put on the base UUID; lengths 0, 3, 5
  // and 36 come back untouched, and so does the letter case, which callers must allow for when
  // they compare results.
  const std::pair<std::string, std::string> cases[] = {
      {"2829", "00002829-0000-1000-8000-00805f9b34fb"},
      {"B055", "0000B055-0000-1000-8000-00805f9b34fb"},
      {"00002829-0000-1000-8000-00805f9b34fb", "00002829-0000-1000-8000-00805f9b34fb"},
      {"0000B055-0000-1000-8000-00805F9B34FB", "0000B055-0000-1000-8000-00805F9B34FB"},
      {"", ""},
      {"282", "282"},
      {"28290", "28290"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BluetoothLEHardwareInterfaceScript::FullUUID(in), out) << in;
}

TEST(JoinedServiceUUIDs, SeparateByBarsWithoutATrailingOne) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {{{}, ""},
                                                                    {{"b055"}, "b055"},
                                                                    {{"b055", "74bd"}, "b055|74bd"},
                                                                    {{"", "74bd"}, "|74bd"},
                                                                    {{"a", "b", "c"}, "a|b|c"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(BluetoothLEHardwareInterfaceScript::JoinServiceUUIDs(in), out);
}

TEST(BLECommunicationLock, IsAPlainFlag) {
  OrvelConnect::BLECommunicationLock lock;
  EXPECT_FALSE(lock.IsLocked());
  lock.Lock();
  // Locking twice does not count up, so the single Unlock below frees the lock.
  lock.Lock();
  EXPECT_TRUE(lock.IsLocked());
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
}

TEST_F(OperationsTest, EachOperationCallsThePluginMethodWithItsArgumentsInOrder) {
  auto sim = platform::SimulatedBlePlugin::Install();
  ble_.Initialize(true, false, nullptr, nullptr);
  ble_.ScanForPeripheralsWithServices({"b055", "74bd"}, nullptr, nullptr, true);
  ble_.StopScan();
  ble_.ConnectToPeripheral("aa:bb:cc:dd:ee:01", nullptr, nullptr, nullptr, nullptr);
  ble_.SubscribeCharacteristicWithDeviceAddress("aa:bb:cc:dd:ee:01", "b055", "2829", nullptr, nullptr);
  ble_.SubscribeCharacteristic("aa:bb:cc:dd:ee:01", SENSOR_SERVICE, SENSOR_CHARACTERISTIC, nullptr, nullptr);
  ble_.UnSubscribeCharacteristic("aa:bb:cc:dd:ee:01", "b055", "2829", nullptr);
  ble_.WriteCharacteristic("aa:bb:cc:dd:ee:01", "74bd", "07ed", {1, 2, 3, 4, 5, 6}, 5, true, nullptr);
  ble_.ReadCharacteristic("aa:bb:cc:dd:ee:01", "b055", "2829", nullptr);
  ble_.RetrieveListOfPeripheralsWithServices({"b055"}, nullptr);
  ble_.PauseMessages(true);
  ble_.DisconnectPeripheral("aa:bb:cc:dd:ee:01", nullptr);
  ble_.DisconnectAll();
  ble_.DeInitialize(nullptr);
  EXPECT_EQ(sim->Calls(),
            (std::vector<std::string>{
                "androidBluetoothInitialize(true,false)",
                "androidBluetoothScanForPeripheralsWithServices(b055|74bd,true)",
                "androidBluetoothStopScan()",
                "androidBluetoothConnectToPeripheral(aa:bb:cc:dd:ee:01)",
                "androidSubscribeCharacteristic(AA:BB:CC:DD:EE:01,B055,2829)",
                "androidSubscribeCharacteristic(AA:BB:CC:DD:EE:01,0000B055-0000-1000-8000-00805F9B34FB,"
                "00002829-0000-1000-8000-00805F9B34FB)",
                "androidUnsubscribeCharacteristic(AA:BB:CC:DD:EE:01,B055,2829)",
                "androidWriteCharacteristic(aa:bb:cc:dd:ee:01,74bd,07ed,0102030405,5,true)",
                "androidReadCharacteristic(aa:bb:cc:dd:ee:01,b055,2829)",
                "androidBluetoothRetrieveListOfPeripheralsWithServices(b055)",
                "androidBluetoothPause()",
                "androidBluetoothDisconnectPeripheral(aa:bb:cc:dd:ee:01)",
                "androidBluetoothDisconnectAll()",
                "androidBluetoothDeInitialize()",
            }));
}

// Before Initialize there is no receiver to hold callbacks, so operations must return without
// touching it. FinishDeInitialize must cope with the same state and must leave the fixture's
// object in place as Instance.
TEST_F(OperationsTest, BeforeInitialiseOperationsNeitherStoreNorCall) {
  auto sim = platform::SimulatedBlePlugin::Install();
  ble_.ScanForPeripheralsWithServices({}, nullptr, nullptr, false);
  ble_.ConnectToPeripheral(ADDRESS, nullptr, nullptr, nullptr, nullptr);
  ble_.WriteCharacteristic(ADDRESS, "74bd", "47ee", {1}, 1, true, nullptr);
  ble_.DeInitialize(nullptr);
  ble_.FinishDeInitialize();
  EXPECT_TRUE(sim->Calls().empty());
  EXPECT_EQ(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript, nullptr);
  EXPECT_EQ(BluetoothLEHardwareInterface::Instance, &ble_);
}

TEST_F(OperationsTest, ASecondInitialiseKeepsTheReceiverAndItsRegistrations) {
  auto sim = platform::SimulatedBlePlugin::Install();
  int first = 0, second = 0;
  ble_.Initialize(
      true, false, [&] { ++first; }, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  ble_.SubscribeCharacteristicWithDeviceAddress(ADDRESS, "b055", "2829", nullptr, nullptr);
  ble_.Initialize(
      true, false, [&] { ++second; }, nullptr);
  EXPECT_EQ(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript, receiver);
  EXPECT_TRUE(
      receiver->DidUpdateCharacteristicValueWithDeviceAddressAction[ADDRESS].count(SENSOR_CHARACTERISTIC));
  engine_.Advance(0.2);
  // Both answers reach the callback stored last.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(engine::GameObject::Find("BluetoothLEReceiver")
                ->GetComponents<OrvelConnect::BluetoothDeviceScript>()
                .size(),
            1u);
}

TEST_F(OperationsTest, TheReceiverSurvivesSceneChanges) {
  platform::SimulatedBlePlugin::Install();
  ble_.Initialize(true, false, nullptr, nullptr);
  engine::SceneManager::Register("Other", [] { engine::GameObject::Create("Thing"); });
  // Single mode replaces the loaded scene, which would take an ordinary object with it. The static
  // receiver pointer relies on the object outliving that.
  engine::SceneManager::LoadSceneAsync("Other", engine::LoadSceneMode::Single);
  engine_.RunFrames(3);
  // Asserted first, because the two checks below would prove nothing if the new scene had not been
  // loaded.
  ASSERT_TRUE(engine::SceneManager::IsLoaded("Other"));
  EXPECT_NE(engine::GameObject::Find("BluetoothLEReceiver"), nullptr);
  EXPECT_NE(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript, nullptr);
}

TEST_F(OperationsTest, InEditorModeInitialiseAndDeInitialiseAnswerThemselves) {
  engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING,
                              platform::BlePluginFactory::EDITOR);
  ASSERT_TRUE(BluetoothLEHardwareInterfaceScript::IsEditorMode());
  int initialised = 0, deinitialised = 0;
  ble_.Initialize(
      true, false, [&] { ++initialised; }, nullptr);
  EXPECT_EQ(initialised, 1);
  EXPECT_EQ(BluetoothLEHardwareInterfaceScript::_android, nullptr);
  // Peripheral-role callbacks are not stored in editor mode.
  ble_.StartAdvertising([] {});
  EXPECT_FALSE(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript->StartedAdvertisingAction);
  ble_.DeInitialize([&] { ++deinitialised; });
  EXPECT_EQ(deinitialised, 1);
  engine_.RunFrames(1);
  EXPECT_EQ(engine::GameObject::Find("BluetoothLEReceiver"), nullptr);
}

// The receiver is read directly because these operations are judged by the callbacks they store,
// not by a plugin call.
TEST_F(OperationsTest, PeripheralRoleStubsStoreTheirCallbacksOutsideEditorMode) {
  platform::SimulatedBlePlugin::Install();
  ble_.Initialize(true, false, nullptr, nullptr);
  auto* receiver = BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript;
  ble_.CreateService("1234", true, [](const std::string&) {});
  ble_.CreateCharacteristic("5678", OrvelConnect::CBCharacteristicProperties::CBCharacteristicPropertyWrite,
                            OrvelConnect::CBAttributePermissions::CBAttributePermissionsWriteable, {}, 0,
                            [](const std::string&, const Bytes&) {});
  ble_.StartAdvertising([] {});
  ble_.StopAdvertising([] {});
  EXPECT_TRUE(receiver->ServiceAddedAction && receiver->PeripheralReceivedWriteDataAction &&
              receiver->StartedAdvertisingAction && receiver->StoppedAdvertisingAction);
  // Removing the characteristic must also clear the write callback that CreateCharacteristic
  // stored, or it could still be called for a characteristic that is gone.
  ble_.RemoveCharacteristic("5678");
  EXPECT_FALSE(receiver->PeripheralReceivedWriteDataAction);
}

TEST_F(OperationsTest, DisconnectAndLogWriteTheirLinesOnlyInDebugMode) {
  platform::SimulatedBlePlugin::Install();
  ble_.Initialize(true, false, nullptr, nullptr);
  {
    // The inner block ends this capture before debugMode is switched on, so the two captures do
    // not overlap.
    engine::LogCapture quiet;
    ble_.DisconnectPeripheral(ADDRESS, nullptr);
    EXPECT_EQ(quiet.Count("Diconnect peripheral called"), 0);
  }
  ble_.debugMode = true;
  engine::LogCapture log;
  ble_.DisconnectPeripheral(ADDRESS, nullptr);
  // The text is matched letter for letter with the logged line, so its spelling has to change in
  // both places or in neither.
  EXPECT_TRUE(log.Contains("Diconnect peripheral called"));
  EXPECT_TRUE(log.Contains("androidBluetoothDisconnectPeripheral called"));
}

TEST_F(OperationsTest, AnUnknownBackendLeavesOnlyStoredCallbacksAndOneError) {
  engine::Settings::SetString(platform::BlePluginFactory::BACKEND_SETTING, "carrier-pigeon");
  engine::LogCapture log;
  int initialised = 0;
  ble_.Initialize(
      true, false, [&] { ++initialised; }, nullptr);
  ble_.Initialize(
      true, false, [&] { ++initialised; }, nullptr);
  engine_.Advance(0.5);
  EXPECT_EQ(initialised, 0);
  EXPECT_EQ(log.Count("unknown backend \"carrier-pigeon\""), 1);
  EXPECT_NE(BluetoothLEHardwareInterfaceScript::bluetoothDeviceScript, nullptr);
}

// The fixture has already put ble_ in place, so the component must leave it there and create
// nothing; created() stays null.
TEST_F(OperationsTest, TheInitialiserCreatesTheImplementationOnlyWhenNoneIsInPlace) {
  engine::GameObject::Create("Start")->AddComponent<OrvelConnect::BlueToothInitialiserScript>();
  EXPECT_EQ(OrvelConnect::BlueToothInitialiserScript::created(), nullptr);
  EXPECT_EQ(BluetoothLEHardwareInterface::Instance, &ble_);
}

// Uses a plain TEST with its own engine, because BleFixture would already have supplied an
// Instance.
TEST(BlueToothInitialiserScript, MakesTheImplementationTheInstance) {
  engine::TestEngine engine;
  ASSERT_EQ(BluetoothLEHardwareInterface::Instance, nullptr);
  // No frame is run afterwards, so the implementation has to be in place by the time AddComponent
  // returns.
  engine::GameObject::Create("Start")->AddComponent<OrvelConnect::BlueToothInitialiserScript>();
  auto* created = OrvelConnect::BlueToothInitialiserScript::created();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(BluetoothLEHardwareInterface::Instance, created);
  // The created object is held statically and would outlast this test. Releasing it also clears
  // Instance, which the assertion at the top needs to find null.
  OrvelConnect::BlueToothInitialiserScript::ReleaseCreated();
  EXPECT_EQ(BluetoothLEHardwareInterface::Instance, nullptr);
}

}  // namespace
