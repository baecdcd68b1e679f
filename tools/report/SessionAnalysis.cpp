/*
 * Reduces a session's samples to one trace of values over time, then measures its range and counts
 * repetitions. AnalyseSession copies linear samples as they are, while AnalyseJointAngle turns
 * orientations into an angle about the axis the movement mainly followed, with the lowest point at
 * zero. FindRepetitions then runs on the finished trace, with fixed limits for linear values and
 * limits scaled to the range for angles. A session without samples returns the default analysis.
 */
#include "report/SessionAnalysis.h"

#include <algorithm>
#include <cmath>

namespace report {
namespace {

using Matrix3 = double[3][3];

// Dominant eigenvector of a symmetric positive semi-definite 3×3 matrix by power iteration,
// started from the column with the largest diagonal entry. Answers false for a zero matrix.
bool DominantEigenvector(const Matrix3& m, double out[3]) {
  int start = 0;
  for (int i = 1; i < 3; ++i) {
    if (m[i][i] > m[start][start]) start = i;
  }
  // In such a matrix a zero diagonal entry means a zero column, so if the largest is zero there is
  // no direction to find.
  if (m[start][start] <= 0.0) return false;
  double v[3] = {m[0][start], m[1][start], m[2][start]};
  // The cap bounds the work when two directions are nearly equally strong and convergence is slow;
  // the last estimate is then used.
  for (int iteration = 0; iteration < 200; ++iteration) {
    double next[3];
    for (int r = 0; r < 3; ++r) next[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    double norm = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
    if (norm <= 0.0) return false;
    double change = 0.0;
    for (int r = 0; r < 3; ++r) {
      next[r] /= norm;
      change += std::fabs(next[r] - v[r]);
      v[r] = next[r];
    }
    if (change < 1e-12) break;
  }
  for (int r = 0; r < 3; ++r) out[r] = v[r];
  return true;
}

// Needs at least one sample, as the first serves as reference; AnalyseSession checks this.
void AnalyseJointAngle(const SessionFile& file, SessionAnalysis& analysis) {
  const auto& samples = file.quaternionSamples;
  Quaternion reference = samples.front().relative;
  std::vector<Quaternion> offsets;
  offsets.reserve(samples.size());
  Matrix3 scatter = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (const auto& sample : samples) {
    Quaternion d = Multiply(Inverse(reference), sample.relative);
    // q and -q are the same rotation. Keeping w positive picks the shorter turn; otherwise a 10
    // degree movement could read as 350 degrees the other way.
    if (d.w < 0.0) d = {-d.x, -d.y, -d.z, -d.w};
    offsets.push_back(d);
    double s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (s <= 1e-12) continue;
    double angle = 2.0 * std::atan2(s, d.w);
    // The rotation as axis times angle. Its products add up the same for v and -v, so moving out
    // and back strengthens the axis instead of cancelling, and large movements weigh more.
    double v[3] = {d.x / s * angle, d.y / s * angle, d.z / s * angle};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) scatter[r][c] += v[r] * v[c];
    }
  }
  analysis.times.reserve(samples.size());
  analysis.values.reserve(samples.size());
  for (const auto& sample : samples) analysis.times.push_back(sample.time);

  double axis[3] = {0.0, 0.0, 0.0};
  if (!DominantEigenvector(scatter, axis)) {
    // Without movement the trace is flat, but still has one value for each time.
    analysis.values.assign(samples.size(), 0.0);
    return;
  }
  double previous = 0.0;
  double unwrapOffset = 0.0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const Quaternion& d = offsets[i];
    double along = d.x * axis[0] + d.y * axis[1] + d.z * axis[2];
    // Takes only the part of the turn about the main axis, leaving out sideways tilt.
    double twist = 2.0 * std::atan2(along, d.w) * 180.0 / M_PI;
    // Keeps the trace continuous past half a turn: after 170, a reading of -175 is a step of -345,
    // so 360 is added and the value becomes 185.
    if (i > 0) {
      double step = twist + unwrapOffset - previous;
      if (step > 180.0) unwrapOffset -= 360.0;
      if (step < -180.0) unwrapOffset += 360.0;
    }
    previous = twist + unwrapOffset;
    analysis.values.push_back(previous);
  }
  auto [lowest, highest] = std::minmax_element(analysis.values.begin(), analysis.values.end());
  double first = analysis.values.front();
  double low = *lowest;
  double high = *highest;
  // The axis found may point either way, so the larger excursion from the first sample is made the
  // upward one. A trace from -80 to 10 that starts at 0 is flipped to -10 to 80, then shifted to 0
  // to 90.
  if (first - low > high - first) {
    for (double& value : analysis.values) value = -value;
    for (double& component : axis) component = -component;
    std::swap(low, high);
    low = -low;
    high = -high;
  }
  for (double& value : analysis.values) value -= low;
  for (int i = 0; i < 3; ++i) analysis.axis[i] = axis[i];
}

}  // namespace

// Two limits keep wobble around one of them from counting twice. With 20 and 80, the values 10,
// 50, 90, 85, 95, 10 give one repetition, starting at index 0 with its peak of 95 at index 4. A
// trace that starts high counts nothing until it has been low.
std::vector<Repetition> FindRepetitions(const std::vector<double>& values, double low, double high) {
  std::vector<Repetition> repetitions;
  bool armed = false;   // the trace has been low since the last repetition
  bool inPeak = false;  // a counted repetition has not fallen low again yet
  int lowestIndex = 0;
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    double value = values[i];
    if (value < low) {
      // The first low sample after a repetition restarts the search; later ones replace it only
      // when strictly lower.
      if (!armed || value < values[lowestIndex]) lowestIndex = i;
      armed = true;
      inPeak = false;
      continue;
    }
    if (inPeak) {
      Repetition& current = repetitions.back();
      if (value > current.peakValue) {
        current.peakValue = value;
        current.peakIndex = i;
      }
      continue;
    }
    if (armed && value > high) {
      repetitions.push_back({lowestIndex, i, value});
      armed = false;
      inPeak = true;
    }
  }
  return repetitions;
}

SessionAnalysis AnalyseSession(const SessionFile& file) {
  SessionAnalysis analysis;
  if (file.IsLinear()) {
    if (file.linearSamples.empty()) return analysis;
    analysis.kind = TraceKind::LINEAR;
    for (const auto& sample : file.linearSamples) {
      analysis.times.push_back(sample.time);
      analysis.values.push_back(sample.value);
    }
  } else {
    if (file.quaternionSamples.empty()) return analysis;
    analysis.kind = TraceKind::JOINT_ANGLE;
    AnalyseJointAngle(file, analysis);
  }
  auto [lowest, highest] = std::minmax_element(analysis.values.begin(), analysis.values.end());
  analysis.minValue = *lowest;
  analysis.maxValue = *highest;
  analysis.rangeReached = analysis.maxValue - analysis.minValue;
  if (analysis.kind == TraceKind::LINEAR) {
    analysis.repetitions = FindRepetitions(analysis.values, LINEAR_START_BELOW, LINEAR_END_ABOVE);
  } else if (analysis.rangeReached >= MIN_MOVEMENT_DEGREES) {
    double low = analysis.minValue + REPETITION_LOW_FRACTION * analysis.rangeReached;
    double high = analysis.minValue + REPETITION_HIGH_FRACTION * analysis.rangeReached;
    analysis.repetitions = FindRepetitions(analysis.values, low, high);
  }
  return analysis;
}

}  // namespace report
