/*
 * Collects a round's sampled lines and turns them, with the record and prescription, into the text
 * of the data file. Each line carries its own leading newline, so GetDataString can append them
 * without separators.
 */
#include "data/PlaySession.h"

#include <utility>

#include "data/Prescription.h"
#include "data/RecordJson.h"
#include "engine/Log.h"

namespace OrvelConnect {

void PlaySession::AddDataValues(float timeValue, int linearValue) {
  sampledData.push_back("\n" + FloatText(timeValue) + ", " + std::to_string(linearValue));
}

// The parameters take w last, while the line puts w first for both quaternions; callers and
// readers of the file must each keep to their own order.
void PlaySession::AddDataValues(float timeValue, float q1x, float q1y, float q1z, float q1w, float rx,
                                float ry, float rz, float rw, int device1Calibration,
                                int device2Calibration) {
  std::string line = "\n" + FloatText(timeValue);
  for (float value : {q1w, q1x, q1y, q1z, rw, rx, ry, rz}) {
    line += ", ";
    line += FloatText(value);
  }
  line += ", " + std::to_string(device1Calibration) + ", " + std::to_string(device2Calibration);
  sampledData.push_back(std::move(line));
}

// The positions text stays, and nothing here sets validSession back to true, so lines added
// afterwards don't make the session valid again.
void PlaySession::DiscardData() {
  sampledData.clear();
  validSession = false;
}

std::string PlaySession::GetDataString(const Prescription& prsc) const {
  std::string text = positionData;
  text += "\n";
  text += RecordText();
  text += "\n";
  text += RecordToJsonText(prsc);
  size_t size = text.size();
  for (const std::string& line : sampledData) size += line.size();
  text.reserve(size);
  for (const std::string& line : sampledData) text += line;
  return text;
}

void PlaySession::SetPositionsData(std::string text) { positionData = std::move(text); }

std::string PlaySession::RecordText() const {
  if (!interrupted) return RecordToJsonText(*this);
  // VisitFields leaves the flag out, so it is added to the built object. The dump is compact, and
  // invalid UTF-8 is replaced instead of throwing.
  Json record = RecordToJson(*this);
  record["interrupted"] = true;
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::map<std::string, nlohmann::json> PlaySession::GetUpdateData(const std::string& sessionID) const {
  engine::Log::Info("Getting prescription updates for the new session");
  return {
      {"prescriptions/" + client + "/" + prescriptionID + "/sessions/" + sessionID, nlohmann::json(true)}};
}

}  // namespace OrvelConnect
