#pragma once
// Reads a session data file as the app uploads it: a line of position data, the session's
// record as JSON, the prescription's record as JSON, then one data line per sample (time and a
// linear value, or time, the first sensor's and the relative orientation, and two calibration
// levels). Reading is tolerant: a line that does not parse is reported with its file and line
// and skipped; whatever else the file holds is kept. Pure; any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/Issues.h"
#include "report/Quaternion.h"

namespace report {

inline constexpr int LINEAR_SENSOR_TYPE = 8;
inline constexpr std::uintmax_t MAX_SESSION_FILE_BYTES = 64u * 1024u * 1024u;

// The fields of the session's record that a plot shows.
struct SessionInfo {
  int64_t timeStamp = 0;  // local wall-clock seconds since 1970 at the start of play
  int playedTime = 0;     // whole seconds
  int playedReps = 0;     // repetitions the game counted
  std::string difficulty;
  int level = 0;
  std::string game;
  int gameScore = 0;
  int sensorType = 0;
  double rom = 0.0;  // range of motion between the set start and end, degrees
  int forgiveness = 0;
  int calibrationStatus = 0;
  bool gameCompleted = false;
  std::string client;
  std::string prescriptionID;
};

struct QuaternionSample {
  double time = 0.0;
  Quaternion device1;   // the first sensor's orientation
  Quaternion relative;  // the second sensor's orientation seen from the first (smoothed)
  int calibration1 = 0;
  int calibration2 = 0;
};

struct LinearSample {
  double time = 0.0;
  int value = 0;  // 0 … 255
};

struct SessionFile {
  std::string source;
  bool hasHeader = false;  // the session's record was found and parsed
  std::string positionData;
  nlohmann::json session = nlohmann::json::object();       // the session's record as written
  nlohmann::json prescription = nlohmann::json::object();  // the prescription after the session
  SessionInfo info;
  std::vector<QuaternionSample> quaternionSamples;
  std::vector<LinearSample> linearSamples;
  Issues issues;

  bool IsLinear() const;
  bool HasSamples() const { return !quaternionSamples.empty() || !linearSamples.empty(); }
};

// `source` names the text in issues (a file name or a storage object).
SessionFile ParseSessionFile(std::string_view text, const std::string& source);

// Reads and parses a file; a missing, unreadable or oversized file gives a SessionFile without
// header or samples and one issue that says why.
SessionFile ReadSessionFile(const std::filesystem::path& path);

// Reads the record fields a plot needs; fields of the wrong type are reported and left at their
// defaults.
SessionInfo ReadSessionInfo(const nlohmann::json& session, const std::string& source, Issues& issues);

}  // namespace report
