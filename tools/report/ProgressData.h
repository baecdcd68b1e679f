#pragma once
// Gathers what a progress report shows from a source: the client's name, the prescription's
// node with its daily maps and high scores, and the prescription's play sessions with their
// data files. Whatever cannot be read is listed as an issue and left out; only a missing
// prescription stops the report. Called from the tool's one thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/Issues.h"
#include "report/ReportSource.h"
#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"

namespace report {

struct ReportSession {
  std::string id;         // the session's key in the database
  nlohmann::json record;  // its record as stored
  SessionFile file;       // the data file, with the record's fields as its info
  SessionAnalysis analysis;
  std::string noDataReason;  // why there is no trace, when the file could not be had
};

struct ReportInput {
  std::string clientUid;
  std::string prescriptionKey;
  std::string clientName;
  nlohmann::json prescription;          // the prescription's node, daily maps and high scores included
  std::vector<ReportSession> sessions;  // oldest first
  std::map<std::string, std::string> gameNames;  // game id -> the game's name, where known
  Issues issues;
};

struct LoadOptions {
  std::optional<int64_t> sinceSeconds;                      // leave out sessions that began before this
  std::function<void(size_t done, size_t total)> progress;  // called around each download
  std::optional<std::filesystem::path> saveTo;              // also write what was read as an exported folder
};

// The client's first and last name from their account record (or, for older clients, their
// personal record); "" when neither has one, with the reads that failed listed in `issues`.
std::string ReadClientName(ReportSource& source, const std::string& clientUid, Issues& issues);

// Answers nothing, with the reason in `error`, when the prescription itself cannot be had.
std::optional<ReportInput> LoadReportInput(ReportSource& source, const std::string& clientUid,
                                           const std::string& prescriptionKey, const LoadOptions& options,
                                           std::string& error);

}  // namespace report
