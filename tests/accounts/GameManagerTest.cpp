#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "AccountStory.h"
#include "data/GameManager.h"
#include "data/PlaySession.h"
#include "data/RecordJson.h"
#include "data/RoundJournal.h"
#include "engine/Log.h"
#include "platform/http/HttpClient.h"

namespace OrvelConnect {
namespace {

using testing::AccountStory;
using testing::CloudSide;
using testing::ScriptedElbow;
using testing::Sensor;

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

TEST(PlaySessionTest, DataLinesWriteShortFloatsWithTheWComponentFirst) {
  struct Case {
    float value;
    const char* text;
  };
  const std::array<Case, 7> cases{{{0.9659258f, "0.9659258"},
                                   {12.34f, "12.34"},
                                   {1.0f, "1"},
                                   {0.0f, "0"},
                                   {-0.5f, "-0.5"},
                                   {1e-07f, "1E-07"},
                                   {0.258819f, "0.258819"}}};
  for (const Case& c : cases) {
    PlaySession session;
    session.AddDataValues(c.value, 200);
    session.AddDataValues(c.value, 0.1f, 0.2f, 0.3f, c.value, 0.0f, -0.5f, 0.0f, 1.0f, 3, 2);
    ASSERT_EQ(2u, session.SampledData().size());
    EXPECT_EQ("\n" + std::string(c.text) + ", 200", session.SampledData()[0]);
    // Each quaternion goes in as x, y, z, w and comes out as w, x, y, z: the second one, passed as
    // 0, -0.5, 0, 1, is written 1, 0, -0.5, 0.
    EXPECT_EQ("\n" + std::string(c.text) + ", " + c.text + ", 0.1, 0.2, 0.3, 1, 0, -0.5, 0, 3, 2",
              session.SampledData()[1]);
  }
  PlaySession example;
  example.AddDataValues(12.34f, 0.0f, 0.258819f, 0.0f, 0.9659258f, 0.0f, 0.0f, 0.0f, 1.0f, 3, 3);
  EXPECT_EQ("\n12.34, 0.9659258, 0, 0.258819, 0, 1, 0, 0, 0, 3, 3", example.SampledData()[0]);

  // The file: positions text, the session's JSON, the prescription's JSON, then the lines.
  Prescription prsc;
  prsc.client = "c-1";
  example.client = "c-1";
  const std::vector<std::string> lines = Split(example.GetDataString(prsc), "\n");
  // The sample brings its own leading line break, so it follows the prescription without an empty
  // part between them.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("", lines[0]);
  EXPECT_EQ(RecordToJsonText(example), lines[1]);
  EXPECT_EQ(RecordToJsonText(prsc), lines[2]);
  EXPECT_EQ("12.34, 0.9659258, 0, 0.258819, 0, 1, 0, 0, 0, 3, 3", lines[3]);
}

// A client's round through the recorder, with the account manager signed in as a clinician who
// treats a newly registered client and has selected the client's default prescription.
float Elbow(double t);

class RoundStory : public AccountStory {
 public:
  void Prepare(std::vector<platform::SimulatedPeripheral> sensors) {
    ASSERT_TRUE(CloudSide::Server().CreateClinician("rhea@clinic.example", "rhea-pass-1"));
    account->SignIn("rhea@clinic.example", "rhea-pass-1");
    ASSERT_TRUE(Until([&] { return account->clientNames.has_value(); }));
    client = Register("finn", "Finn", "Gray");
    ASSERT_EQ(1u, account->prescriptions->size());
    key = account->prescriptions->front().first;
    account->SelectPrescription(key);
    ASSERT_TRUE(account->mPrescription.has_value());

    for (auto& sensor : sensors) sim->AddPeripheral(sensor);
    manager->RestartScan();
    ASSERT_TRUE(AdvanceUntil([&] { return manager->IsConnected(); }, 10.0));
    recorder = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
    engine.RunFrames(1);
  }
  void Play(double seconds) { engine.Advance(seconds); }
  // Moves the sensors along Elbow from now on and sets the start (at rest) and end (held) positions.
  void SetPositionsOnTheElbow();

