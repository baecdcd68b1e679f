#pragma once
// The device's unique identifier for the cloud (push tokens are filed under it): a random id made
// on first use and kept in the app's data folder, so it names this installation without
// revealing anything about the machine. Any thread.

#include <string>

namespace platform {

// 32 lower-case hex digits; "" when the folder cannot be used.
std::string DeviceUniqueIdentifier(const std::string& dataFolder);

// A fresh random GUID in its 36-character hyphenated lower-case form.
std::string NewGuid();

}  // namespace platform
