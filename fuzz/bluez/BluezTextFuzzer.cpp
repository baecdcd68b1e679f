// Names, UUIDs, addresses and bus texts of any shape through the BlueZ backend's checks, and the
// advertising data rebuilt from them. The first byte picks the field limit; the rest is split at
// '|' into texts: the first is checked every way, all of them become advertising entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloudcommon/AsciiText.h"
#include "platform/ble/BluezText.h"

namespace {

using namespace platform::bluez;
using cloudcommon::AsciiLower;
using cloudcommon::AsciiUpper;

bool HasFieldBreakers(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '~' || u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

void CheckText(std::string_view text, std::size_t maxBytes) {
  const std::optional<std::string> name = CheckedName(text);
  const bool acceptable = text.size() <= MAX_NAME_BYTES && IsValidUtf8(text) && !HasFieldBreakers(text);
  if (name.has_value() != acceptable) std::abort();
  if (name && *name != text) std::abort();

  const std::string field = SafeField(text, maxBytes);
  if (field.size() > maxBytes || !IsValidUtf8(field) || HasFieldBreakers(field)) std::abort();

  if (IsAddress(text) != IsAddress(AsciiUpper(text)) || IsAddress(text) != IsAddress(AsciiLower(text)))
    std::abort();
  if (IsAddress(text) && text.size() != 17) std::abort();

  const std::optional<std::string> uuid = FullLowerUuid(text);
  if (uuid) {
    if (uuid->size() != 36 || *uuid != AsciiLower(*uuid) || FullLowerUuid(*uuid) != uuid) std::abort();
    if (FullLowerUuid(AsciiUpper(text)) != uuid) std::abort();
  }

  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (Base64Encode(bytes).size() != (bytes.size() + 2) / 3 * 4) std::abort();
}

// The advertising structures must tile the record exactly: a length byte, then that many bytes.
void CheckStructures(const std::vector<std::uint8_t>& record, std::size_t entries) {
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < record.size()) {
    const std::size_t length = record[at];
    if (length < 1 || at + 1 + length > record.size()) std::abort();
    at += 1 + length;
    ++count;
  }
  if (count > entries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t maxBytes = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string_view> texts;
  for (std::size_t start = 0;;) {
    const std::size_t bar = rest.find('|', start);
    texts.push_back(rest.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  CheckText(texts[0], maxBytes);

  std::map<std::uint16_t, std::vector<std::uint8_t>> manufacturerData;
  std::map<std::string, std::vector<std::uint8_t>> serviceData;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const std::vector<std::uint8_t> bytes(texts[i].begin(), texts[i].end());
    manufacturerData[static_cast<std::uint16_t>(i * 0x0101)] = bytes;
    serviceData[std::string(texts[i - 1])] = bytes;
  }
  std::optional<std::string> name;
  if (!texts[0].empty()) name = std::string(texts[0]);
  CheckStructures(AdvertisingData(name, manufacturerData, serviceData),
                  1 + manufacturerData.size() + serviceData.size());
  return 0;
}
