#pragma once
// Text rules every BLE layer shares: the Bluetooth base UUID a 16-bit UUID is short for, and the
// "|"-joined service lists of the plugin calls. The plugin protocol's case changes (upper-case
// addresses, lower-case map keys) are cloudcommon's AsciiUpper and AsciiLower. Pure functions,
// any thread.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A 16-bit UUID "xxxx" stands for "0000xxxx" + this suffix.
inline constexpr std::string_view BLUETOOTH_BASE_UUID_PREFIX = "0000";
inline constexpr std::string_view BLUETOOTH_BASE_UUID_SUFFIX = "-0000-1000-8000-00805f9b34fb";

// The non-empty entries of a "|"-joined list.
inline std::vector<std::string> SplitServiceList(std::string_view joined) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('|', start);
    if (end == std::string_view::npos) end = joined.size();
    if (end > start) parts.emplace_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace platform
