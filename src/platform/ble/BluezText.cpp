/*
 * Checks and encodes text and bytes so that they fit into '~'-separated plugin messages. One UTF-8
 * step, Utf8SequenceLength, serves both the strict check, which refuses a bad name as a whole, and
 * the lenient field cleaner, which replaces what it cannot pass on. UUIDs are first brought to one
 * full lower-case form, and the advertising rebuild relies on that form to choose between 16-, 32-
 * and 128-bit structures. There is no shared mutable state; bad input shows in the return value,
 * not as an exception.
 */
#include "platform/ble/BluezText.h"

#include <algorithm>
#include <cctype>

#include "cloudcommon/AsciiText.h"
#include "platform/ble/BleText.h"

namespace platform::bluez {

namespace {

constexpr std::string_view BASE_UUID_SUFFIX = BLUETOOTH_BASE_UUID_SUFFIX;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool AllHex(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHex); }

// Expects a hexadecimal digit; anything else gives a meaningless number. AdvertisingData calls it
// only on digits FullLowerUuid has accepted. 'b' gives 1 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  uint32_t codePoint;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could start only overlong two-byte forms, so they are refused here and the
  // overlong check below needs to cover just three and four bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; testing this first keeps byte(i + k) in
  // range in the loop.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint > 0x10FFFF) return 0;
  return length;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendStructure(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& head,
                     const std::vector<uint8_t>& data) {
  // The length byte counts the type and the payload but not itself, so head and data together may
  // hold 254 bytes. The name "ab" becomes 03 09 61 62.
  std::size_t length = 1 + head.size() + data.size();
  if (length > 255) return;
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(type);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  // One or two bytes are left over, or none. They are padded with zero bits and '=' to a full
  // group of four: the single byte 4D gives "TQ==".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    out += ALPHABET[(v >> 18) & 63];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> CheckedName(std::string_view name) {
  // An empty name passes and comes back as an empty string, not as nothing.
  if (name.size() > MAX_NAME_BYTES || !IsValidUtf8(name)) return std::nullopt;
  for (char c : name) {
    if (c == '~' || IsControl(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(name);
}

bool IsAddress(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2 ? text[i] != ':' : !IsHex(text[i])) return false;
  }
  return true;
}

std::optional<std::string> FullLowerUuid(std::string_view text) {
  if (text.size() == 4 && AllHex(text))
    return "0000" + cloudcommon::AsciiLower(text) + std::string(BASE_UUID_SUFFIX);
  if (text.size() == 8 && AllHex(text)) return cloudcommon::AsciiLower(text) + std::string(BASE_UUID_SUFFIX);
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !IsHex(text[i])) return std::nullopt;
  }
  return cloudcommon::AsciiLower(text);
}

std::string SafeField(std::string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      out += '?';
      i += 1;
    } else if (length == 1) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      out += (c == '~' || IsControl(c)) ? ' ' : text[i];
      i += 1;
    } else {
      // Tested before appending, so a multi-byte character that does not fit is left out whole
      // instead of being split.
      if (out.size() + length > maxBytes) break;
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (out.size() >= maxBytes) break;
  }
  // A multi-byte character can fill the field exactly and skip the check above; the next
  // single-byte character then overshoots by one. This removes it, and also the one character let
  // in when maxBytes is 0.
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

std::vector<uint8_t> AdvertisingData(const std::optional<std::string>& name,
                                     const std::map<uint16_t, std::vector<uint8_t>>& manufacturerData,
                                     const std::map<std::string, std::vector<uint8_t>>& serviceData) {
  constexpr uint8_t COMPLETE_LOCAL_NAME = 0x09;
  constexpr uint8_t SERVICE_DATA_16 = 0x16;
  constexpr uint8_t SERVICE_DATA_32 = 0x20;
  constexpr uint8_t SERVICE_DATA_128 = 0x21;
  constexpr uint8_t MANUFACTURER_DATA = 0xFF;

  std::vector<uint8_t> out;
  if (name && !name->empty()) {
    AppendStructure(out, COMPLETE_LOCAL_NAME, {}, std::vector<uint8_t>(name->begin(), name->end()));
  }
  for (const auto& [company, data] : manufacturerData) {
    // The company number goes low byte first: 0x1234 is sent as 34 12.
    AppendStructure(out, MANUFACTURER_DATA,
                    {static_cast<uint8_t>(company & 0xFF), static_cast<uint8_t>(company >> 8)}, data);
  }
  for (const auto& [uuidText, data] : serviceData) {
    auto uuid = FullLowerUuid(uuidText);
    if (!uuid) continue;
    std::string hex;
    for (char c : *uuid) {
      if (c != '-') hex += c;
    }
    // Advertising structures carry UUIDs little-endian, in the shortest form the base UUID allows.
    std::vector<uint8_t> uuidBytes;
    // Walks the 32 digits backwards in pairs, giving 16 bytes in reverse order.
    for (std::size_t i = hex.size(); i >= 2; i -= 2) {
      uuidBytes.push_back(static_cast<uint8_t>(HexValue(hex[i - 2]) * 16 + HexValue(hex[i - 1])));
    }
    bool onBase = uuid->substr(8) == BASE_UUID_SUFFIX;
    if (onBase && uuid->substr(0, 4) == "0000") {
      // The first four bytes of the UUID text are now the last four here. For 0000180a-... they
      // are 0A 18 00 00, and the short form takes the first two of them.
      AppendStructure(out, SERVICE_DATA_16, {uuidBytes.end() - 4, uuidBytes.end() - 2}, data);
    } else if (onBase) {
      AppendStructure(out, SERVICE_DATA_32, {uuidBytes.end() - 4, uuidBytes.end()}, data);
    } else {
      AppendStructure(out, SERVICE_DATA_128, uuidBytes, data);
    }
  }
  return out;
}

}  // namespace platform::bluez
