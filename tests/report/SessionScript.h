#pragma once
// Writes session data files for tests from a scripted movement: a hinge joint that starts at
// rest, makes a known number of repetitions of a known range, and rests again. The two sensors
// sit on the segments with arbitrary mounting rotations while the whole limb turns slowly, and
// the relative orientation is smoothed and sampled the way the app does (halfway Lerp every
// 30 ms tick, one data line every 0.1 s).

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "report/Quaternion.h"

namespace reporttest {

using report::Quaternion;

struct MovementScript {
  int repetitions = 10;
  double rangeDegrees = 90.0;
  double periodSeconds = 3.0;
  double axis[3] = {1.0, 0.0, 0.0};  // the hinge axis in the first segment's frame
  Quaternion mounting1;              // first sensor on its segment
  Quaternion mounting2;              // second sensor on its segment
  double startDegrees = 10.0;        // hinge angle at the start position
  bool startAtEnd = false;           // the client begins the round at the end position
  double noiseDegrees = 0.3;         // random tilt of each sensor reading
  double restSeconds = 1.5;          // still at the start before and after the repetitions
  int calibration = 3;               // each sensor's level; the session's status is the sum
};

inline std::string Number(double value) {
  if (value == 0.0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

inline Quaternion Lerp(const Quaternion& a, Quaternion b, double t) {
  if (report::Dot(a, b) < 0.0) b = {-b.x, -b.y, -b.z, -b.w};
  return report::Normalised(
      {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)});
}

inline Quaternion AxisRotation(const double axis[3], double degrees) {
  double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  return report::FromAxisAngle(axis[0] / n, axis[1] / n, axis[2] / n, degrees);
}

inline double HingeAngle(const MovementScript& script, double t) {
  double moving = t - script.restSeconds;
  double total = script.repetitions * script.periodSeconds;
  double phase = 0.0;  // 0 at the start position, 1 at the end
  if (moving > 0.0 && moving < total) {
    phase = (1.0 - std::cos(2.0 * M_PI * moving / script.periodSeconds)) / 2.0;
  }
  if (script.startAtEnd) phase = 1.0 - phase;
  return script.startDegrees + script.rangeDegrees * phase;
}

inline double ScriptDuration(const MovementScript& script) {
  return 2.0 * script.restSeconds + script.repetitions * script.periodSeconds;
}

inline std::string SessionRecordJson(int sensorType, int calibrationStatus, double rom, int reps) {
  return "{\"timeStamp\":1766412300,\"prescriptionID\":\"-Prsc0001\",\"playedTime\":42,\"playedReps\":" +
         std::to_string(reps) +
         ",\"difficulty\":\"medium\",\"level\":1,\"game\":\"com-orvelrehab-hoopshot\",\"gameScore\":340,"
         "\"IPAddress\":\"\",\"deviceMACAddresses\":\"ORVEL-A1 | "
         "ORVEL-B2\",\"firmwareVersion\":12,\"sensorType\":" +
         std::to_string(sensorType) +
         ",\"rawDataURL\":\"\",\"gameCompleted\":true,\"client\":\"client-1\","
         "\"validSession\":true,\"ROM\":" +
         Number(rom) + ",\"forgiveness\":0,\"calibrationStatus\":" + std::to_string(calibrationStatus) + "}";
}

inline std::string PrescriptionRecordJson() {
  return "{\"client\":\"client-1\",\"dailyGoal\":5,\"repsGoal\":30,\"forgiveness\":0,\"clinician\":\"clin-"
         "1\","
         "\"exerciseID\":\"3\",\"workoutID\":\"\",\"expiration\":0,\"personalGoal\":\"Bend the knee\","
         "\"comment\":\"\",\"timeStamp\":1766000000,\"totalPlayedTime\":42,\"totalReps\":10,"
         "\"totalSessions\":1,"
         "\"joint\":\"Knee\",\"movement\":\"knee-flexion\",\"side\":\"Left\"}";
}

struct ScriptSample {
  double time = 0.0;
  Quaternion device1;
  Quaternion relative;  // smoothed as the app smooths it
};

// The samples the app would record for the script.
inline std::vector<ScriptSample> ScriptSamples(const MovementScript& script, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, script.noiseDegrees);
  auto Jitter = [&](const Quaternion& q) {
    if (script.noiseDegrees <= 0.0) return q;
    double axis[3] = {noise(random), noise(random), noise(random)};
    double size = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (size <= 0.0) return q;
    return report::Multiply(q, AxisRotation(axis, noise(random)));
  };
  std::vector<ScriptSample> samples;
  double duration = ScriptDuration(script);
  Quaternion smoothed;
  double nextSample = 0.0;
  for (double t = 0.0; t <= duration + 1e-9; t += 0.03) {
    double turn[3] = {0.0, 0.0, 1.0};
    Quaternion limb = AxisRotation(turn, 20.0 * std::sin(t / 4.0));  // the whole limb turns slowly
    Quaternion segment2 = report::Multiply(limb, AxisRotation(script.axis, HingeAngle(script, t)));
    Quaternion q1 = Jitter(report::Multiply(limb, script.mounting1));
    Quaternion q2 = Jitter(report::Multiply(segment2, script.mounting2));
    Quaternion relative = report::Multiply(report::Inverse(q1), q2);
    smoothed = t == 0.0 ? relative : Lerp(smoothed, relative, 0.5);
    if (t + 1e-9 >= nextSample) {
      samples.push_back({t, q1, smoothed});
      nextSample += 0.1;
    }
  }
  return samples;
}

// A quaternion-sensor session file for the script.
inline std::string QuaternionSessionText(const MovementScript& script, unsigned seed = 7) {
  std::string text = "\n" +
                     SessionRecordJson(1, 2 * script.calibration, script.rangeDegrees, script.repetitions) +
                     "\n" + PrescriptionRecordJson();
  for (const auto& sample : ScriptSamples(script, seed)) {
    const Quaternion& q1 = sample.device1;
    const Quaternion& r = sample.relative;
    text += "\n" + Number(sample.time) + ", " + Number(q1.w) + ", " + Number(q1.x) + ", " + Number(q1.y) +
            ", " + Number(q1.z) + ", " + Number(r.w) + ", " + Number(r.x) + ", " + Number(r.y) + ", " +
            Number(r.z) + ", " + std::to_string(script.calibration) + ", " +
            std::to_string(script.calibration);
  }
  return text;
}

// A linear-sensor session: the value swings between `low` and `high` `repetitions` times.
inline std::string LinearSessionText(int repetitions, int low, int high, double periodSeconds = 2.0) {
  std::string text = "\n" + SessionRecordJson(8, 0, 0.0, repetitions) + "\n" + PrescriptionRecordJson();
  double rest = 1.0;
  double duration = 2.0 * rest + repetitions * periodSeconds;
  for (double t = 0.0; t <= duration + 1e-9; t += 0.1) {
    double moving = t - rest;
    double phase = moving > 0.0 && moving < repetitions * periodSeconds
                       ? (1.0 - std::cos(2.0 * M_PI * moving / periodSeconds)) / 2.0
                       : 0.0;
    int value = static_cast<int>(std::lround(low + (high - low) * phase));
    text += "\n" + Number(t) + ", " + std::to_string(value);
  }
  return text;
}

}  // namespace reporttest
