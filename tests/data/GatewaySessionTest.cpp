/*
 * Follows a played round from the game to the server: totals in the prescription, best score, raw
 * data file and session record. The fixture registers a client and keeps one prescription that
 * grows with each played round, so expected totals are sums over the test. Uploads finish later
 * than the call that starts them, so tests wait for the session record or flush before reading.
 * The last tests break the path, by stopping the server or by leaving a journal of a round that
 * never ended, and check that the round still arrives and is counted once.
 */
#include <httplib.h>

#include "GatewayTestSupport.h"
#include "data/RoundJournal.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include "platform/http/HttpClient.h"

namespace OrvelConnect {
namespace {

const std::string SESSION_GAME = "com-orvelrehab-hoopshot";

class GatewaySessionTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    clinicianId = SignInClinician();
    orveltest::Inbox<Prescription> made;
    gateway->AddNewClient(
        "gus.p", "Gus", "Park", 50, UnixTimeNow() + 86400 * 365,
        [&](std::string uid, std::string key, Prescription prsc) {
          // The callback may run later than the call, so SetUp waits for the inbox below before it
          // uses these ids.
          clientId = uid;
          prscId = key;
          made.Put(prsc);
        },
        [](std::string message) { ADD_FAILURE() << message; });
    ASSERT_TRUE(made.Wait());
    prescription = made[0];
    // This setting chooses where sessions are filed: under the clinician and client when true,
    // under the client and prescription when false.
    gateway->clinician(true);
    Flush();
  }

  PlaySession Session() const {
    PlaySession session;
    session.timeStamp = UnixTimeNow();
    session.prescriptionID = prscId;
    session.client = clientId;
    session.difficulty = "easy";
    session.game = SESSION_GAME;
    // 87.5 has an exact binary form, so the value read back can be compared for equality.
    session.ROM = 87.5f;
    session.sensorType = 3;
    session.calibrationStatus = 3;
    // Fifty samples at steps of a tenth give times from 0.0 to 4.9, enough for a data file with
    // real content.
    for (int i = 0; i < 50; ++i) {
      session.AddDataValues(0.1f * static_cast<float>(i), 0.1f, 0.2f, 0.3f, 0.9f, 0.0f, 0.0f, 0.0f, 1.0f, 3,
                            2);
    }
    return session;
  }

  // Plays one result into the prescription and hands it to the gateway.
  PlaySession Play(int seconds, int reps, int score, bool valid = true) {
    std::string today;
    bool isHighScore = false;
    // The round is added to the local prescription first; that call fills in the day and the high
    // score flag, which the gateway is then given along with the updated totals.
    prescription.AddGameResult(seconds, reps, "easy", score, today, isHighScore);
    day = today;
    PlaySession session = Session();
    session.playedTime = seconds;
    session.playedReps = reps;
    session.gameScore = score;
    session.gameCompleted = true;
    session.validSession = valid;
    gateway->AddGameResult(prescription, prscId, today, isHighScore, "easy", SESSION_GAME, session);
    return session;
  }

  // The one session record of the client, once it has arrived.
  std::optional<Json> SessionRecord() {
    std::optional<Json> sessions;
    EXPECT_TRUE(orveltest::Eventually([&] {
      sessions = Node("sessions/" + clinicianId + "/" + clientId);
      return sessions.has_value();
    }));
    // More than one record means that a round was sent twice, so that counts as a failure as well.
    if (!sessions || sessions->size() != 1) return std::nullopt;
    return sessions->begin().value();
  }

  void ExpectTotals(int seconds, int reps, int sessions) {
    const std::optional<Json> node = Node("prescriptions/" + clientId + "/" + prscId);
    ASSERT_TRUE(node);
    EXPECT_EQ((*node)["totalPlayedTime"], seconds);
    EXPECT_EQ((*node)["totalReps"], reps);
    EXPECT_EQ((*node)["totalSessions"], sessions);
    // Rounds in a test fall on the same day, so the figures of the day equal the overall totals.
    // `day` must have been set beforehand, by Play or by the test itself.
    EXPECT_EQ((*node)["dailyActivity"][day], seconds);
    EXPECT_EQ((*node)["dailyReps"][day], reps);
    EXPECT_EQ((*node)["dailySessions"][day], sessions);
  }

