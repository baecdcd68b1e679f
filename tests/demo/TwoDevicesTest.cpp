// Two devices of one clinician, each the built app (`orvel --demo --headless`, simulated sensors)
// with a data folder and a HOME of its own, play the same prescription of the demo client against
// one orvel-cloud. The first reaches the server through a relay that the test cuts as its round
// starts: it plays the round offline and keeps it in its queue. The second plays a round and
// stores it while the first still waits. Then the relay comes back and the first delivers. The
// round that waited was made from totals that did not hold the second device's round, so on the
// backend a result written as absolute totals would overwrite that round; the totals, today's
// counts and the session count must be the sum of both rounds, and the best score the higher one.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/RoundJournal.h"
#include "support/LoopbackRelay.h"
#include "support/OrvelAppProcess.h"
#include "support/OrvelCloudServer.h"

namespace {
namespace two_devices {

namespace fs = std::filesystem;
using nlohmann::json;
using orveltest::OrvelAppProcess;
using orveltest::OrvelCloudServer;

constexpr const char* CLINICIAN = "two.devices@orvel.local";
constexpr const char* PASSWORD = "two-devices-4711";
constexpr auto RUN_LIMIT = std::chrono::seconds(150);

// The round keys in a device's write queue (read beside the running app: the queue is in WAL
// mode) and the number of writes it holds.
std::pair<std::vector<std::string>, int64_t> Queued(const fs::path& dataFolder) {
  std::vector<std::string> keys;
  int64_t rows = 0;
  const fs::path file = dataFolder / "cloud-writes-default.sqlite";
  sqlite3* db = nullptr;
  if (fs::exists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT roundKey FROM writes", -1, &select, nullptr) == SQLITE_OK) {
      while (sqlite3_step(select) == SQLITE_ROW) {
        ++rows;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        if (text != nullptr && *text != '\0' && std::find(keys.begin(), keys.end(), text) == keys.end())
          keys.emplace_back(text);
      }
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return {keys, rows};
}

class TwoDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
    ASSERT_TRUE(server.Seed());
    ASSERT_TRUE(server.CreateClinician(CLINICIAN, PASSWORD, "Two", "Devices"));
  }

  json Node(const std::string& path) {
    std::optional<std::string> body = server.AdminGet(path);
    return body ? json::parse(*body, nullptr, false) : json(nullptr);
  }

  std::string UserWith(const std::string& field, const std::string& value) {
    const json users = Node("users");
    if (!users.is_object()) return "";
    for (auto& [uid, user] : users.items())
      if (user.is_object() && user.value(field, "") == value) return uid;
    return "";
  }

  // The demo's prescription of its client (the one made by joint, exercise 12), with its key.
  std::pair<std::string, json> DemoPrescription(const std::string& client) {
    const json all = Node("prescriptions/" + client);
    if (all.is_object())
      for (auto& [id, p] : all.items())
        if (p.is_object() && p.value("exerciseID", "") == "12") return {id, p};
    return {"", nullptr};
  }

  // The sum of a day-keyed member over every day (a run may pass midnight).
  static int64_t OverDays(const json& prescription, const char* member) {
    int64_t sum = 0;
    const auto it = prescription.find(member);
    if (it == prescription.end() || !it->is_object()) return sum;
    for (const json& n : *it) sum += n.is_number_integer() ? n.get<int64_t>() : 0;
    return sum;
  }

  OrvelCloudServer server;
};

TEST_F(TwoDevicesTest, ARoundThatWaitedOfflineAddsToTheRoundAnotherDeviceStoredMeanwhile) {
  orveltest::LoopbackRelay relay(server.port());
  ASSERT_TRUE(relay.ready());
  const fs::path root = server.appDataDir();

  // The first device signs in, registers the demo client and makes the prescription, online;
  // its network goes as its round starts.
  OrvelAppProcess first(relay.baseUrl(), root / "first", CLINICIAN, PASSWORD, "", RUN_LIMIT);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.WaitForLine("The round starts")) << first.Diagnostics();
  relay.Cut();
  const std::string clinician = UserWith("email", CLINICIAN);
  const std::string client = UserWith("userName", "demo.player");
  ASSERT_FALSE(clinician.empty());
  ASSERT_FALSE(client.empty()) << "the first device registered the demo client before its round";
  const std::string key = DemoPrescription(client).first;
  ASSERT_FALSE(key.empty()) << "the first device stored the prescription before its round";

  ASSERT_TRUE(first.WaitForLine("offline queue")) << first.Diagnostics();
  const auto [waiting, waitingWrites] = Queued(first.DataFolder());
  ASSERT_EQ(waiting.size(), 1u) << "the first device's round waits in its queue (" << waitingWrites
                                << " writes)\n"
                                << first.Diagnostics();
  EXPECT_TRUE(Node("sessions/" + clinician + "/" + client).is_null()) << "nothing reached the backend";

