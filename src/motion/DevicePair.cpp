/*
 * Turns the readings of one player's sensors into a position between two set poses. On each tick
 * UpdateValues first settles which devices are still connected, then refreshes the smoothed
 * relative orientation qRawDiff, and last either searches for the start and end or maps qRawDiff
 * to a position, callbacks and repetitions. Setting a pose by hand and the automatic search both
 * write qStart and qEnd and finish in UpdateReadyStatus, which builds the node table that the
 * mapping compares against. A linear unit skips the quaternion work and supplies its position
 * directly.
 */
#include "motion/DevicePair.h"

#include <algorithm>

#include "engine/Time.h"
#include "motion/DeviceManager.h"

namespace OrvelConnect {

DevicePair::DevicePair(DeviceManager* manager, std::string playerName)
    : manager_(manager), playerName_(std::move(playerName)) {
  adjustQs.fill(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
  adjustExtermumQs.fill(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
  ResetValues();
  forgiveness(0);
}

// Devices are shared and may outlive the pair, so their back pointer is cleared, but only where it
// still names this pair and not one they joined since.
DevicePair::~DevicePair() {
  if (device1_ && device1_->Pair == this) device1_->SetPair(nullptr);
  if (device2_ && device2_->Pair == this) device2_->SetPair(nullptr);
}

void DevicePair::forgiveness(int value) {
  _forgiveness = std::clamp(value, 0, 100);
  // Integer arithmetic: 0 gives 36°, 100 gives (50 * 90 + 3600) / 100 = 81°. Halving first makes
  // an odd value act like the even one below it, so 50 and 51 both give 58°.
  forgivenessDeg = ((_forgiveness / 2) * 90 + 3600) / 100;
}

// Also restarts the smoothing, since qRawDiff returns to identity. The repetition count, the fired
// flags, the node table and a running search are left alone.
void DevicePair::ResetValues() {
  qRaw1 = qRaw2 = qRawDiff = qRawDiffOld = IDENTITY_QUATERNION;
  qStart = qEnd = qPos = qPosOld = IDENTITY_QUATERNION;
  romAngle = 0.0f;
  LinearPosition = 0.0f;
  IntegerPosition = 0;
  isStartSet = isEndSet = false;
}

void DevicePair::ResetStartEndPositions() {
  readyStatus_ = DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET;
  ResetValues();
}

void DevicePair::AddDeviceToPair(const std::shared_ptr<Device>& device) {
  if (!device) return;
  // Removing first keeps a device that is added twice from filling both slots or being counted
  // twice.
  RemoveDeviceFromPair(*device);
  if (!device1_)
    device1_ = device;
  else if (!device2_)
    device2_ = device;
  else
    return;
  device->SetPair(this);
  // A single dual or linear unit already counts as two; the count never goes past two.
  connectionStatus_ =
      static_cast<DEVICE_PAIR_CONNECTION_STATUS>(std::min(2, static_cast<int>(connectionStatus_) + 1));
}

void DevicePair::RemoveDeviceFromPair(const Device& device) {
  auto decrease = [this] {
    connectionStatus_ =
        static_cast<DEVICE_PAIR_CONNECTION_STATUS>(std::max(0, static_cast<int>(connectionStatus_) - 1));
  };
  if (device1_ && device1_->Match(device)) {
    device1_->SetPair(nullptr);
    device1_.reset();
    decrease();
    if (device2_) {
      // Moving the second device up leaves the count as it was.
      std::shared_ptr<Device> moved = device2_;
      // Removing and adding again moves the count from 1 to 0 and back to 1, and leaves the device
      // in slot one with its pair set again.
      RemoveDeviceFromPair(*moved);
      AddDeviceToPair(moved);
    }
  } else if (device2_ && device2_->Match(device)) {
    device2_->SetPair(nullptr);
    device2_.reset();
    decrease();
  }
}

void DevicePair::DisconnectDevices() {
  // Local copies are needed because removing the first device moves the second into slot one,
  // which changes both members midway.
  std::shared_ptr<Device> first = device1_;
  std::shared_ptr<Device> second = device2_;
  if (manager_) {
    if (first) manager_->DisconnectDevice(*first);
    if (second) manager_->DisconnectDevice(*second);
  } else {
    if (first) RemoveDeviceFromPair(*first);
    if (second) RemoveDeviceFromPair(*second);
  }
}

// Names match by substring. The swap happens only when both parts occur among the two names and
// the first device lacks the first part; otherwise the order stays.
void DevicePair::SetDeviceOrder(const std::string& device1Name, const std::string& device2Name) {
  if (!device1_ || !device2_) return;
  auto occurs = [this](const std::string& part) {
    return device1_->Name().find(part) != std::string::npos ||
           device2_->Name().find(part) != std::string::npos;
  };
  if (occurs(device1Name) && occurs(device2Name) && device1_->Name().find(device1Name) == std::string::npos)
    std::swap(device1_, device2_);
}

void DevicePair::UpdateValues() {
  if (!device1_) {
    connectionStatus_ = device2_ ? DEVICE_PAIR_CONNECTION_STATUS::ONE_CONNECTED_DEVICE
                                 : DEVICE_PAIR_CONNECTION_STATUS::NO_CONNECTED_DEVICES;
  } else if (!device2_) {
    const int type = device1_->SensorType();
    if (type == DUAL_SENSOR_TYPE || type == LINEAR_SENSOR_TYPE) {
      connectionStatus_ = DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES;
      // A linear unit needs no poses, so it ends a search and counts as ready at once.
      if (type == LINEAR_SENSOR_TYPE) {
        isAdjusting_ = false;
        readyStatus_ = DEVICE_PAIR_READY_STATUS::START_N_END_SET;
      }
    } else {
      connectionStatus_ = DEVICE_PAIR_CONNECTION_STATUS::ONE_CONNECTED_DEVICE;
    }
  }

  if (device1_ && device1_->ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTED) {
    // The copy keeps the device alive while its slot is reset. If slot one is emptied, the second
    // device moves up and is not checked until the next tick; the count is then 1, so this pass
    // stops below.
    std::shared_ptr<Device> gone = device1_;
    RemoveDeviceFromPair(*gone);
  }
  if (device2_ && device2_->ConnectionStatus != DEVICE_CONNECTION_STATUS::CONNECTED) {
    std::shared_ptr<Device> gone = device2_;
    RemoveDeviceFromPair(*gone);
  }

  if (connectionStatus_ != DEVICE_PAIR_CONNECTION_STATUS::TWO_CONNECTED_DEVICES || !device1_) {
    // Only the status falls back. The stored poses and their flags remain, so after a reconnect
    // setting one pose can complete the pair again.
    readyStatus_ = DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET;
    return;
  }
  UpdateDeviceData();
  if (isAdjusting_)
    AdjustCalculation();
  else if (readyStatus_ == DEVICE_PAIR_READY_STATUS::START_N_END_SET)
    CalculateMotionValues();
}

// Truncation to whole hundredths accepts squared lengths from 0.98 to just under 1.03.
bool DevicePair::IsUnit(const Quaternion& q) {
  const int n = static_cast<int>(100.0f * (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w));
  return n >= 98 && n <= 102;
}

void DevicePair::UpdateDeviceData() {
  if (device1_->SensorType() == LINEAR_SENSOR_TYPE) {
    LinearPosition = device1_->GetLinearValue();
    return;
  }
  qRaw1 = device1_->GetDeviceQuaternion(0);
  if (device1_->SensorType() == DUAL_SENSOR_TYPE)
    qRaw2 = device1_->GetDeviceQuaternion(1);
  else
    qRaw2 = device2_ ? device2_->GetDeviceQuaternion(0) : IDENTITY_QUATERNION;
  // The inverse used below is a conjugate, which holds only for unit quaternions, so a reading of
  // another length is replaced first.
  if (!IsUnit(qRaw1)) qRaw1 = IDENTITY_QUATERNION;
  if (!IsUnit(qRaw2)) qRaw2 = IDENTITY_QUATERNION;
  qRawDiffOld = qRawDiff;
  // Each tick covers half the remaining angle: after a 40° jump the value lags by 20°, then 10°,
  // then 5°. Poses set by hand without an argument take this smoothed value.
  qRawDiff = Lerp(qRawDiffOld, MultiplyInverse(qRaw1, qRaw2), 0.5f);
}

void DevicePair::SetStartPosition() {
  SetStartPosition(qRawDiff);
  LinearPosition = -1.0f;
}

void DevicePair::SetStartPosition(const Quaternion& position) {
  qStart = position;
  isStartSet = true;
  UpdateReadyStatus();
}

void DevicePair::SetEndPosition() {
  SetEndPosition(qRawDiff);
  LinearPosition = 1.0f;
}

void DevicePair::SetEndPosition(const Quaternion& position) {
  qEnd = position;
  isEndSet = true;
  UpdateReadyStatus();
}

void DevicePair::UpdateReadyStatus() {
  if (device1_ && device1_->SensorType() == LINEAR_SENSOR_TYPE) {
    readyStatus_ = DEVICE_PAIR_READY_STATUS::START_N_END_SET;
    return;
  }
  if (isStartSet && isEndSet) {
    // The range must be known before stepAngle: 90° over 20 steps gives 4.5°.
    romAngle = Angle(MultiplyInverse(qStart, qEnd), IDENTITY_QUATERNION);
    readyStatus_ = DEVICE_PAIR_READY_STATUS::START_N_END_SET;
    stepAngle = romAngle / static_cast<float>(stepN);
    CalculateNodeQs();
    lastSetTime = engine::Time::realtimeSinceStartup();
  } else if (isStartSet) {
    readyStatus_ = DEVICE_PAIR_READY_STATUS::START_SET;
  } else {
    readyStatus_ = DEVICE_PAIR_READY_STATUS::NO_POSITIONS_SET;
  }
}

void DevicePair::CalculateNodeQs() {
  // 20 steps need 21 nodes, with node 0 at the start and node 20 at the end.
  nodeQs.assign(static_cast<std::size_t>(stepN) + 1, IDENTITY_QUATERNION);
  const float step = 1.0f / static_cast<float>(stepN);
  for (int i = 0; i <= stepN; ++i)
    nodeQs[static_cast<std::size_t>(i)] = Lerp(qStart, qEnd, step * static_cast<float>(i));
}

void DevicePair::SwapPositions() {
  if (readyStatus_ != DEVICE_PAIR_READY_STATUS::START_N_END_SET) return;
  // Reversing the table matches the swapped poses without a rebuild; the range is the same in both
  // directions.
  std::reverse(nodeQs.begin(), nodeQs.end());
  std::swap(qStart, qEnd);
}

void DevicePair::CalculateMotionValues() {
  float p = LinearPosition;
  if (device1_->SensorType() == LINEAR_SENSOR_TYPE) {
    p = device1_->GetLinearValue();
    LinearPosition = p;
  } else if (!nodeQs.empty()) {
    a_min = 180.0f;
    i_min = 0.0f;
    const int last = static_cast<int>(nodeQs.size()) - 1;
    for (int i = 0; i <= last; ++i) {
      a = Angle(qRawDiff, nodeQs[static_cast<std::size_t>(i)]);
      // The strict comparison lets the node nearer the start win a tie.
      if (a < a_min) {
        a_min = a;
        i_min = static_cast<float>(i);
      }
    }
    // Outside the tolerance the previous position is held. Inside it, node 15 of 20 gives 15 * 2 /
    // 20 - 1 = 0.5.
    if (a_min < static_cast<float>(forgivenessDeg)) {
      p = i_min * 2.0f / static_cast<float>(last) - 1.0f;
      LinearPosition = p;
    }
  }

  // With 20 steps, nodes 0 to 2 give -1, nodes 18 to 20 give 1 and those between give 0.
  IntegerPosition = p < -0.75f ? -1 : (p > 0.75f ? 1 : 0);

  // Each end fires once and is rearmed only by reaching the other, so jitter around a threshold
  // cannot repeat a callback or a count. Callbacks run before the flags and the count change, so
  // the end callback still sees the old repetitionNumber.
  if (p < -0.75f && !startCallbackFired) {
    if (StartJustReachedCallback) StartJustReachedCallback();
    repetitionCounted = false;
    startCallbackFired = true;
    endCallbackFired = false;
  }
  if (p > 0.75f && !endCallbackFired) {
    if (EndJustReachedCallback) EndJustReachedCallback();
    startCallbackFired = false;
    endCallbackFired = true;
    if (!repetitionCounted) {
      repetitionCounted = true;
      ++repetitionNumber;
    }
  }
}

void DevicePair::resetRepetitionCount() {
  repetitionNumber = 0;
  // startCallbackFired stays true from reaching the start until the end is reached, so it tells
  // whether a cycle is under way.
  repetitionCounted = !startCallbackFired;
}

std::string DevicePair::GetDeviceNames() const {
  if (!device1_ || !device2_) return "";
  return device1_->Name() + " | " + device2_->Name();
}

// Unsigned, 0 to 180°; until a start is set it is measured from identity.
float DevicePair::GetPositionAngle() const {
  return Angle(MultiplyInverse(qStart, qRawDiff), IDENTITY_QUATERNION);
}

int DevicePair::GetCalibrationStatus() const {
  if (!device1_) return device2_ ? device2_->CalibrationValue() : 0;
  const int type = device1_->SensorType();
  if (type == DUAL_SENSOR_TYPE || type == LINEAR_SENSOR_TYPE || !device2_)
    return device1_->CalibrationValue();
  // Two separate sensors report the sum of their values, so the scale differs from that of a
  // single unit.
  return device1_->CalibrationValue() + device2_->CalibrationValue();
}

bool DevicePair::OpenQuaternion() const { return manager_ && manager_->openQuaternion; }

Quaternion DevicePair::GetQuaternion1() const { return OpenQuaternion() ? qRaw1 : IDENTITY_QUATERNION; }
Quaternion DevicePair::GetQuaternion2() const { return OpenQuaternion() ? qRaw2 : IDENTITY_QUATERNION; }
Quaternion DevicePair::GetStartQuaternion() const { return OpenQuaternion() ? qStart : IDENTITY_QUATERNION; }
Quaternion DevicePair::GetEndQuaternion() const { return OpenQuaternion() ? qEnd : IDENTITY_QUATERNION; }

void DevicePair::StartAdjusting() {
  // An all-zero quaternion is 180° from anything by Angle, so the first sample always passes the
  // spacing test.
  adjustQs.fill(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
  adjustExtermumQs.fill(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
  adjustIndex = -1;
  adjustProgress_ = 0;
  isAdjusting_ = true;
}

void DevicePair::CancelAdjusting() {
  isAdjusting_ = false;
  adjustProgress_ = 0;
}

void DevicePair::StoreTurningPoint(const Quaternion& point) {
  // Starting at -1 discards the first point, which is still the zero filler. From then on
  // adjustIndex is the number of stored points, up to 12, after which the oldest is dropped.
  if (adjustIndex < ADJUST_EXTREMUM_COUNT) {
    if (adjustIndex >= 0) adjustExtermumQs[static_cast<std::size_t>(adjustIndex)] = point;
    ++adjustIndex;
    return;
  }
  std::move(adjustExtermumQs.begin() + 1, adjustExtermumQs.end(), adjustExtermumQs.begin());
  adjustExtermumQs.back() = point;
}

void DevicePair::AdjustCalculation() {
  if (Angle(adjustQs[2], qRawDiff) <= ADJUST_SAMPLE_SPACING_DEG) return;
  adjustQs[0] = adjustQs[1];
  adjustQs[1] = adjustQs[2];
  adjustQs[2] = qRawDiff;

  adjustTempQ1 = MultiplyInverse(adjustQs[0], adjustQs[1]);
  adjustTempQ2 = MultiplyInverse(adjustQs[1], adjustQs[2]);
  // Steady movement gives two nearly equal steps. A reversal gives opposite ones: 6° forward and
  // 6° back differ by 12°, which passes the 10° threshold and makes the middle sample a turning
  // point.
  if (Angle(adjustTempQ1, adjustTempQ2) <= ADJUST_TURNING_THRESHOLD_DEG) return;

  StoreTurningPoint(adjustQs[1]);
  if (adjustIndex < 2) return;
  adjustProgress_ = 1;

  const auto point = [this](int k) { return adjustExtermumQs[static_cast<std::size_t>(k)]; };
  int I = 0;
  int J = 0;
  float best = 0.0f;
  for (int i = 0; i < adjustIndex; ++i) {
    for (int j = i + 1; j < adjustIndex; ++j) {
      const float angle = Angle(point(i), point(j));
      if (angle > best) {
        best = angle;
        I = i;
        J = j;
      }
    }
  }

  std::array<int, ADJUST_CLUSTER_SIZE> clusterA{};
  std::array<int, ADJUST_CLUSTER_SIZE> clusterB{};
  int countA = 0;
  int countB = 0;
  // Walks from newest to oldest so that each cluster takes the latest points within 20° of its
  // extreme. The extremes themselves are left out, so finishing takes at least six stored points.
  for (int k = adjustIndex - 1; k >= 0; --k) {
    if (k == I || k == J) continue;
    const float aI = Angle(point(k), point(I));
    const float aJ = Angle(point(k), point(J));
    if (aI < ADJUST_CLUSTER_RADIUS_DEG && aI < aJ) {
      if (countA < ADJUST_CLUSTER_SIZE) clusterA[static_cast<std::size_t>(countA++)] = k;
    } else if (countB < ADJUST_CLUSTER_SIZE && aJ < aI && aJ < ADJUST_CLUSTER_RADIUS_DEG) {
      clusterB[static_cast<std::size_t>(countB++)] = k;
    }
  }
  // Recomputed at each turning point, so it can also fall; 5 means both clusters are full.
  adjustProgress_ += countA + countB;

  if (countA == ADJUST_CLUSTER_SIZE && countB == ADJUST_CLUSTER_SIZE) {
    // Both poses are written before the single UpdateReadyStatus call, so the nodes are never
    // built from a new start and an old end.
    qStart = Lerp(point(clusterA[0]), point(clusterA[1]), 0.5f);
    isStartSet = true;
    qEnd = Lerp(point(clusterB[0]), point(clusterB[1]), 0.5f);
    isEndSet = true;
    UpdateReadyStatus();
    isAdjusting_ = false;
  }
}

}  // namespace OrvelConnect
