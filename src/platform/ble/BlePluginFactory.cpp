/*
 * Keeps a single record, built on first use, of the plugin in use and the makers that can build
 * one by name. getInstance fills the plugin slot from the setting; Install and Reset overwrite or
 * empty it, and later calls go by what the slot then holds.
 */
#include "platform/ble/BlePluginFactory.h"

#include <map>
#include <set>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "platform/ble/BluezBlePlugin.h"
#include "platform/ble/SimulatedBlePlugin.h"

namespace platform {

namespace {

struct FactoryState {
  std::shared_ptr<BlePlugin> plugin;
  bool installed = false;
  std::map<std::string, BlePluginFactory::Maker> makers;
  std::set<std::string> reportedUnknown;
};

FactoryState& State() {
  static FactoryState state = [] {
    FactoryState s;
    s.makers[BlePluginFactory::SIMULATED] = [] { return SimulatedBlePlugin::MakeDemo(); };
    s.makers[BluezBlePlugin::BACKEND_NAME] = [] { return std::make_shared<BluezBlePlugin>(); };
    return s;
  }();
  return state;
}

}  // namespace

std::string BlePluginFactory::BackendName() {
  return engine::Settings::GetString(BACKEND_SETTING, SIMULATED);
}

bool BlePluginFactory::IsEditorMode() {
  FactoryState& state = State();
  // A plugin already made counts too: switching the setting to "editor" later has no effect here
  // until Reset.
  return !state.installed && !state.plugin && BackendName() == EDITOR;
}

std::shared_ptr<BlePlugin> BlePluginFactory::getInstance() {
  FactoryState& state = State();
  if (state.plugin) return state.plugin;
  std::string name = BackendName();
  if (name == EDITOR) return nullptr;
  auto maker = state.makers.find(name);
  if (maker == state.makers.end()) {
    // insert yields true only for a name not reported since the last Reset, so repeated calls do
    // not flood the log.
    if (state.reportedUnknown.insert(name).second)
      engine::Log::Error("BLE: unknown backend \"" + name + "\" in setting " + BACKEND_SETTING);
    return nullptr;
  }
  state.plugin = maker->second();
  // A null result leaves the slot empty, so the next call runs the maker again.
  if (!state.plugin) engine::Log::Error("BLE: backend \"" + name + "\" could not be started");
  return state.plugin;
}

std::shared_ptr<BlePlugin> BlePluginFactory::InUse() { return State().plugin; }

void BlePluginFactory::Install(std::shared_ptr<BlePlugin> plugin) {
  FactoryState& state = State();
  state.plugin = std::move(plugin);
  // Installing null acts as an uninstall: the setting decides again.
  state.installed = state.plugin != nullptr;
}

void BlePluginFactory::Reset() {
  FactoryState& state = State();
  state.plugin.reset();
  state.installed = false;
  // Registered makers are kept.
  state.reportedUnknown.clear();
}

void BlePluginFactory::RegisterBackend(const std::string& name, Maker maker) {
  State().makers[name] = std::move(maker);
}

std::vector<std::string> BlePluginFactory::BackendNames() {
  std::vector<std::string> names;
  names.reserve(State().makers.size() + 1);
  for (const auto& [name, maker] : State().makers) names.push_back(name);
  // This name has no built-in maker, so it is added by hand after the sorted map keys.
  names.emplace_back(EDITOR);
  return names;
}

}  // namespace platform
