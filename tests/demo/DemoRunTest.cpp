// `orvel --demo --headless` as a user runs it: the built app in a child process against a fresh
// orvel-cloud (seeded, with a demo clinician), its sign-in in a file for the owner only; afterwards
// the backend's database and storage are read as the administrator.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "data/DateTime.h"
#include "data/Prescription.h"
#include "support/OrvelAppProcess.h"
#include "support/OrvelCloudServer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orveltest::OrvelCloudServer;

constexpr const char* CLINICIAN = "demo.clinician@orvel.local";
constexpr const char* PASSWORD = "demo-pass-4711";
// Bounds of the child's whole run and of waiting for one of its lines (real time; the demo's own
// steps are bounded on its clock).
constexpr auto RUN_LIMIT = std::chrono::seconds(150);

using orveltest::OrvelAppProcess;

std::string ReadFile(const fs::path& path) { return OrvelAppProcess::ReadFile(path); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The built orvel running the demo against the test's server, signed in as the demo clinician.
class DemoProcess : public OrvelAppProcess {
 public:
  DemoProcess(const OrvelCloudServer& server, const fs::path& folder)
      : OrvelAppProcess(server.baseUrl(), folder, CLINICIAN, PASSWORD, "", RUN_LIMIT) {}
};

// A fresh backend with the catalogues and the demo clinician.
class DemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
    ASSERT_TRUE(server.Seed());
    ASSERT_TRUE(server.CreateClinician(CLINICIAN, PASSWORD, "Demo", "Clinician"));
  }

  json Node(const std::string& path) {
    std::optional<std::string> body = server.AdminGet(path);
    if (!body) return nullptr;
    return json::parse(*body, nullptr, false);
  }

  // The uid of the user record whose member `field` is `value`.
  std::string UserWith(const std::string& field, const std::string& value) {
    json users = Node("users");
    if (!users.is_object()) return "";
    for (auto& [uid, user] : users.items())
      if (user.is_object() && user.value(field, "") == value) return uid;
    return "";
  }

  // What the demo's "Round over" line gives: goals of the ten aimed balls, and seconds of play.
  static int AimedGoals(const std::string& output) {
    std::smatch found;
    return std::regex_search(output, found, std::regex(R"((\d+) of the first 10 scored)"))
               ? std::stoi(found[1])
               : -1;
  }
  static int RoundSeconds(const std::string& output) {
    std::smatch found;
    return std::regex_search(output, found, std::regex(R"(repetitions in (\d+) s of play\.)"))
               ? std::stoi(found[1])
               : -1;
  }

  // What the demo printed as the new client's user name.
  static std::string Username(const std::string& output) {
    const std::string marker = "user name ";
    const auto at = output.find(marker);
    if (at == std::string::npos) return "";
    const auto from = at + marker.size();
    return output.substr(from, output.find(',', from) - from);
  }

  // The data file behind a session record's download address.
  std::optional<std::string> Download(const std::string& url) {
    const std::string base = server.baseUrl();
    if (url.rfind(base, 0) != 0) return std::nullopt;
    httplib::Client client(base);
    client.set_tcp_nodelay(true);
    auto result = client.Get(url.substr(base.size()));
    if (!result || result->status != 200) return std::nullopt;
    return result->body;
  }

  // Everything the backend must hold after one demo run: its client, the prescription and the
  // one round of ten shots.
  void ExpectTheSessionInTheBackend(const std::string& output) {
    const std::string username = Username(output);
    ASSERT_FALSE(username.empty()) << output;
    const std::string clinician = UserWith("email", CLINICIAN);
    const std::string client = UserWith("userName", username);
    ASSERT_FALSE(clinician.empty());
    ASSERT_FALSE(client.empty()) << "no user record of " << username;

    // The client: its user record, its client record and its place in the clinician's list.
    json user = Node("users/" + client);
    EXPECT_EQ(user.value("firstName", ""), "Sam");
    EXPECT_EQ(user.value("lastName", ""), "Demo");
    EXPECT_EQ(user.value("registeredBy", ""), clinician);
    json clientRecord = Node("clients/" + client);
    ASSERT_TRUE(clientRecord.is_object());
    EXPECT_EQ(clientRecord.value("firstName", ""), "Sam");
    EXPECT_EQ(clientRecord.value("clinician", ""), clinician);
    EXPECT_FALSE(Node("clinicians/" + clinician + "/clients/" + client).is_null());

    // The prescription made by joint, beside the default one every new client gets.
    json prescriptions = Node("prescriptions/" + client);
    ASSERT_TRUE(prescriptions.is_object());
    std::string key;
    for (auto& [id, p] : prescriptions.items())
      if (p.value("exerciseID", "") == "12") key = id;
    ASSERT_FALSE(key.empty()) << prescriptions.dump(2);
    const json prescription = prescriptions[key];
    EXPECT_EQ(prescription.value("joint", ""), "Knee");
    EXPECT_EQ(prescription.value("side", ""), "Right");
    EXPECT_EQ(prescription.value("repsGoal", 0), 25);
    EXPECT_EQ(prescription.value("personalGoal", ""), "Climb the stairs again");

    // Its session: the round of ten shots, recorded exactly once; leaving the game-over panel for
    // the menu records nothing more.
    json sessions = Node("sessions/" + clinician + "/" + client);
    ASSERT_TRUE(sessions.is_object()) << "no session records";
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump(2);
    int totalTime = 0, totalReps = 0;
    const json* round = nullptr;
    for (auto& [id, record] : sessions.items()) {
      EXPECT_EQ(record.value("prescriptionID", ""), key);
      EXPECT_EQ(record.value("difficulty", ""), "easy");
      totalTime += record.value("playedTime", 0);
      totalReps += record.value("playedReps", 0);
      if (record.value("playedReps", 0) >= 10) {
        EXPECT_EQ(round, nullptr) << "two rounds of ten";
        round = &record;
      }
    }
    ASSERT_NE(round, nullptr) << sessions.dump(2);

    // Totals and today's counts are the round's.
    const std::string today = OrvelConnect::Prescription::StringDate(OrvelConnect::DateTime::Now());
    EXPECT_EQ(prescription.value("totalSessions", 0), 1);
    EXPECT_EQ(prescription.value("totalReps", 0), totalReps);
    EXPECT_EQ(prescription.value("totalPlayedTime", 0), totalTime);
    ASSERT_TRUE(prescription.contains("dailyReps")) << prescription.dump(2);
    EXPECT_EQ(prescription["dailyReps"].value(today, -1), totalReps);
    EXPECT_EQ(prescription["dailyActivity"].value(today, -1), totalTime);
    EXPECT_EQ(prescription["dailySessions"].value(today, -1), 1);
    EXPECT_NE(output.find("Today so far: " + std::to_string(totalReps) + " reps"), std::string::npos)
        << output;

    // The round's data file: positions, the session, the prescription, then a line every 0.1 s.
    const int playedTime = round->value("playedTime", 0);
    const int playedReps = round->value("playedReps", 0);
    EXPECT_GE(playedTime, 30) << "ten repetitions of 4 s";
    EXPECT_TRUE(round->value("gameCompleted", false));
    std::optional<std::string> file = Download(round->value("rawDataURL", ""));
    ASSERT_TRUE(file.has_value()) << round->dump(2);
    std::vector<std::string> lines = Lines(*file);
    ASSERT_GT(lines.size(), 3u);
    const json inFile = json::parse(lines[1], nullptr, false);
    EXPECT_EQ(inFile.value("playedReps", -1), playedReps);
    EXPECT_EQ(inFile.value("playedTime", -1), playedTime);
    const json prescriptionInFile = json::parse(lines[2], nullptr, false);
    EXPECT_EQ(prescriptionInFile.value("exerciseID", ""), "12");
    // A line is taken once at least 0.1 s have passed since the last, on the first frame after:
    // at 60 frames per second every seventh frame. The lines span the round, and the joint angle
    // they carry (the relative quaternion, w first) swings from start to end once per repetition.
    std::vector<double> times, angles;
    for (auto line = lines.begin() + 3; line != lines.end(); ++line) {
      std::vector<double> values;
      std::istringstream fields(*line);
      for (std::string field; std::getline(fields, field, ',');) values.push_back(std::stod(field));
      ASSERT_EQ(values.size(), 11u) << *line;
      times.push_back(values[0]);
      angles.push_back(2.0 * std::acos(std::min(1.0, std::fabs(values[5]))) * 180.0 / 3.14159265358979);
    }
    // The round's own line: its time, and most of the ten aimed balls in.
    EXPECT_NE(output.find(" repetitions in " + std::to_string(playedTime) + " s of play."), std::string::npos)
        << output;
    EXPECT_GE(AimedGoals(output), 6) << output;
    EXPECT_LT(times.front(), 0.2);
    EXPECT_NEAR(times.back(), playedTime, 1.0);
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 1], 0.099) << i;
      EXPECT_LE(times[i] - times[i - 1], 0.1 + 1.0 / 60 + 0.002) << i;
    }
    int swings = 0;
    bool low = false;
    for (double angle : angles) {
      if (angle < 35.0) low = true;
      if (low && angle > 75.0) {
        ++swings;
        low = false;
      }
    }
    EXPECT_GE(swings, playedReps - 1) << "repetitions in the data file";
    EXPECT_LE(swings, playedReps + 1) << "repetitions in the data file";
  }

  OrvelCloudServer server;
};

