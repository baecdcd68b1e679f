#pragma once
// Turns a session file's samples into the trace a clinician reads: the joint angle over time
// (or the linear sensor's value), the range reached, and the repetitions found in the trace.
//
// Joint angle: the relative orientation of each sample is compared with the relative
// orientation of the first sample. The joint's axis is the main axis of those rotations (the
// dominant eigenvector of the sum of their rotation vectors' outer products), and the angle is
// the rotation about that axis (the twist part of a swing-twist split), unwrapped over time.
// The axis's sign is chosen so that the posture the session began in lies at the low end of the
// trace; the trace is then shifted so that its lowest angle is 0°. So 0° is the end of the
// movement nearest the starting posture and the angle grows toward the other end.
//
// Repetitions: a repetition is a rise from below 30 % of the trace's range to above 70 % of it;
// the trace must fall below 30 % again before the next one counts, and a trace that begins high
// counts nothing until it has been low. Each repetition is marked at its highest point. A linear
// sensor uses the game's own thresholds instead: below 32 is the start, above 223 the end.
// Pure; any thread.

#include <vector>

#include "report/SessionFile.h"

namespace report {

inline constexpr double REPETITION_LOW_FRACTION = 0.3;
inline constexpr double REPETITION_HIGH_FRACTION = 0.7;
// A trace that spans less than this shows no repetitions: the joint did not really move.
inline constexpr double MIN_MOVEMENT_DEGREES = 5.0;
inline constexpr double LINEAR_START_BELOW = 0.125 * 255.0;
inline constexpr double LINEAR_END_ABOVE = 0.875 * 255.0;

enum class TraceKind { NONE = 0, JOINT_ANGLE = 1, LINEAR = 2 };

struct Repetition {
  int startIndex = 0;  // the lowest sample before the rise
  int peakIndex = 0;   // the highest sample of the repetition
  double peakValue = 0.0;
};

struct SessionAnalysis {
  TraceKind kind = TraceKind::NONE;
  std::vector<double> times;   // seconds of play
  std::vector<double> values;  // degrees (joint angle) or 0 … 255 (linear)
  double minValue = 0.0;
  double maxValue = 0.0;
  double rangeReached = 0.0;         // maxValue − minValue
  double axis[3] = {0.0, 0.0, 0.0};  // the joint's axis in the first sensor's frame
  std::vector<Repetition> repetitions;
};

SessionAnalysis AnalyseSession(const SessionFile& file);

// The repetition finder on its own: a repetition is a rise from below `low` to above `high`.
std::vector<Repetition> FindRepetitions(const std::vector<double>& values, double low, double high);

}  // namespace report
