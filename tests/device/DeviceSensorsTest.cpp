/*
 * Builds raw sensor notifications byte by byte, feeds them to a device's sensor decoder and checks
 * the orientation, calibration, status and battery that come out. The decoder keeps state from
 * packet to packet, such as the last accepted orientation, the smoothed battery level and the
 * firmware version, so the order of packets within a test matters and cases that need a clean
 * start make their own device. Status changes also reach the owning device's readiness. Packets
 * that are too short must change nothing, and their warnings are limited by the test engine's
 * clock.
 */
#include "device/DeviceSensors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"

namespace OrvelConnect {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The members are x, y, z, w, while packets carry w first; the tests have to reorder between the
// two.
const engine::Quaternion IDENTITY{0.0f, 0.0f, 0.0f, 1.0f};

// Writes a signed 16-bit value with the high byte first: 10000 becomes 27 10 and -10000 becomes D8
// F0 in hexadecimal.
void PutComponent(Bytes& packet, std::size_t at, int value) {
  // Goes through the signed type first, so values above 32767 wrap: 0x8000 is stored as the bytes
  // 80 00, which the type 8 case relies on.
  const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
  packet[at] = static_cast<std::uint8_t>(raw >> 8);
  packet[at + 1] = static_cast<std::uint8_t>(raw & 0xFF);
}

// A notification: quaternions as w, x, y, z in units of 1/10000.
Bytes Packet(std::array<int, 4> wxyz1, int calibration, int type, int firmware, int battery,
             std::array<int, 4> wxyz2 = {10000, 0, 0, 0}) {
  // Bytes 0 to 7 hold the first quaternion, 8 to 15 the second and 16 to 19 the four single
  // values. Unless given, the second one is the identity.
  Bytes packet(20, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    PutComponent(packet, 2 * i, wxyz1[i]);
    PutComponent(packet, 8 + 2 * i, wxyz2[i]);
  }
  packet[16] = static_cast<std::uint8_t>(calibration);
  packet[17] = static_cast<std::uint8_t>(type);
  packet[18] = static_cast<std::uint8_t>(firmware);
  packet[19] = static_cast<std::uint8_t>(battery);
  return packet;
}

// Each test starts with a new device that has received nothing yet.
class DeviceSensorsTest : public ::testing::Test {
 protected:
  DeviceSensors& sensor() { return *device->sensor; }

  // Declared before the device, so it exists first and is destroyed last.
  engine::TestEngine engine;
  std::shared_ptr<Device> device = std::make_shared<Device>("AA:00:00:00:00:01", "orvel01");
};

TEST_F(DeviceSensorsTest, ComponentDecoding) {
  struct Case {
    std::uint8_t high, low;
    float value;
  };
  // 0x2710 is 10000, which divided by 10000 is 1; 0xD8F0 is -10000 in two's complement. The
  // extremes 0x7FFF and 0x8000 show that values outside -1 to 1 are not clipped.
  const std::array<Case, 7> cases{{{0x27, 0x10, 1.0f},
                                   {0xD8, 0xF0, -1.0f},
                                   {0x00, 0x00, 0.0f},
                                   {0x27, 0x11, 0.0001f},
                                   {0x7F, 0xFF, 2.2767f},
                                   {0x13, 0x88, 0.5f},
                                   {0x80, 0x00, -3.2768f}}};
  for (const Case& c : cases) {
    // The leading 0xEE shifts the value to index 1, so a decoder that ignored its offset would
    // give a wrong number.
    const std::array<std::uint8_t, 3> bytes{0xEE, c.high, c.low};
    EXPECT_FLOAT_EQ(c.value, DeviceSensors::RawData2float(bytes, 1)) << int(c.high) << " " << int(c.low);
  }
}

TEST_F(DeviceSensorsTest, CreationStatuses) {
  // A device made with an address and a name starts connected but unsubscribed, with a full
  // battery and no rotation. One made with a single name is simulated: its sensor is in error, yet
  // it counts as ready from the start.
  EXPECT_EQ(SENSOR_STATUS::UNSUBSCRIBED, sensor().SensorStatus());
  EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED, device->ReadyStatus);
  EXPECT_EQ(100, sensor().batLevel);
  EXPECT_EQ(IDENTITY, sensor().quaternion);
  Device simulated("orvelSim");
  EXPECT_EQ(SENSOR_STATUS::ERROR, simulated.sensor->SensorStatus());
  EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED, simulated.ReadyStatus);
}