  std::string clinicianId;
  std::string clientId;
  std::string prscId;
  std::string day;
  Prescription prescription;
};

TEST_F(GatewaySessionTest, AGameResultWritesTotalsBestScoreDataFileAndRecord) {
  engine::LogCapture log;
  const PlaySession played = Play(95, 14, 7);
  const std::optional<Json> record = SessionRecord();
  ASSERT_TRUE(record);
  ExpectTotals(95, 14, 1);
  const std::optional<Json> best =
      Node("prescriptions/" + clientId + "/" + prscId + "/highScores/" + SESSION_GAME + "/easy");
  ASSERT_TRUE(best);
  EXPECT_EQ((*best)["score"], 7);

  Parsed<PlaySession> stored = RecordFromJson<PlaySession>(*record);
  ASSERT_TRUE(stored) << stored.error;
  EXPECT_EQ(stored->timeStamp, played.timeStamp);
  EXPECT_EQ(stored->ROM, 87.5f);
  EXPECT_EQ(stored->playedTime, 95);
  EXPECT_TRUE(stored->gameCompleted);
  ASSERT_FALSE(stored->rawDataURL.empty());

  // The data file, read back through its address, byte for byte.
  platform::HttpClient http;
  platform::HttpRequest get;
  get.url = stored->rawDataURL;
  const platform::HttpResponse file = http.Send(get);
  ASSERT_TRUE(file.ok()) << file.status;
  // The expected text is built from the prescription as it was for this round, so the comparison
  // has to come before the second Play changes it.
  EXPECT_EQ(file.body, played.GetDataString(prescription));
  EXPECT_NE(stored->rawDataURL.find("sessions%2F" + clinicianId + "%2F" + clientId + "%2F"),
            std::string::npos);
  EXPECT_TRUE(log.Contains("*** AddGameResult " + prscId + " totalTime:95 totalReps:14 " + day +
                           " todayTime:95 todayReps:14 hiScore: True"));
  EXPECT_TRUE(log.Contains("Session path: sessions/" + clinicianId + "/" + clientId + "/"));

  // A second, lower score adds to the totals and leaves the best alone.
  Play(30, 2, 3);
  Flush();
  // SessionRecord accepts exactly one record, so the arrival of the second is awaited directly.
  ASSERT_TRUE(orveltest::Eventually([&] {
    auto sessions = Node("sessions/" + clinicianId + "/" + clientId);
    return sessions && sessions->size() == 2;
  }));
  // The sums are 95 + 30 = 125 seconds and 14 + 2 = 16 repetitions over two sessions. The best
  // score stays at 7 because 3 is lower.
  ExpectTotals(125, 16, 2);
  EXPECT_EQ(Node("prescriptions/" + clientId + "/" + prscId + "/highScores/" + SESSION_GAME + "/easy/score"),
            7);
}

TEST_F(GatewaySessionTest, AClientAccountFilesSessionsUnderItsPrescription) {
  // The clinician has to be signed out before the client signs in, as the gateway holds one
  // account at a time.
  gateway->SignOut();
  ASSERT_TRUE(signedOut.Wait());
  const std::string uid =
      SignIn("gus.p@" + gateway->config().clientEmailDomain, gateway->config().clientAccountPassword);
  ASSERT_EQ(uid, clientId);
  gateway->clinician(false);
  Play(40, 5, 1);
  std::optional<Json> sessions;
  ASSERT_TRUE(orveltest::Eventually([&] {
    // For a client account the path is the client and then the prescription, and the data file is
    // likewise stored under the client's id.
    sessions = Node("sessions/" + clientId + "/" + prscId);
    return sessions.has_value();
  }));
  ASSERT_EQ(sessions->size(), 1u);
  const std::string url = sessions->begin().value()["rawDataURL"];
  EXPECT_NE(url.find("sessions%2F" + clientId + "%2F"), std::string::npos);
  ExpectTotals(40, 5, 1);
}

// An invalid round still counts towards time, repetitions and sessions; what it lacks is the
// session record and its data file.
TEST_F(GatewaySessionTest, AnInvalidSessionIsNeitherUploadedNorRecorded) {
  Play(20, 1, 0, false);
  Flush();
  ExpectTotals(20, 1, 1);
  EXPECT_FALSE(Node("sessions/" + clinicianId));
}