TEST_F(DemoRunTest, TheWholeSessionEndsUpInTheBackend) {
  DemoProcess demo(server, fs::path(server.appDataDir()) / "run");
  // A user who moves the simulated joint by keyboard and sets positions by hand: the demo plays
  // with the scripted movement in automatic mode all the same, and leaves both choices as they were.
  demo.WriteSettings({{"int", {{"autoMode", 0}}}, {"string", {{"bleSimulatedMovement", "keyboard"}}}});
  ASSERT_TRUE(demo.Start());
  const int exitCode = demo.Wait();
  const std::string output = demo.Output();
  ASSERT_EQ(exitCode, 0) << demo.Diagnostics();
  EXPECT_NE(output.find("Demo finished"), std::string::npos);
  EXPECT_EQ(output.find(PASSWORD), std::string::npos) << "the password is never shown";
  EXPECT_EQ(ReadFile(fs::path(server.appDataDir()) / "run" / "logs" / "orvel.log").find(PASSWORD),
            std::string::npos);
  for (const char* step :
       {"Signing in", "registers the demo client: user name demo.player, Sam Demo, 54 years", "made by joint",
        "Movement: Knee: bend and straighten", "devices screen", "the range of motion between them",
        "start and end are found", "Ball 10 of 10 shot", "Today so far"})
    EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
  ExpectTheSessionInTheBackend(output);
  const json settings = demo.Settings();
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings["int"].value("autoMode", -1), 0);
  EXPECT_FALSE(settings["int"].contains("calibrationPopup")) << "the once-only note is still to be shown";
  EXPECT_EQ(settings["string"].value("bleSimulatedMovement", ""), "keyboard");

  // A second run opens the same client and the prescription the first one made instead of adding
  // others, and plays its round on it.
  DemoProcess again(server, fs::path(server.appDataDir()) / "again");
  ASSERT_TRUE(again.Start());
  ASSERT_EQ(again.Wait(), 0) << again.Diagnostics();
  const std::string second = again.Output();
  EXPECT_NE(second.find("The demo client Sam Demo is on the list from an earlier run"), std::string::npos)
      << second;
  EXPECT_NE(second.find("The prescription an earlier run made opens: Right Knee"), std::string::npos)
      << second;
  EXPECT_EQ(second.find("A new prescription"), std::string::npos) << second;
  const std::string clinician = UserWith("email", CLINICIAN);
  const json clients = Node("clinicians/" + clinician + "/clients");
  ASSERT_TRUE(clients.is_object()) << clients.dump();
  EXPECT_EQ(clients.size(), 1u) << clients.dump(2);
  EXPECT_EQ(clients.begin().value(), "Sam Demo");
  const std::string client = UserWith("userName", "demo.player");
  const json prescriptions = Node("prescriptions/" + client);
  ASSERT_EQ(prescriptions.size(), 2u) << "the default one and the demo's\n" << prescriptions.dump(2);
  std::string key;
  for (auto& [id, p] : prescriptions.items())
    if (p.value("exerciseID", "") == "12") key = id;
  ASSERT_FALSE(key.empty()) << prescriptions.dump(2);
  EXPECT_EQ(prescriptions[key].value("totalSessions", 0), 2);
  const json sessions = Node("sessions/" + clinician + "/" + client);
  ASSERT_EQ(sessions.size(), 2u) << sessions.dump(2);
  std::vector<int> played;
  for (auto& [id, record] : sessions.items()) {
    EXPECT_EQ(record.value("prescriptionID", ""), key);
    played.push_back(record.value("playedTime", 0));
  }
  // The second round's line gives its own time, not the day's (both rounds are of today).
  const int seconds = RoundSeconds(second);
  EXPECT_NE(std::find(played.begin(), played.end(), seconds), played.end()) << second;
  const std::string today = OrvelConnect::Prescription::StringDate(OrvelConnect::DateTime::Now());
  EXPECT_EQ(prescriptions[key]["dailyActivity"].value(today, -1), played[0] + played[1]);
  EXPECT_GE(AimedGoals(second), 6) << second;
}

