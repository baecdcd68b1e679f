// Kept apart from the plugin so that linking the plugin does not pull in the factory.
#include "platform/ble/BlePluginFactory.h"
#include "platform/ble/BluezBlePlugin.h"

namespace platform {

void BluezBlePlugin::Register() {
    BlePluginFactory::RegisterBackend(BACKEND_NAME, [] { return std::make_shared<BluezBlePlugin>(); });
}

}  // namespace platform
