// Checks and encodings of what the BlueZ backend takes from the bus.

#include "platform/ble/BluezText.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::bluez;

// Lengths 0, 1, 2, 3 and 5 cover each remainder modulo 3: one left-over byte ends in "==", two end
// in "=". 0xFB 0xEF splits into the six-bit groups 62, 62 and 60, hence "++8=".
TEST(BluezTextTest, Base64EncodesEveryPaddingLength) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{0xFF}, "/w=="},
      {{0xFB, 0xEF}, "++8="},
      {{0x27, 0x10, 0x00}, "JxAA"},
      {{'o', 'r', 'v', 'e', 'l'}, "b3J2ZWw="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.bytes), c.expected);
}

// The limit counts bytes, and a name of exactly MAX_NAME_BYTES still passes. The case with an
// embedded NUL gives its length, 7, because a string made from the bare literal would end at the
// NUL and hold only "orvel".
TEST(BluezTextTest, NamesAreCheckedBeforeTheyReachAMessage) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"orvel-12", true},
      {"orvel Zoë 😀", true},
      {std::string(MAX_NAME_BYTES, 'x'), true},
      {std::string(MAX_NAME_BYTES + 1, 'x'), false},
      {"orvel~DisconnectedPeripheral", false},
      {"orvel\n", false},
      {std::string("orvel\0x", 7), false},
      {"orvel\x7F", false},
      {"orvel\xC3", false},              // cut sequence
      {"orvel\xC0\xAF", false},          // overlong
      {"orvel\xED\xA0\x80", false},      // surrogate
      {"orvel\xF4\x90\x80\x80", false},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto checked = CheckedName(c.name);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    if (checked) {
      // An accepted name comes back byte for byte; checking never repairs it.
      EXPECT_EQ(*checked, c.name);
    }
  }
}

// Four or eight digits are put at the front of the Bluetooth base UUID, so "B055" and "0000B055"
// give the same text.
TEST(BluezTextTest, UuidsComeOutFullAndLowerCaseOrNotAtAll) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"2829", "00002829-0000-1000-8000-00805f9b34fb"},
      {"B055", "0000b055-0000-1000-8000-00805f9b34fb"},
      {"0000B055", "0000b055-0000-1000-8000-00805f9b34fb"},
      {"0000B055-0000-1000-8000-00805F9B34FB", "0000b055-0000-1000-8000-00805f9b34fb"},
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
      {"", std::nullopt},
      {"B05", std::nullopt},
      {"B05G", std::nullopt},
      {"0000b055_0000-1000-8000-00805f9b34fb", std::nullopt},
      {"0000b055-0000-1000-8000-00805f9b34fb~", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FullLowerUuid(c.text), c.expected) << c.text;
}

TEST(BluezTextTest, AddressesHaveSixHexadecimalPairs) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"C0:FF:EE:00:00:0A", true},  {"c0:ff:ee:00:00:0a", true},  {"C0:FF:EE:00:00", false},
      {"C0-FF-EE-00-00-0A", false}, {"C0:FF:EE:00:00:0G", false}, {"C0:FF:EE:00:00:0A:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAddress(c.text), c.valid) << c.text;
}

// A separator or control character becomes one space, and the optional second argument limits the
// result in bytes.
TEST(BluezTextTest, FreeTextLosesSeparatorsAndControlsAndIsCutOnACharacter) {
  EXPECT_EQ(SafeField("org.bluez.Error.Failed: a~b\nc"), "org.bluez.Error.Failed: a b c");
  EXPECT_EQ(SafeField("abcdef", 4), "abcd");
  // "ë" is two bytes: cutting at 6 would split it.
  EXPECT_EQ(SafeField("orvelë", 6), "orvel");
  // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
  EXPECT_EQ(SafeField("a\xFF"
                      "b"),
            "a?b");
}

// Each length byte counts the type byte and the data: 3 for "or", 18 for a 16-byte UUID and one
// value byte. UUIDs are written lowest byte first, the map's key order sets the order of the
// services, and the key that is no UUID adds nothing.
TEST(BluezTextTest, AdvertisingDataIsRebuiltAsScanRecordStructures) {
  std::map<uint16_t, std::vector<uint8_t>> manufacturer = {{0x0059, {1, 2}}};
  std::map<std::string, std::vector<uint8_t>> service = {
      {"0000b055-0000-1000-8000-00805f9b34fb", {7}},
      {"12345678-0000-1000-8000-00805f9b34fb", {8}},
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", {9}},
      {"not a uuid", {10}},
  };
  std::vector<uint8_t> expected = {
      3,    0x09, 'o',  'r',                  // complete local name
      5,    0xFF, 0x59, 0x00, 1,    2,        // manufacturer 0x0059, little-endian
      4,    0x16, 0x55, 0xB0, 7,              // 16-bit service data
      6,    0x20, 0x78, 0x56, 0x34, 0x12, 8,  // 32-bit service data
      18,   0x21, 0x9E, 0xCA, 0xDC, 0x24, 0x0E, 0xE5, 0xA9, 0xE0,
      0x93, 0xF3, 0xA3, 0xB5, 0x01, 0x00, 0x40, 0x6E, 9,
  };
  EXPECT_EQ(AdvertisingData(std::string("or"), manufacturer, service), expected);

  // A value too long for one structure is left out; the rest stays.
  std::map<uint16_t, std::vector<uint8_t>> huge = {{1, std::vector<uint8_t>(300, 0)}, {2, {5}}};
  // With its type and company id the first value needs 303 bytes, more than a length byte can
  // hold.
  EXPECT_EQ(AdvertisingData(std::nullopt, huge, {}), (std::vector<uint8_t>{4, 0xFF, 0x02, 0x00, 5}));
}

}  // namespace