TEST_F(DemoRunTest, ARoundPlayedWhileTheBackendIsDownArrivesOnceItIsBack) {
  DemoProcess demo(server, fs::path(server.appDataDir()) / "run");
  ASSERT_TRUE(demo.Start());
  ASSERT_TRUE(demo.WaitForLine("The round starts")) << demo.Diagnostics();
  // Held still while the backend goes, so that the whole round is played without it.
  ASSERT_TRUE(demo.Signal(SIGSTOP));
  server.Stop();
  ASSERT_TRUE(demo.Signal(SIGCONT));
  ASSERT_TRUE(demo.WaitForLine("offline queue")) << demo.Diagnostics();
  EXPECT_EQ(demo.Output().find("The session and its data file are in the cloud"), std::string::npos);
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  const int exitCode = demo.Wait();
  const std::string output = demo.Output();
  ASSERT_EQ(exitCode, 0) << demo.Diagnostics();
  EXPECT_NE(output.find("The cloud is back"), std::string::npos) << output;
  ExpectTheSessionInTheBackend(output);
}

TEST_F(DemoRunTest, AWrongPasswordStopsAtTheSignInWithItsReason) {
  DemoProcess demo(server, fs::path(server.appDataDir()) / "run");
  const fs::path login = fs::path(server.appDataDir()) / "run" / "demo-clinician.txt";
  std::ofstream(login) << "e-mail: " << CLINICIAN << "\npassword: not-the-password\n";
  ASSERT_TRUE(demo.Start());
  const int exitCode = demo.Wait();
  const std::string output = demo.Output();
  EXPECT_EQ(exitCode, 1) << demo.Diagnostics();
  EXPECT_NE(output.find("demo FAILED at \"2. Signing in"), std::string::npos) << output;
  EXPECT_EQ(output.find("registers the demo client"), std::string::npos) << output;
  EXPECT_EQ(output.find("not-the-password"), std::string::npos);
}

}  // namespace
