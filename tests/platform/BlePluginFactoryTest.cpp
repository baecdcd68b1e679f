#include "platform/ble/BlePluginFactory.h"

#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"
#include "platform/ble/SimulatedBlePlugin.h"

using namespace platform;

namespace {

class FactoryTest : public ::testing::Test {
 protected:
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

}  // namespace
