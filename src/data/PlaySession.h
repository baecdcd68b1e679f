#pragma once
// One play session: its record (sessions/...) and the sampled data lines that go into the
// session data file in storage. Plain data; filled on the main loop by the session recorder.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace OrvelConnect {

class Prescription;

class PlaySession {
 public:
  int64_t timeStamp = 0;  // Unix seconds at the start of play
  std::string prescriptionID;
  int32_t playedTime = 0;  // whole seconds
  int32_t playedReps = 0;
  std::string difficulty;
  int32_t level = 0;
  std::string game;
  int32_t gameScore = 0;
  std::string IPAddress;
  std::string deviceMACAddresses;
  int32_t firmwareVersion = 0;
  int32_t sensorType = 0;
  std::string rawDataURL;
  bool gameCompleted = false;
  std::string client;
  bool validSession = true;  // the data file is uploaded only while this holds
  float ROM = 0.0f;
  int32_t forgiveness = 0;
  int32_t calibrationStatus = 0;
  // Not in the record: the round's unique key, made when it starts; the names of its data file
  // and session record and its count on the server come from it, so that sending the round
  // again never counts it twice.
  std::string roundKey;
  // The round was cut short (a kill, a crash) and is sent from its journal; written into the
  // record as "interrupted": true only then, so readers that do not know it are unaffected.
  bool interrupted = false;

  template <class S, class V>
  static void VisitFields(S& self, V& visit) {
    visit("timeStamp", self.timeStamp);
    visit("prescriptionID", self.prescriptionID);
    visit("playedTime", self.playedTime);
    visit("playedReps", self.playedReps);
    visit("difficulty", self.difficulty);
    visit("level", self.level);
    visit("game", self.game);
    visit("gameScore", self.gameScore);
    visit("IPAddress", self.IPAddress);
    visit("deviceMACAddresses", self.deviceMACAddresses);
    visit("firmwareVersion", self.firmwareVersion);
    visit("sensorType", self.sensorType);
    visit("rawDataURL", self.rawDataURL);
    visit("gameCompleted", self.gameCompleted);
    visit("client", self.client);
    visit("validSession", self.validSession);
    visit("ROM", self.ROM);
    visit("forgiveness", self.forgiveness);
    visit("calibrationStatus", self.calibrationStatus);
  }

  // A linear-sensor line: "\n<time>, <value>".
  void AddDataValues(float timeValue, int linearValue);
  // A quaternion line: time, q1 (w first), the relative quaternion r (w first), the two
  // calibration values.
  void AddDataValues(float timeValue, float q1x, float q1y, float q1z, float q1w, float rx, float ry,
                     float rz, float rw, int device1Calibration, int device2Calibration);
  // Drops the data lines taken so far and keeps the file from being uploaded.
  void DiscardData();

  // The session data file: the positions text, "\n", this session's JSON, "\n", the
  // prescription's JSON, then every data line (each begins with its own "\n").
  std::string GetDataString(const Prescription& prsc) const;
  void SetPositionsData(std::string text);
  // A data line as AddDataValues made it (with its leading "\n"), e.g. read back from a journal.
  void AddDataLine(std::string line) { sampledData.push_back(std::move(line)); }
  // The session's record as JSON text, with "interrupted" when it is set.
  std::string RecordText() const;

  // prescriptions/<client>/<prescriptionID>/sessions/<sessionID> -> true, for the player who
  // played (`client`).
  std::map<std::string, nlohmann::json> GetUpdateData(const std::string& sessionID) const;

  const std::vector<std::string>& SampledData() const { return sampledData; }
  const std::string& PositionData() const { return positionData; }

 private:
  std::vector<std::string> sampledData;
  std::string positionData;
};

}  // namespace OrvelConnect