  std::string client;
  std::string key;
  GameManager* recorder = nullptr;
};

float Elbow(double t) {
  // Rest at the start (0°), hold the end (90°) while it is set, rest again, then two minutes of
  // repetitions of 4 s with a minute of rest in the middle.
  auto reps = [](double from, double t) {
    // The phase makes a full turn in 4 s and (1 - cos) / 2 maps it to 0..1, so the angle is 0° at
    // the start, 90° after 2 s and 0° again after 4 s. Each 60 s block therefore holds 60 / 4 = 15
    // repetitions.
    const double phase = 2.0 * 3.14159265358979 * (t - from) / 4.0;
    return static_cast<float>(90.0 * (1.0 - std::cos(phase)) / 2.0);
  };
  if (t < 3.0) return 0.0f;
  if (t < 6.0) return 90.0f;
  if (t < 8.0) return 0.0f;
  if (t < 68.0) return reps(8.0, t);
  if (t < 128.0) return 0.0f;
  if (t < 188.0) return reps(128.0, t);
  return 0.0f;
}

void RoundStory::SetPositionsOnTheElbow() {
  const double t0 = engine.clock().NowSeconds();
  sim->SetMovement(std::make_shared<ScriptedElbow>([t0](double seconds) { return Elbow(seconds - t0); }));
  Play(2.5);
  manager->SetStartPosition(0);
  Play(3.0);
  manager->SetEndPosition(0);
  Play(2.5);
}

TEST(GameManagerTest, ARoundIsTimedSampledAndHandedOverOnce) {
  RoundStory story;
  story.Prepare({Sensor("orvel-3F2A"), Sensor("orvel-81C4", 1)});
  story.SetPositionsOnTheElbow();
  DeviceManager& devices = *story.manager;
  ASSERT_TRUE(devices.ArePairsReady());

  GameManager& recorder = *story.recorder;
  recorder.StartPlaying("extreme", 1);  // not a difficulty: nothing starts
  EXPECT_FALSE(recorder.isPlaying);
  EXPECT_EQ(nullptr, recorder.session);
  recorder.StartPlaying("medium", 2);
  ASSERT_TRUE(recorder.isPlaying);
  ASSERT_NE(nullptr, recorder.session);
  EXPECT_EQ(story.client, recorder.session->client);
  EXPECT_EQ(story.key, recorder.session->prescriptionID);
  EXPECT_EQ("orvel-3F2A | orvel-81C4", recorder.session->deviceMACAddresses);
  EXPECT_EQ(6, recorder.session->calibrationStatus);
  EXPECT_NEAR(90.0f, recorder.session->ROM, 2.0f);

  story.Play(60.0);
  recorder.Pause();
  story.Play(60.0);  // a minute of pause does not count
  recorder.Resume();
  story.Play(60.5);
  story.engine.RunFrames(1, 1.5);  // back from the background: the frame does not count
  story.Play(0.7);
  const std::vector<std::string> lines = recorder.session->SampledData();
  const int reps = devices.GetDevicePair(0).repetitionNumber;
  EXPECT_EQ(30, reps);

  // Ten samples a second of played time, quaternion lines with both calibrations.
  ASSERT_GT(lines.size(), 1000u);
  double previous = -1.0;
  float smallest = 360.0f;
  float largest = 0.0f;
  int shortGaps = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> items = Split(line.substr(1), ", ");
    ASSERT_EQ(11u, items.size()) << line;
    const double time = std::stod(items[0]);
    const double gap = time - previous;
    if (previous >= 0.0) {
      EXPECT_LT(gap, 0.1 + 1.0 / 60 + 1e-3) << line;
      if (gap < 0.1 - 1e-3) ++shortGaps;
    }
    previous = time;
    const float rw = std::stof(items[5]), rx = std::stof(items[6]), ry = std::stof(items[7]),
                rz = std::stof(items[8]);
    EXPECT_NEAR(0.0f, rx, 0.02f) << line;
    EXPECT_NEAR(0.0f, ry, 0.02f) << line;
    EXPECT_NEAR(1.0f, rw * rw + rz * rz, 0.01f) << line;
    const float degrees = 2.0f * std::acos(std::min(1.0f, std::fabs(rw))) * 57.29578f;
    smallest = std::min(smallest, degrees);
    largest = std::max(largest, degrees);
    EXPECT_EQ("3", items[9]);
    EXPECT_EQ("3", items[10]);
  }
  EXPECT_LE(shortGaps, 1);  // only the sample of the long frame
  EXPECT_NEAR(121.2, previous, 0.15);
  EXPECT_LT(smallest, 3.0f);
  EXPECT_NEAR(90.0f, largest, 3.0f);