  // The second device opens the same client and prescription, plays and stores its round.
  OrvelAppProcess second(server.baseUrl(), root / "second", CLINICIAN, PASSWORD, "", RUN_LIMIT);
  ASSERT_TRUE(second.Start());
  ASSERT_EQ(second.Wait(), 0) << second.Diagnostics();
  const std::string secondOutput = second.Output();
  EXPECT_NE(secondOutput.find("The prescription an earlier run made opens"), std::string::npos)
      << secondOutput;
  EXPECT_NE(secondOutput.find("The session and its data file are in the cloud"), std::string::npos)
      << secondOutput;
  const json afterSecond = DemoPrescription(client).second;
  ASSERT_TRUE(afterSecond.is_object());
  EXPECT_EQ(afterSecond.value("totalSessions", 0), 1) << "only the second device's round so far";
  ASSERT_TRUE(Node("sessions/" + clinician + "/" + client).is_object());
  EXPECT_EQ(Node("sessions/" + clinician + "/" + client).size(), 1u);
  EXPECT_EQ(first.Output().find("The cloud is back"), std::string::npos) << "the first device still waits";

  // The first device's network is back: it delivers the round that waited.
  ASSERT_TRUE(relay.Restore());
  ASSERT_EQ(first.Wait(), 0) << first.Diagnostics();
  EXPECT_NE(first.Output().find("The cloud is back"), std::string::npos) << first.Output();
  EXPECT_EQ(Queued(first.DataFolder()).second, 0) << "the first device's queue is empty";
  EXPECT_TRUE(OrvelConnect::RoundJournal::ReadAll((first.DataFolder() / "rounds").string()).empty());

  // Both rounds are stored, once each, on the same prescription.
  const json sessions = Node("sessions/" + clinician + "/" + client);
  ASSERT_TRUE(sessions.is_object());
  ASSERT_EQ(sessions.size(), 2u) << sessions.dump(1);
  EXPECT_TRUE(sessions.contains(waiting.front())) << "the round that waited, under its own key\n"
                                                  << sessions.dump(1);
  int64_t time = 0, reps = 0;
  for (auto& [id, record] : sessions.items()) {
    EXPECT_EQ(record.value("prescriptionID", ""), key) << record.dump();
    EXPECT_GE(record.value("playedReps", 0), 10) << "a whole round of ten balls: " << record.dump();
    std::printf("round %s: %d s, %d repetitions, score %d\n", id.c_str(), record.value("playedTime", 0),
                record.value("playedReps", 0), record.value("gameScore", 0));
    time += record.value("playedTime", 0);
    reps += record.value("playedReps", 0);
  }

  // The totals, today's counts and the session count are the sum of both rounds.
  const json prescription = DemoPrescription(client).second;
  ASSERT_TRUE(prescription.is_object());
  EXPECT_EQ(prescription.value("totalSessions", int64_t{0}), 2) << prescription.dump(1);
  EXPECT_EQ(prescription.value("totalReps", int64_t{0}), reps) << prescription.dump(1);
  EXPECT_EQ(prescription.value("totalPlayedTime", int64_t{0}), time) << prescription.dump(1);
  EXPECT_EQ(OverDays(prescription, "dailySessions"), 2) << prescription.dump(1);
  EXPECT_EQ(OverDays(prescription, "dailyReps"), reps) << prescription.dump(1);
  EXPECT_EQ(OverDays(prescription, "dailyActivity"), time) << prescription.dump(1);
  EXPECT_GT(prescription.value("totalReps", int64_t{0}), afterSecond.value("totalReps", int64_t{0}));
  // The best score is the higher of the two rounds'. A round that waited with a score no higher
  // than the best stored meanwhile leaves that best (and its time) as it was.
  const json& waited = sessions[waiting.front()];
  const json::json_pointer at("/highScores/" + waited.value("game", "") + "/" +
                              waited.value("difficulty", ""));
  ASSERT_TRUE(afterSecond.contains(at)) << afterSecond.dump(1);
  ASSERT_TRUE(prescription.contains(at)) << prescription.dump(1);
  const json& before = afterSecond.at(at);
  const json& after = prescription.at(at);
  const int64_t waitedScore = waited.value("gameScore", int64_t{0});
  EXPECT_EQ(after.value("score", int64_t{-1}), std::max(waitedScore, before.value("score", int64_t{0})))
      << after.dump();
  if (waitedScore <= before.value("score", int64_t{0})) {
    EXPECT_EQ(after, before);
  }
}

}  // namespace two_devices
}  // namespace