TEST_F(GatewaySessionTest, ASessionPlayedWhileTheServerIsDownArrivesLater) {
  server.Stop();
  // The call is made with no server to answer it. The round has to be kept and sent again after
  // the restart, with its totals counted once.
  Play(60, 8, 4);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  const std::optional<Json> record = SessionRecord();
  ASSERT_TRUE(record);
  ExpectTotals(60, 8, 1);
  EXPECT_EQ((*record)["playedReps"], 8);
}

// Builds the journal by hand as a running round would leave it, damages its end, and recovers it
// twice. The round must come out with its last flushed result, marked as interrupted, and the
// second recovery must add nothing.
TEST_F(GatewaySessionTest, ARoundCutShortIsSentFromItsJournalOnceAndMarkedInterrupted) {
  PlaySession session = Session();
  session.roundKey = "round-cut-short";
  RoundJournal::Header header;
  header.roundKey = session.roundKey;
  // The account and its kind are kept in the header, so recovery files the round under the
  // clinician and client, where SessionRecord looks.
  header.uid = clinicianId;
  header.clinicianAccount = true;
  header.prescriptionId = prscId;
  header.prescriptionJson = RecordToJsonText(prescription);
  header.sessionJson = RecordToJsonText(session);
  header.gameName = SESSION_GAME;
  const std::string folder = RoundJournal::Folder(gateway->config().ResolvedDataFolder());
  const std::string file = folder + "/" + session.roundKey + ".journal";
  {
    RoundJournal journal;
    ASSERT_TRUE(journal.Open(folder, header));
    journal.AppendSample("\n0.1, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3");
    journal.SetResult(42, 6, 0);
    // The flush marks what a killed app can still count on: the sample and the result of 42
    // seconds and 6 repetitions.
    ASSERT_TRUE(journal.Flush());
  }
  // The app is killed while writing its next record over the journal's room: the journal
  // stays, with a torn record where its records end.
  std::string saved;
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    saved = all.str();
  }
  const std::string torn = "S0.2, never, flushed";
  ASSERT_NE(saved.find('\0'), std::string::npos) << "the journal has room after its records";
  // The torn text overwrites as many zero bytes as it has characters, so the length of the file
  // stays the same and the remaining room still follows it.
  saved.replace(saved.find('\0'), torn.size(), torn);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << saved;
  // The return value is the number of rounds newly stored for sending, here the one journal in the
  // folder.
  EXPECT_EQ(gateway->RecoverInterruptedRounds(), 1u);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the journal goes once the round is stored";
  // Killed again after the round was stored but before its journal went: the queue knows the
  // round, and the journal just goes.
  std::ofstream(file, std::ios::binary) << saved;
  // The same journal now gives 0, because its round key is already known to the queue; the file is
  // removed all the same.
  EXPECT_EQ(gateway->RecoverInterruptedRounds(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
  Flush();

  std::string today;
  bool isHighScore = false;
  Prescription after = prescription;
  // Worked out on a copy just to learn the day. The day comes from the time stamp of the session,
  // not from the moment of recovery, so a round recovered after midnight still counts for the day
  // it was played.
  after.AddGameResult(42, 6, "easy", 0, today, isHighScore, DateTime::FromUnixSeconds(session.timeStamp));
  day = today;
  ExpectTotals(42, 6, 1);  // counted once
  const std::optional<Json> record = SessionRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["interrupted"], true);
  EXPECT_EQ((*record)["playedTime"], 42);
  EXPECT_EQ((*record)["playedReps"], 6);
  // The result was written to the journal, but the round never reached its end, so it isn't marked
  // as completed.
  EXPECT_EQ((*record)["gameCompleted"], false);
  platform::HttpClient http;
  platform::HttpRequest get;
  get.url = (*record)["rawDataURL"];
  const platform::HttpResponse data = http.Send(get);
  ASSERT_TRUE(data.ok());
  EXPECT_NE(data.body.find("\n0.1, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3"), std::string::npos);
  // The word comes from the torn record; finding it would mean that recovery had read past the
  // last whole record.
  EXPECT_EQ(data.body.find("never"), std::string::npos) << "nothing after the last flush";
  EXPECT_NE(data.body.find("\"interrupted\":true"), std::string::npos);
}

}  // namespace
}  // namespace OrvelConnect