  recorder.StopPlaying(-5, true);
  recorder.StopPlaying(400, true);  // the same round again: nothing more goes out
  EXPECT_FALSE(recorder.isPlaying);
  EXPECT_EQ(nullptr, recorder.session);
  EXPECT_EQ(121, story.account->mPrescription->totalPlayedTime);
  EXPECT_EQ(30, story.account->mPrescription->totalReps);

  // In the cloud: one session's totals, one session record, one data file.
  const std::string base = "prescriptions/" + story.client + "/" + story.key;
  ASSERT_TRUE(story.Until([&] {
    auto sessions = CloudSide::Node(base + "/totalSessions");
    auto url = CloudSide::Node("sessions/" + story.account->userId + "/" + story.client);
    return sessions && url && !url->begin()->value("rawDataURL", "").empty();
  }));
  story.engine.RunFrames(20);
  EXPECT_EQ(1, *CloudSide::Node(base + "/totalSessions"));
  EXPECT_EQ(121, *CloudSide::Node(base + "/totalPlayedTime"));
  EXPECT_EQ(30, *CloudSide::Node(base + "/totalReps"));
  const nlohmann::json records = *CloudSide::Node("sessions/" + story.account->userId + "/" + story.client);
  ASSERT_EQ(1u, records.size());
  const nlohmann::json& record = records.begin().value();
  EXPECT_EQ(121, record["playedTime"]);
  EXPECT_EQ(30, record["playedReps"]);
  EXPECT_EQ(0, record["gameScore"]);
  EXPECT_EQ(true, record["gameCompleted"]);
  EXPECT_EQ("medium", record["difficulty"]);
  EXPECT_EQ(2, record["level"]);
  EXPECT_EQ("127.0.0.1", record["IPAddress"]);

  platform::HttpResponse file =
      platform::HttpClient().Send(platform::HttpRequest{"GET", record["rawDataURL"], {}, {}, {}});
  ASSERT_TRUE(file.ok()) << file.status;
  const std::vector<std::string> fileLines = Split(file.body, "\n");
  ASSERT_EQ(lines.size() + 3, fileLines.size());
  EXPECT_EQ("", fileLines[0]);
  EXPECT_EQ(121, nlohmann::json::parse(fileLines[1])["playedTime"]);
  EXPECT_EQ(30, nlohmann::json::parse(fileLines[2])["totalReps"]);
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i].substr(1), fileLines[i + 3]);
}

