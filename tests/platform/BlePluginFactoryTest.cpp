/*
 * Checks how the factory picks a plugin and how the demo plugin picks its joint movement, both
 * from engine settings. A plugin once made is kept, so a changed backend setting takes effect
 * after Reset; the factory tests show this by comparing pointers. The movement test goes through
 * DemoJointAngle, which connects and subscribes two sensors, steps the plugin with a time of its
 * own and decodes the quaternions out of the messages.
 */
#include "platform/ble/BlePluginFactory.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <map>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "platform/ble/SimulatedBlePlugin.h"

using namespace platform;

namespace {

class FactoryTest : public ::testing::Test {
 protected:
  // The factory keeps its plugin in static state, which would otherwise pass from one test to the
  // next. engine_ is constructed before this body and destroyed after the destructor's, so both
  // resets run while the engine exists.
  FactoryTest() { BlePluginFactory::Reset(); }
  ~FactoryTest() override { BlePluginFactory::Reset(); }
  engine::TestEngine engine_;
};

TEST_F(FactoryTest, TheSettingChoosesTheBackendAndThePluginIsKept) {
  auto plugin = BlePluginFactory::getInstance();
  auto* demo = dynamic_cast<SimulatedBlePlugin*>(plugin.get());
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->Addresses().size(), 3u);
  EXPECT_FALSE(BlePluginFactory::IsEditorMode());
  engine::Settings::SetString(BlePluginFactory::BACKEND_SETTING, BlePluginFactory::EDITOR);
  EXPECT_EQ(BlePluginFactory::getInstance(), plugin);

  BlePluginFactory::Reset();
  EXPECT_TRUE(BlePluginFactory::IsEditorMode());
  EXPECT_EQ(BlePluginFactory::getInstance(), nullptr);
}

TEST_F(FactoryTest, RegisteredBackendsAreMadeByNameAndUnknownNamesAreAnErrorOnce) {
  int made = 0;
  BlePluginFactory::RegisterBackend("test-radio", [&made]() -> std::shared_ptr<BlePlugin> {
    ++made;
    return std::make_shared<SimulatedBlePlugin>();
  });
  engine::Settings::SetString(BlePluginFactory::BACKEND_SETTING, "test-radio");
  auto first = BlePluginFactory::getInstance();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(BlePluginFactory::getInstance(), first);
  EXPECT_EQ(made, 1);

  BlePluginFactory::Reset();
  // The capture begins before the first failing lookup; the second lookup returns null again
  // without a second log line.
  engine::LogCapture log;
  engine::Settings::SetString(BlePluginFactory::BACKEND_SETTING, "nothing-here");
  EXPECT_EQ(BlePluginFactory::getInstance(), nullptr);
  EXPECT_EQ(BlePluginFactory::getInstance(), nullptr);
  EXPECT_EQ(log.Count("unknown backend \"nothing-here\""), 1);
  EXPECT_FALSE(BlePluginFactory::IsEditorMode());
}

TEST_F(FactoryTest, AnInstalledPluginWinsOverTheSetting) {
  engine::Settings::SetString(BlePluginFactory::BACKEND_SETTING, BlePluginFactory::EDITOR);
  auto plugin = SimulatedBlePlugin::Install();
  EXPECT_FALSE(BlePluginFactory::IsEditorMode());
  EXPECT_EQ(BlePluginFactory::getInstance(), plugin);
}

// The angle between the demo's two sensors after `seconds` of frames, read from their packets.
float DemoJointAngle(SimulatedBlePlugin& demo, double seconds) {
  std::map<std::string, engine::Quaternion> last;
  // The sink refers to locals of this function, so the demo must not be stepped after it returns;
  // the callers pass one made for the single call.
  demo.SetMessageSink([&](const std::string& m) {
    std::size_t a = m.find('~'), b = m.find('~', a + 1), c = m.find('~', b + 1);
    // A value message reads kind~address~characteristic~base64. Without a ~, a is npos and the
    // whole text is compared, so plain messages such as Initialized leave here too.
    if (m.compare(0, a, "DidUpdateValueForCharacteristic") != 0) return;
    std::string base64 = m.substr(c + 1);
    std::vector<uint8_t> bytes(base64.size());
    std::size_t n = 0;
    sodium_base642bin(bytes.data(), bytes.size(), base64.data(), base64.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    auto component = [&](int at) {
      int v = bytes[at] * 256 + bytes[at + 1];
      // Two's complement by hand: bytes EC 78 give 60536, the sign bit is set, and 60536 - 65536 =
      // -5000 becomes -0.5.
      return static_cast<float>(v & 0x8000 ? v - 65536 : v) / 10000.0f;
    };
    // w comes first in the packet but last in the braces.
    last[m.substr(a + 1, b - a - 1)] = {component(2), component(4), component(6), component(0)};
  });
  std::vector<std::string> sensors = {demo.Addresses()[0], demo.Addresses()[1]};
  demo.androidBluetoothInitialize(true, false);
  for (const auto& s : sensors) demo.androidBluetoothConnectToPeripheral(s);
  double t = 0;
  // Half a second for the connection and discovery answers, as the subscription needs a link; t
  // carries on into the second loop so the plugin's time does not go back.
  for (; t < 0.5; t += 0.01) demo.Step(t);
  for (const auto& s : sensors) demo.androidSubscribeCharacteristic(s, "B055", "2829");
  for (; t < 0.5 + seconds; t += 0.01) demo.Step(t);
  return engine::Quaternion::Angle(last[sensors[0]], last[sensors[1]]);
}

TEST_F(FactoryTest, TheDemoMovementIsChosenBySetting) {
  engine::Settings::SetString(SimulatedBlePlugin::MOVEMENT_SETTING, "keyboard");
  engine::Input::SetKey(engine::KeyCode::UpArrow, true);
  // 60° a second, from the first packet (0.04 s after subscribing) to the last.
  EXPECT_NEAR(DemoJointAngle(*SimulatedBlePlugin::MakeDemo(), 1.0), 57.6f, 1.0f);
  engine::Input::SetKey(engine::KeyCode::UpArrow, false);

  auto file = engine_.folder() / "session.txt";
  {
    std::ofstream out(file);
    // One row with two quaternions whose dot product is 0.8660254: 2 × acos(0.8660254) = 60°, the
    // angle expected below.
    out << "\n{}\n{}\n0, 1, 0, 0, 0, 0.8660254, 0.5, 0, 0, 3, 3";
  }
  engine::Settings::SetString(SimulatedBlePlugin::MOVEMENT_SETTING, "replay");
  engine::Settings::SetString(SimulatedBlePlugin::REPLAY_FILE_SETTING, file.string());
  EXPECT_NEAR(DemoJointAngle(*SimulatedBlePlugin::MakeDemo(), 0.5), 60.0f, 0.5f);

  engine::LogCapture log;
  engine::Settings::SetString(SimulatedBlePlugin::REPLAY_FILE_SETTING,
                              (engine_.folder() / "missing.txt").string());
  float angle = DemoJointAngle(*SimulatedBlePlugin::MakeDemo(), 0.5);
  EXPECT_TRUE(log.Contains(engine::LogLevel::ERROR, "cannot replay"));
  EXPECT_GT(angle, 5.0f);  // the scripted joint, which starts near 10°
}

}  // namespace