TEST_F(DeviceSensorsTest, TheNormGateKeepsThePreviousOrientation) {
  // 0.6² + 0.8² = 1; a packet of squared norm 0.97 (w = 0.9849) is refused.
  ASSERT_TRUE(sensor().DecodeSensorData(Packet({6000, 8000, 0, 0}, 1, 3, 5, 100)));
  // The packet gave w = 0.6 and x = 0.8, so x comes first here and w last.
  EXPECT_EQ((engine::Quaternion{0.8f, 0.0f, 0.0f, 0.6f}), sensor().quaternion);
  EXPECT_EQ(SENSOR_STATUS::RECEIVING, sensor().SensorStatus());

  struct Case {
    int w, x;
    bool taken;
  };
  // The squared norms are 0.9700, 0.9801, 1.01 and 1.0225. The first and the last are refused, so
  // the limits lie between these neighbours.
  const std::array<Case, 4> cases{
      {{9849, 0, false}, {9900, 0, true}, {10000, 1000, true}, {10000, 1500, false}}};
  for (const Case& c : cases) {
    // Copied in each round, because an accepted case becomes the orientation that the next refused
    // one must keep.
    const engine::Quaternion before = sensor().quaternion;
    sensor().DecodeSensorData(Packet({c.w, c.x, 0, 0}, 3, 3, 5, 60));
    if (c.taken)
      EXPECT_EQ((engine::Quaternion{c.x / 10000.0f, 0, 0, c.w / 10000.0f}), sensor().quaternion)
          << c.w << " " << c.x;
    else
      EXPECT_EQ(before, sensor().quaternion) << c.w << " " << c.x;
    // Calibration, status and battery are taken either way.
    EXPECT_EQ(3, sensor().calSys);
    EXPECT_EQ(SENSOR_STATUS::CALIBRATED, sensor().SensorStatus());
    EXPECT_EQ(DEVICE_READY_STATUS::CONNECTED_SUBSCRIBED_CALIBATED, device->ReadyStatus);
  }
  EXPECT_NEAR(
      0.97f,
      [&] {
        // The squared norm is stored even when the packet is refused. Calibration 0 in the same
        // packet takes the status back from calibrated to receiving, checked below.
        sensor().DecodeSensorData(Packet({9849, 0, 0, 0}, 0, 3, 5, 60));
        return sensor().s1;
      }(),
      0.001f);
  EXPECT_EQ(SENSOR_STATUS::RECEIVING, sensor().SensorStatus());
}

TEST_F(DeviceSensorsTest, BatteryIsSmoothed) {
  struct Case {
    int start, reading;
    std::array<int, 7> levels;
  };
  // Each step is the mean of the old level and the reading, rounded down: (100 + 50) / 2 = 75,
  // then (75 + 50) / 2 = 62. Going up it stops at 99, as (99 + 100) / 2 is 99 again.
  const std::array<Case, 2> cases{
      {{100, 50, {75, 62, 56, 53, 51, 50, 50}}, {50, 100, {75, 87, 93, 96, 98, 99, 99}}}};
  for (const Case& c : cases) {
    sensor().batLevel = c.start;
    for (int expected : c.levels) {
      sensor().DecodeSensorData(Packet({10000, 0, 0, 0}, 3, 3, 5, c.reading));
      EXPECT_EQ(expected, sensor().batLevel) << c.start << " → " << c.reading;
    }
  }
}