TEST(GameManagerTest, CalibrationDecidesWhatIsSampled) {
  struct Case {
    int sensorType;
    int calibration;  // of each sensor
    bool pair;        // two sensors
    size_t items;     // per line; 0: no lines
  };
  const std::array<Case, 3> cases{{{0, 1, true, 0}, {8, 0, false, 2}, {0, 2, true, 11}}};
  for (const Case& c : cases) {
    AccountStory story;
    auto sensor = [&](std::string name, int segment) {
      platform::SimulatedPeripheral made = Sensor(std::move(name), segment, c.sensorType);
      made.calibrationLevel = c.calibration;
      return made;
    };
    story.sim->AddPeripheral(sensor("orvel-11AA", 0));
    if (c.pair) story.sim->AddPeripheral(sensor("orvel-22BB", 1));
    story.manager->RestartScan();
    ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0)) << c.sensorType;
    story.account->playerId = "player-1";
    story.account->mPrescription = Prescription::CreateDefaultPrescription("player-1", "c-1");
    story.account->mPrescriptionId = "prsc-1";
    auto* recorder = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
    story.engine.RunFrames(1);
    recorder->StartPlaying("easy", 1);
    ASSERT_NE(nullptr, recorder->session);
    story.engine.Advance(5.0);
    const std::vector<std::string>& lines = recorder->session->SampledData();
    if (c.items == 0) {
      EXPECT_TRUE(lines.empty()) << c.sensorType;
      // The file holds the header lines only.
      EXPECT_EQ(3u, Split(recorder->session->GetDataString(*story.account->mPrescription), "\n").size());
    } else {
      EXPECT_NEAR(50.0, static_cast<double>(lines.size()), 8.0) << c.sensorType;
      for (const std::string& line : lines) ASSERT_EQ(c.items, Split(line.substr(1), ", ").size()) << line;
      // The sensors leave mid-round: sampling pauses, the round goes on.
      const size_t taken = lines.size();
      story.manager->setAutoConnect(false);  // they stay away: auto-connect would bring them back in ~1 s
      story.manager->DisconnectAll();
      story.engine.Advance(2.0);
      EXPECT_LE(lines.size(), taken + 1) << c.sensorType;
      EXPECT_NEAR(7.0f, recorder->runningTime, 0.1f) << c.sensorType;
    }
  }
}

// The journal carries the running result: a round cut short (the app killed) reaches the cloud
// with the repetitions and the score it had at the last flush, marked interrupted; a round whose
// recorder goes while it runs (the window closed, SIGTERM) ends the normal way with its score.
TEST(GameManagerTest, ARoundCutShortKeepsItsScoreAndOneEndedByClosingEndsTheNormalWay) {
  RoundStory story;
  story.Prepare({Sensor("orvel-3F2A"), Sensor("orvel-81C4", 1)});
  story.SetPositionsOnTheElbow();
  DeviceManager& devices = *story.manager;
  ASSERT_TRUE(devices.ArePairsReady());
  const std::string folder = RoundJournal::Folder(story.account->firebase->config().ResolvedDataFolder());

  GameManager& recorder = *story.recorder;
  recorder.StartPlaying("medium", 1);
  ASSERT_NE(nullptr, recorder.session);
  const std::string cutKey = recorder.session->roundKey;
  story.Play(13.0);
  recorder.SetRunningScore(3);  // a goal between flushes is flushed at once
  story.Play(0.1);
  const std::string file = folder + "/" + cutKey + ".journal";
  const std::optional<RoundJournal::Contents> journal = RoundJournal::Read(file);
  ASSERT_TRUE(journal && journal->hasResult);
  EXPECT_EQ(3, journal->score);
  EXPECT_EQ(devices.GetDevicePair(0).repetitionNumber, journal->reps);
  EXPECT_GE(journal->reps, 2);
  EXPECT_EQ(13, journal->time);
  // Killed here: the journal is what is left of the round (dropping it stands in for the kill,
  // which never hands the round over).
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  recorder.DropRound();
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_EQ(1u, story.account->firebase->RecoverInterruptedRounds());

  // The next round ends because its recorder goes with the scene.
  recorder.StartPlaying("medium", 1);
  ASSERT_NE(nullptr, recorder.session);
  const std::string closedKey = recorder.session->roundKey;
  story.Play(6.0);
  recorder.SetRunningScore(5);
  story.Play(1.0);
  const int closedReps = devices.GetDevicePair(0).repetitionNumber;
  engine::GameObject::Destroy(recorder.gameObject());
  story.engine.RunFrames(1);
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + closedKey + ".journal"));

  const std::string sessions = "sessions/" + story.account->userId + "/" + story.client;
  ASSERT_TRUE(story.Until([&] {
    const auto records = CloudSide::Node(sessions);
    if (!records || records->size() != 2) return false;
    for (const auto& [key, record] : records->items())
      if (record.value("rawDataURL", "").empty()) return false;
    return true;
  }));
  const nlohmann::json records = *CloudSide::Node(sessions);
  ASSERT_TRUE(records.contains(cutKey) && records.contains(closedKey)) << records.dump();
  const nlohmann::json& cut = records[cutKey];
  EXPECT_EQ(3, cut["gameScore"]);
  EXPECT_EQ(journal->reps, cut["playedReps"]);
  EXPECT_EQ(13, cut["playedTime"]);
  EXPECT_EQ(true, cut["interrupted"]);
  EXPECT_EQ(false, cut["gameCompleted"]);
  const nlohmann::json& closed = records[closedKey];
  EXPECT_EQ(5, closed["gameScore"]);
  EXPECT_EQ(closedReps, closed["playedReps"]);
  EXPECT_EQ(7, closed["playedTime"]);
  EXPECT_FALSE(closed.contains("interrupted"));
  const std::string base = "prescriptions/" + story.client + "/" + story.key;
  ASSERT_TRUE(story.Until([&] { return CloudSide::Node(base + "/totalSessions") == nlohmann::json(2); }));
  EXPECT_EQ(20, *CloudSide::Node(base + "/totalPlayedTime"));
  EXPECT_EQ(journal->reps + closedReps, *CloudSide::Node(base + "/totalReps"));
  const std::optional<nlohmann::json> best = CloudSide::Node(base + "/highScores");
  ASSERT_TRUE(best) << "the best score was sent";
  EXPECT_NE(std::string::npos, best->dump().find("\"score\":5")) << best->dump();
}

