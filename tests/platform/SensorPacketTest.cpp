/*
 * Checks the bytes a sensor packet encodes to: first the scaling of one component, then the
 * 20-byte layout for a single, a dual and a linear sensor, the last two made from copies of the
 * first packet.
 */
#include "platform/ble/SensorPacket.h"

#include <gtest/gtest.h>

using platform::SensorPacket;

namespace {

// 0.5 × 10000 = 5000 = 0x1388; negative values are two's complement, and 1.7 is limited to 1 and
// so encodes as 10000 = 0x2710.
TEST(SensorPacket, ComponentsAreBigEndianTenThousandthsLimitedToOne) {
  const std::pair<float, std::array<uint8_t, 2>> cases[] = {
      {1.0f, {0x27, 0x10}},    {-1.0f, {0xD8, 0xF0}},    {0.0f, {0x00, 0x00}}, {0.5f, {0x13, 0x88}},
      {0.0001f, {0x00, 0x01}}, {-0.0001f, {0xFF, 0xFF}}, {1.7f, {0x27, 0x10}}, {-3.0f, {0xD8, 0xF0}},
  };
  for (const auto& [value, bytes] : cases) EXPECT_EQ(platform::EncodeComponent(value), bytes) << value;
}

TEST(SensorPacket, LaysOutEachSensorTypeInTwentyBytes) {
  SensorPacket single;
  single.quaternion1 = {0.5f, -0.5f, 0.5f, -0.5f};  // x, y, z, w
  single.quaternion2 = {1, 0, 0, 0};
  single.calibrationLevel = 2;
  // 0xF3 loses its low two bits and takes level 2, which gives 0xF2 in byte 16.
  single.otherCalibrationBits = 0xF3;  // low bits are the level's, not these
  single.sensorType = 3;
  single.firmwareVersion = 6;
  single.batteryLevel = 77;
  EXPECT_EQ(single.Encode(), (std::vector<uint8_t>{0xEC, 0x78, 0x13, 0x88, 0xEC, 0x78, 0x13, 0x88, 0, 0,
                                                   0,    0,    0,    0,    0,    0,    0xF2, 3,    6, 77}));

  SensorPacket dual = single;
  // The second quaternion was set for the single sensor too, but bytes 8 to 15 stay zero for type
  // 3.
  dual.sensorType = 7;
  std::vector<uint8_t> d = dual.Encode();
  EXPECT_EQ((std::vector<uint8_t>(d.begin() + 8, d.begin() + 16)),
            (std::vector<uint8_t>{0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(d[17], 7);

  SensorPacket linear = single;
  linear.sensorType = 8;
  linear.linearValue = 200;
  std::vector<uint8_t> l = linear.Encode();
  EXPECT_EQ(l.size(), 20u);
  EXPECT_EQ(l[0], 200);
  EXPECT_EQ((std::vector<uint8_t>(l.begin() + 1, l.begin() + 16)), std::vector<uint8_t>(15, 0));
  EXPECT_EQ(l[17], 8);
}

}  // namespace
