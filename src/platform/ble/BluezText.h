#pragma once
// Checks and encodings for what the BlueZ backend reads from the bus and puts into plugin
// messages. Everything a peripheral advertises is outside input: it is checked here before it
// reaches a message, and nothing here is ever used to build a D-Bus path or a file name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bluez {

// Longest device name a peripheral can hold (bytes).
inline constexpr std::size_t MAX_NAME_BYTES = 248;
// Longest attribute value (bytes).
inline constexpr std::size_t MAX_VALUE_BYTES = 512;

std::string Base64Encode(const std::vector<uint8_t>& bytes);
bool IsValidUtf8(std::string_view text);

// The advertised name as a message field, or nothing when it is too long, not UTF-8, or holds
// the field separator or control characters.
std::optional<std::string> CheckedName(std::string_view name);

// "AA:BB:CC:DD:EE:FF" with hexadecimal digits in either case.
bool IsAddress(std::string_view text);

// A UUID in its full lower-case form: 4 or 8 hexadecimal digits are put on the Bluetooth base
// UUID, a 36-character form is checked and lower-cased; anything else is refused.
std::optional<std::string> FullLowerUuid(std::string_view text);

// Free text from the bus (error names and messages) made safe for one message field: the
// separator and control characters become spaces, and it is cut to `maxBytes` on a character
// boundary.
std::string SafeField(std::string_view text, std::size_t maxBytes = 200);

// Advertising data rebuilt from what BlueZ keeps of it, as the advertising structures a scan
// record holds: the complete local name, each manufacturer's data, and each service's data.
// An entry too long for one structure is left out.
std::vector<uint8_t> AdvertisingData(const std::optional<std::string>& name,
                                     const std::map<uint16_t, std::vector<uint8_t>>& manufacturerData,
                                     const std::map<std::string, std::vector<uint8_t>>& serviceData);

}  // namespace platform::bluez