// A round left before anything was played is dropped: neither it nor a later stop of the same
// round reaches the prescription or the cloud.
TEST(GameManagerTest, ADroppedRoundSendsNothing) {
  RoundStory story;
  story.Prepare({Sensor("orvel-3F2A"), Sensor("orvel-81C4", 1)});
  GameManager& recorder = *story.recorder;
  recorder.StartPlaying("easy", 0);
  ASSERT_TRUE(recorder.isPlaying);
  ASSERT_NE(nullptr, recorder.session);
  story.Play(4.0);
  engine::LogCapture log;
  recorder.DropRound();
  EXPECT_FALSE(recorder.isPlaying);
  EXPECT_EQ(nullptr, recorder.session);
  recorder.StopPlaying(0, true);
  story.engine.RunFrames(20);
  EXPECT_FALSE(log.Contains("Add Game Result"));
  EXPECT_EQ(0, story.account->mPrescription->totalPlayedTime);
  EXPECT_EQ(0, story.account->mPrescription->totalReps);
  // The next round records again.
  recorder.StartPlaying("easy", 0);
  EXPECT_TRUE(recorder.isPlaying);
  EXPECT_NE(nullptr, recorder.session);
}

TEST(GameManagerTest, OfflineTheRoundRunsButNothingIsRecorded) {
  AccountStory story;
  auto* recorder = engine::GameObject::Create("GameManager")->AddComponent<GameManager>();
  story.engine.RunFrames(1);
  recorder->StartPlaying("hard", 3);  // no prescription selected: nothing runs
  EXPECT_FALSE(recorder->isPlaying);
  story.account->SignIn("offline", "");
  ASSERT_TRUE(story.account->offlineMode);
  engine::LogCapture log;
  recorder->StartPlaying("hard", 3);
  EXPECT_TRUE(recorder->isPlaying);
  // Offline, isPlaying is true while session is null, so code that uses the session has to check
  // it separately.
  EXPECT_EQ(nullptr, recorder->session);
  story.engine.Advance(10.0);
  EXPECT_NEAR(10.0f, recorder->runningTime, 0.05f);
  recorder->StopPlaying(120, true);
  EXPECT_FALSE(recorder->isPlaying);
  EXPECT_FALSE(log.Contains("Add Game Result"));
}

}  // namespace
}  // namespace OrvelConnect