TEST_F(DeviceSensorsTest, TypeAndFirmwarePaths) {
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
    int firmware, type, linear, calSys;
    SENSOR_STATUS status;
    int battery;
    engine::Quaternion q1, q2;
  };
  // The orientation of the bytes 8000, 0, 0, 6000: w = 0.8 and z = 0.6.
  const engine::Quaternion half{0.0f, 0.0f, 0.6f, 0.8f};
  // Firmware 5 is read the old way and 6 the new way, where the type decides what is decoded. The
  // battery starts at 100, so one reading of 90 gives 95 and a second gives 92. In the type 8 case
  // the first byte, 0x80, is the linear value 128, and calibration becomes 3 although the packet
  // says 0.
  const std::vector<Case> cases{
      {"firmware 0 re-reads type and firmware from every packet",
       {Packet({8000, 0, 0, 6000}, 2, 7, 0, 90), Packet({8000, 0, 0, 6000}, 1, 4, 0, 90)},
       0,
       4,
       0,
       1,
       SENSOR_STATUS::RECEIVING,
       92,
       half,
       IDENTITY},
      {"old firmware takes one quaternion whatever the type",
       {Packet({8000, 0, 0, 6000}, 3, 7, 5, 90)},
       5,
       7,
       0,
       3,
       SENSOR_STATUS::CALIBRATED,
       95,
       half,
       IDENTITY},
      {"type 0 with new firmware takes one quaternion",
       {Packet({8000, 0, 0, 6000}, 2, 0, 6, 90)},
       6,
       0,
       0,
       2,
       SENSOR_STATUS::RECEIVING,
       95,
       half,
       IDENTITY},
      {"type 7 takes two quaternions",
       {Packet({8000, 0, 0, 6000}, 3, 7, 6, 90, {6000, 8000, 0, 0})},
       6,
       7,
       0,
       3,
       SENSOR_STATUS::CALIBRATED,
       95,
       half,
       (engine::Quaternion{0.8f, 0, 0, 0.6f})},
      {"type 8 gives a linear value and is calibrated at once",
       {Packet({0x8000, 0, 0, 0}, 0, 8, 6, 90)},
       6,
       8,
       128,
       3,
       SENSOR_STATUS::CALIBRATED,
       95,
       IDENTITY,
       IDENTITY},
      {"another type with new firmware decodes only the battery",
       {Packet({8000, 0, 0, 6000}, 3, 3, 6, 90)},
       6,
       3,
       0,
       0,
       SENSOR_STATUS::RECEIVING,
       95,
       IDENTITY,
       IDENTITY},
      // The type and firmware are read once a firmware version is known.
      {"type and firmware are kept from the first packet",
       {Packet({8000, 0, 0, 6000}, 3, 3, 6, 90), Packet({8000, 0, 0, 6000}, 3, 0, 2, 90)},
       6,
       3,
       0,
       0,
       SENSOR_STATUS::RECEIVING,
       92,
       IDENTITY,
       IDENTITY},
  };
  for (const Case& c : cases) {
    // Type and firmware stick once known, so reusing a device would carry one case's values into
    // the next.
    auto fresh = std::make_shared<Device>("AA:00:00:00:00:02", "orvel02");
    DeviceSensors& s = *fresh->sensor;
    // As after the subscription's first notification.
    s.SensorStatus(SENSOR_STATUS::RECEIVING);
    for (const Bytes& packet : c.packets) ASSERT_TRUE(s.DecodeSensorData(packet)) << c.name;
    EXPECT_EQ(c.firmware, s.FirmwareVersion) << c.name;
    EXPECT_EQ(c.type, s.sensorType) << c.name;
    EXPECT_EQ(c.linear, s.linearValue) << c.name;
    EXPECT_EQ(c.calSys, s.calSys) << c.name;
    EXPECT_EQ(c.status, s.SensorStatus()) << c.name;
    EXPECT_EQ(c.q1, s.quaternion) << c.name;
    EXPECT_EQ(c.q2, s.quaternion2) << c.name;
    EXPECT_EQ(c.battery, s.batLevel) << c.name;
  }
}

TEST_F(DeviceSensorsTest, LinearValueRange) {
  struct Case {
    int value;
    float position;
  };
  // The byte is spread over -1 to 1 as 2 * value / 255 - 1. For 128 that is 256 / 255 - 1 =
  // 0.0039216, so no byte gives exactly 0.
  for (const Case c : std::array<Case, 3>{{{0, -1.0f}, {255, 1.0f}, {128, 0.0039216f}}}) {
    device->sensor->linearValue = c.value;
    EXPECT_NEAR(c.position, device->GetLinearValue(), 1e-6f) << c.value;
    EXPECT_EQ(c.value, device->GetLinearValueByte());
  }
}

TEST_F(DeviceSensorsTest, AShortPacketIsRefusedWithOneLogLine) {
  // Sets values the refused packet must leave alone; the battery goes from 100 to (100 + 80) / 2 =
  // 90.
  sensor().DecodeSensorData(Packet({8000, 0, 0, 6000}, 2, 3, 5, 80));
  const engine::Quaternion before = sensor().quaternion;
  // Differs from the first packet in every decoded field, so any part of it that got through would
  // show.
  Bytes shortPacket = Packet({10000, 0, 0, 0}, 3, 8, 9, 10);
  // One byte short, so only the battery is missing. The length has to be checked before anything
  // is decoded.
  shortPacket.resize(19);
  engine::LogCapture log;
  EXPECT_FALSE(sensor().DecodeSensorData(shortPacket));
  EXPECT_EQ(1, log.Count("sensor packet refused"));
  EXPECT_EQ(before, sensor().quaternion);
  EXPECT_EQ(2, sensor().calSys);
  EXPECT_EQ(5, sensor().FirmwareVersion);
  EXPECT_EQ(90, sensor().batLevel);
  // The refusal must not leave the device locked, or later work that waits for the lock would
  // stall.
  EXPECT_FALSE(device->IsLocked());
}

TEST_F(DeviceSensorsTest, RepeatedShortPacketsAreWarnedAboutOncePerInterval) {
  // A sensor that sends short packets sends them at its notification rate (64 a second here, so
  // that the clock's steps add up exactly).
  Bytes shortPacket = Packet({10000, 0, 0, 0}, 3, 0, 6, 10);
  shortPacket.resize(12);
  struct Case {
    int seconds;
    int lines;
    const char* lastLineEnd;
  };
  // One line at once, then one per 5 s with the count of those held back in between.
  const std::array<Case, 3> cases{{{1, 1, "expected 20"},
                                   {6, 2, "expected 20 (319 more since the last line)"},
                                   {20, 4, "expected 20 (319 more since the last line)"}}};
  // At 64 packets a second, 5 s are 320 packets: one is logged and 319 are held back. In 20 s
  // lines come at 0, 5, 10 and 15 s, four in all, since the last packet is sent just before 20 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // A new device starts with no earlier warning and no held-back count.
    auto fresh = std::make_shared<Device>("AA:00:00:00:00:02", "orvel02");
    engine::LogCapture log;
    for (int i = 0; i < c.seconds * 64; ++i) {
      // Decoded before the clock moves, so the first packet falls at the start of the interval.
      EXPECT_FALSE(fresh->sensor->DecodeSensorData(shortPacket));
      engine.RunFrames(1, 1.0 / 64);
    }
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
      if (line.text.find("orvel02 sensor packet refused: 12 bytes, expected 20") == 0)
        lines.push_back(line.text);
    ASSERT_EQ(static_cast<std::size_t>(c.lines), lines.size());
    EXPECT_TRUE(lines.back().ends_with(c.lastLineEnd)) << lines.back();
  }
}

}  // namespace
}  // namespace OrvelConnect
