// The demo client made on a real orvel-cloud and read back through the app's own loaders: the
// streaks, totals, day counts, today's share and best scores the prescription screens show.

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <httplib.h>

#include "data/FirebaseConnect.h"
#include "data/RecordJson.h"
#include "support/OrvelCloudServer.h"
#include "support/Waiter.h"
#include "tools/demodata/DemoData.h"

namespace demodata {
namespace {

using OrvelConnect::DateTime;
using OrvelConnect::Json;
using OrvelConnect::Prescription;

constexpr const char* CLINICIAN_EMAIL = "demo.clinician@clinic.example";
// SetUp registers the clinician with this pair and Options signs in with it, so both must use the
// same constants.
constexpr const char* CLINICIAN_PASSWORD = "demo-clinic-pass";
constexpr const char* GAME = "com-orvelrehab-hoopshot";

// Each test gets its own fixture object, and with it a freshly started and seeded server, so
// nothing one test writes is seen by the next.
class DemoDataTest : public ::testing::Test {
 protected:
  // The order matters: seeding and creating the clinician need a running server. A fatal failure
  // here makes the framework skip the test body, while TearDown still runs.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(server.Seed()) << server.LogText();
    ASSERT_TRUE(server.CreateClinician(CLINICIAN_EMAIL, CLINICIAN_PASSWORD, "Demo", "Clinician"));
  }
  // The cloud apps go before the server stops, so that no client is left talking to a server that
  // is gone.
  void TearDown() override {
    platform::CloudApp::DisposeAll();
    server.Stop();
  }

  DemoOptions Options() const {
    DemoOptions options;
    options.cloud = server.Config();
    options.gameName = GAME;
    options.clinicianEmail = CLINICIAN_EMAIL;
    options.clinicianPassword = CLINICIAN_PASSWORD;
    // The history is written relative to the same clock reading the assertions count back from.
    // Two readings could fall on either side of midnight and shift every expected day by one.
    options.now = now;
    options.timeout = std::chrono::seconds(20);
    return options;
  }

  // The client's prescriptions as the app loads them once the client signed in with the user
  // name and the configuration's client password.
  std::vector<std::pair<std::string, Prescription>> LoadAsClient(const std::string& username) {
    orveltest::Inbox<bool> signedIn;
    orveltest::Inbox<std::vector<std::pair<std::string, Prescription>>> loaded;
    auto gateway = std::make_unique<OrvelConnect::FirebaseConnect>(server.Config());
    gateway->debugMode = false;
    // Set before SignIn, so that the callback is in place however soon the sign-in finishes.
    gateway->signInCallback = [&signedIn] { signedIn.Put(true); };
    const platform::CloudConfig config = server.Config();
    gateway->SignIn(username + "@" + config.clientEmailDomain, config.clientAccountPassword);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void and
    // this one returns the list.
    EXPECT_TRUE(signedIn.Wait()) << "the demo client cannot sign in";
    gateway->LoadPrescriptions(gateway->userId(), GAME,
                               [&loaded](auto list) { loaded.Put(std::move(list)); });
    EXPECT_TRUE(loaded.Wait());
    // The callbacks hold references to the two local inboxes, so the gateway is destroyed while
    // both still exist.
    gateway.reset();
    // When nothing arrived the result is an empty list, so a caller's size assertion fails in
    // place of a read past the end.
    return loaded.size() ? loaded[0] : std::vector<std::pair<std::string, Prescription>>{};
  }

  // Reads a database path with the server's admin access, past the app's loaders. No answer, a
  // body that is not JSON and a JSON null all come back as nullopt, so a test can check with one
  // call that a node exists.
  std::optional<Json> Node(const std::string& path) {
    std::optional<std::string> body = server.AdminGet(path);
    if (!body) return std::nullopt;
    // The false turns exceptions off: a body that cannot be parsed gives a discarded value, caught
    // on the next line.
    Json json = Json::parse(*body, nullptr, false);
    if (json.is_null() || json.is_discarded()) return std::nullopt;
    return json;
  }

  // Tells the two prescriptions apart by whether they have a repetitions goal, so the order in
  // which they load does not matter. The pointer points into the caller's list and is valid only
  // as long as that list is; nullptr means no match.
  const Prescription* WithGoal(const std::vector<std::pair<std::string, Prescription>>& list, bool repsGoal) {
    for (const auto& [key, prsc] : list)
      if ((prsc.repsGoal > 0) == repsGoal) return &prsc;
    return nullptr;
  }

  orveltest::OrvelCloudServer server;
  // Read once when the fixture is made and const, so one test works with one idea of today.
  const DateTime now = DateTime::Now();
};

// Sums of the plan, the figures the view's totals and best scores must show.
struct PlanFigures {
  int seconds = 0, reps = 0, rounds = 0;
  std::map<std::string, int> best;
  // The day (days ago) of the first round, in the order written, that reached the best.
  std::map<std::string, int> bestDaysAgo;
};
// Adds up the plan independently of the app's loaders, so that what is read back can be compared
// with what was planned.
PlanFigures Figures(const PlannedPrescription& planned) {
  PlanFigures figures;
  for (const PlannedRound& round : planned.rounds) {
    figures.seconds += round.seconds;
    figures.reps += round.reps;
    ++figures.rounds;
    // Must come before the best is raised on the next line, or the comparison could never be true.
    // Being strict, it keeps the first of equal scores: 5, 8 and 8 played 10, 6 and 2 days ago
    // give a best of 8 and a day of 6. A difficulty not seen before starts at 0.
    if (round.score > figures.best[round.difficulty]) figures.bestDaysAgo[round.difficulty] = round.daysAgo;
    figures.best[round.difficulty] = std::max(figures.best[round.difficulty], round.score);
  }
  return figures;
}

// The history is one the game could have recorded: a round ends when its balls are gone, ten and
// one more for each goal of a streak after its first, and each shot is a repetition; the client
// gets better over the fortnight.
TEST(DemoPlanTest, RoundsScoreAsTheGameScoresAndTheRangeOfMotionImproves) {
  for (const PlannedPrescription& planned : DemoPlan()) {
    SCOPED_TRACE(planned.prescription.joint);
    double firstWeek = 0.0, secondWeek = 0.0;
    int firstRounds = 0, secondRounds = 0;
    std::set<int> days;
    for (const PlannedRound& round : planned.rounds) {
      SCOPED_TRACE(std::to_string(round.daysAgo) + " days ago");
      EXPECT_GE(round.reps, 10) << "a round is at least its ten balls";
      EXPECT_LE(round.score, round.reps) << "more goals than shots";
      // The most extra balls a score can earn is 0 + 1 + ... + (score - 1), reached when all goals
      // form one streak. A score of 5 covers at most 5 * 4 / 2 = 10 extra balls, so at most 20
      // repetitions.
      EXPECT_GE(round.score * (round.score - 1) / 2, round.reps - 10)
          << "too few goals to earn the extra balls";
      EXPECT_GT(round.score, 0);
      EXPECT_GT(round.rom, 40.0f);
      EXPECT_LT(round.rom, 120.0f);
      (round.daysAgo >= 7 ? firstWeek : secondWeek) += round.rom;
      // A round 7 days ago still belongs to the first week and one 6 days ago to the second. The
      // same condition picks the sum and the count, so each mean divides matching figures.
      ++(round.daysAgo >= 7 ? firstRounds : secondRounds);
      days.insert(round.daysAgo);
    }
    // Both counts are divisors below, so an empty week has to end the test here.
    ASSERT_GT(firstRounds, 0);
    ASSERT_GT(secondRounds, 0);
    // The mean must rise by more than 5: from 70 to 76 passes, from 70 to 75 does not.
    EXPECT_GT(secondWeek / secondRounds, firstWeek / firstRounds + 5.0)
        << "no progress in the range of motion";
    // The set holds each day once however many rounds it had, so fewer than 14 entries means at
    // least one day of the fortnight has no round.
    EXPECT_LT(days.size(), 14u) << "no day missed";
  }
}

TEST_F(DemoDataTest, HistoryReadsBackWithStreaksTotalsTodayAndBestScores) {
  const DemoResult result = MakeDemoClient(Options());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_FALSE(result.remade);
  EXPECT_EQ(result.clientName, "Robin Example");

  const std::vector<PlannedPrescription> plan = DemoPlan();
  const auto list = LoadAsClient(result.username);
  ASSERT_EQ(list.size(), 2u) << "the registration's default prescription is replaced by the plan's two";
  // The knee prescription counts repetitions and the elbow one counts time, which is why different
  // streak getters are used below.
  const Prescription* knee = WithGoal(list, true);
  const Prescription* elbow = WithGoal(list, false);
  // Stops before the pointers are used if either kind of prescription is missing.
  ASSERT_TRUE(knee && elbow);

  // Streaks: the days since the one left out, never the whole fortnight.
  EXPECT_EQ(knee->GetRepsStreak(now), 4);
  // The elbow's day 3 is empty, which leaves days 2 and 1. The knee's day 5 is empty, which leaves
  // days 4 to 1. Today, only partly done, neither adds to the streak nor breaks it.
  EXPECT_EQ(elbow->GetTimeStreak(now), 2);
  // Today is partly done; the trophy row has full, partial and empty days.
  EXPECT_EQ(knee->PercentageCompleteForDay(now), 40);
  EXPECT_EQ(elbow->PercentageCompleteForDay(now), 40);
  // With a daily goal of 5 minutes, 300 s, this means 150 s were played. The 40 percent above
  // matches two whole minutes out of five, not the exact half, so the two figures are not
  // complements.
  EXPECT_FLOAT_EQ(elbow->GetTimeLeft(now), 150.0f);
  // A day without rounds has to read as 0 and not fail. The elbow's day 14 lies before the
  // earliest planned round, which is 13 days ago.
  const struct {
    const Prescription* prsc;
    int daysAgo;
    int percent;
  } days[] = {{knee, 1, 100},  {knee, 4, 100}, {knee, 5, 0},   {knee, 9, 60},   {knee, 12, 73},
              {elbow, 2, 100}, {elbow, 3, 0},  {elbow, 6, 80}, {elbow, 10, 60}, {elbow, 14, 0}};
  for (const auto& day : days) {
    EXPECT_EQ(day.prsc->PercentageCompleteForDay(now.AddDays(-day.daysAgo)), day.percent)
        << day.prsc->joint << ", " << day.daysAgo << " days ago";
  }
  EXPECT_EQ(knee->dailySessions.at(Prescription::StringDate(now.AddDays(-2))), 2);

  // The pairing relies on the plan's order, knee first and elbow second; swapping the plan's
  // entries would compare the wrong figures.
  for (const auto& [prsc, planned] : {std::pair{knee, plan[0]}, std::pair{elbow, plan[1]}}) {
    const PlanFigures figures = Figures(planned);
    SCOPED_TRACE(prsc->joint);
    // The getters and the stored totals are both compared with the plan, so a difference in either
    // one shows.
    EXPECT_EQ(prsc->GetTotalReps(), figures.reps);
    EXPECT_EQ(prsc->totalReps, figures.reps);
    EXPECT_EQ(prsc->GetTotalTime(), figures.seconds);
    EXPECT_EQ(prsc->totalPlayedTime, figures.seconds);
    EXPECT_EQ(prsc->totalSessions, figures.rounds);
    for (const char* difficulty : {"easy", "medium", "hard"}) {
      EXPECT_EQ(prsc->GetHighScore(difficulty), figures.best.at(difficulty)) << difficulty;
      EXPECT_GT(prsc->GetHighScore(difficulty), 0) << difficulty << " shows no best score";
      // Dated on the day it was played, not on the day the history was written.
      ASSERT_EQ(prsc->highScores.count(difficulty), 1u) << difficulty;
      // Both sides are reduced to a calendar date, so the time of day at which the round was
      // placed does not matter.
      EXPECT_EQ(
          Prescription::StringDate(DateTime::FromUnixSeconds(prsc->highScores.at(difficulty).timeStamp)),
          Prescription::StringDate(now.AddDays(-figures.bestDaysAgo.at(difficulty))))
          << difficulty;
    }
    EXPECT_FALSE(prsc->IsExpired());
    EXPECT_EQ(prsc->personalGoal, planned.prescription.personalGoal);
  }
  EXPECT_EQ(knee->joint, "Knee");
  EXPECT_EQ(knee->side, "Left");
  EXPECT_EQ(elbow->dailyGoal, 5);
  EXPECT_EQ(elbow->repsGoal, 0);
}

TEST_F(DemoDataTest, ClientIsRegisteredAsTheAppRegistersOneWithItsSessionFiles) {
  const DemoResult result = MakeDemoClient(Options());
  ASSERT_TRUE(result.ok) << result.error;
  // The clinician's id is taken from the created prescription, since the test itself knows only
  // the email address.
  const std::string clinician = result.prescriptions.at(0).second.clinician;
  const std::string uid = result.clientUid;

  std::optional<Json> entry = Node("clinicians/" + clinician + "/clients/" + uid);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, "Robin Example");
  std::optional<Json> user = Node("users/" + uid);
  ASSERT_TRUE(user);
  EXPECT_EQ((*user)["userType"], "client");
  EXPECT_EQ((*user)["userName"], "robin.demo");
  EXPECT_EQ((*user)["registeredBy"], clinician);
  std::optional<Json> client = Node("clients/" + uid);
  ASSERT_TRUE(client);
  EXPECT_EQ((*client)["clinician"], clinician);

  std::optional<Json> sessions = Node("sessions/" + clinician + "/" + uid);
  ASSERT_TRUE(sessions);
  const PlanFigures knee = Figures(DemoPlan()[0]);
  const PlanFigures elbow = Figures(DemoPlan()[1]);
  // One record for each planned round over both prescriptions; the result's own count must agree
  // with what the database holds.
  EXPECT_EQ(static_cast<int>(sessions->size()), knee.rounds + elbow.rounds);
  EXPECT_EQ(result.sessionRecords, knee.rounds + elbow.rounds);
  // One session's data file: the header lines and ten samples a second of its played time.
  const Json& first = sessions->begin().value();
  const std::string url = first["rawDataURL"].get<std::string>();
  // Checks that the address begins with the server's base, which the later cut relies on to leave
  // just the path.
  ASSERT_EQ(url.rfind(server.baseUrl(), 0), 0u) << url;
  httplib::Client http(server.baseUrl());
  http.set_tcp_nodelay(true);
  auto file = http.Get(url.substr(server.baseUrl().size()));
  ASSERT_TRUE(file && file->status == 200);
  const auto lines = std::count(file->body.begin(), file->body.end(), '\n');
  // A round of 90 s gives 2 + 900 = 902 lines. Line ends are counted, so the last line needs one
  // too.
  EXPECT_EQ(lines, 2 + 10 * first["playedTime"].get<int>());
  // The rounds lie in the last two weeks, none of them later than now.
  int64_t earliest = INT64_MAX;
  int64_t latest = 0;
  for (const auto& [id, record] : sessions->items()) {
    earliest = std::min(earliest, record["timeStamp"].get<int64_t>());
    // The time stamp is the start of a round, so its end is the stamp plus the played time.
    latest = std::max(latest, record["timeStamp"].get<int64_t>() + record["playedTime"].get<int64_t>());
  }
  // Only year, month and day are passed on, which leaves the time at 00:00.
  auto midnight = [](const DateTime& day) {
    return OrvelConnect::UnixTime(DateTime{day.year, day.month, day.day});
  };
  // Together with the next check this puts the first round on the day 13 days ago, so that the
  // history spans 14 days with today included.
  EXPECT_GE(earliest, midnight(now.AddDays(-13)));
  EXPECT_LT(earliest, midnight(now.AddDays(-12)));
  // Today's rounds end before now (or, just after midnight, in the day's first minutes).
  EXPECT_LE(latest, std::max(OrvelConnect::UnixTime(now), midnight(now) + 600));
}

TEST_F(DemoDataTest, SecondRunRemakesTheSameClientWithoutDuplicates) {
  const DemoResult first = MakeDemoClient(Options());
  ASSERT_TRUE(first.ok) << first.error;
  const DemoResult second = MakeDemoClient(Options());
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_TRUE(second.remade);
  // The account is reused, so its id stays the same and the counts below would double if the first
  // run's records were kept.
  EXPECT_EQ(second.clientUid, first.clientUid);
  const auto list = LoadAsClient(second.username);
  ASSERT_EQ(list.size(), 2u);
  // Twice the planned repetitions here would mean the old history was added to.
  EXPECT_EQ(WithGoal(list, true)->totalReps, Figures(DemoPlan()[0]).reps);
  const std::string clinician = second.prescriptions.at(0).second.clinician;
  std::optional<Json> clients = Node("clinicians/" + clinician + "/clients");
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->size(), 1u);
  std::optional<Json> sessions = Node("sessions/" + clinician + "/" + second.clientUid);
  ASSERT_TRUE(sessions);
  EXPECT_EQ(static_cast<int>(sessions->size()),
            Figures(DemoPlan()[0]).rounds + Figures(DemoPlan()[1]).rounds);
}

TEST_F(DemoDataTest, AccountLeftByAnInterruptedRunGetsItsRecords) {
  // A first attempt that stopped right after the account was made: no user record, no entry in
  // the clinician's list, no prescriptions.
  const platform::CloudConfig config = server.Config();
  {
    // A separately named app instance, so that the unfinished attempt shares no sign-in with the
    // run under test.
    std::shared_ptr<platform::CloudApp> cut = platform::CloudApp::GetInstance("cut-short", config);
    orveltest::Inbox<bool> made;
    // The same address the demo client gets, so the later run finds the account already taken.
    cut->Auth().CreateUserWithEmailAndPasswordAsync(
        "robin.demo@" + config.clientEmailDomain, config.clientAccountPassword,
        [&made](const platform::CloudError& error, std::optional<platform::CloudUser>) {
          made.Put(error.ok());
        });
    ASSERT_TRUE(made.Wait());
    // Wait only shows that the callback came; the stored value shows that the account was really
    // made.
    ASSERT_TRUE(made[0]);
    // Signed out, released and disposed before the real run starts, which therefore has to sign in
    // by itself.
    cut->Auth().SignOut();
    cut.reset();
    platform::CloudApp::Dispose("cut-short");
  }
  const DemoResult result = MakeDemoClient(Options());
  ASSERT_TRUE(result.ok) << result.error;
  // An existing account is enough to count as remade, even with no records behind it.
  EXPECT_TRUE(result.remade);
  const std::string clinician = result.prescriptions.at(0).second.clinician;
  // An empty optional compares unequal to a value, so a missing entry fails here without a
  // separate check.
  EXPECT_EQ(Node("clinicians/" + clinician + "/clients/" + result.clientUid), Json("Robin Example"));
  std::optional<Json> user = Node("users/" + result.clientUid);
  ASSERT_TRUE(user);
  EXPECT_EQ((*user)["registeredBy"], clinician);
  EXPECT_EQ((*user)["userType"], "client");
  EXPECT_TRUE(Node("clients/" + result.clientUid));
  const auto list = LoadAsClient(result.username);
  ASSERT_EQ(list.size(), 2u);
  // The streak shows that the history was written as well, not just the registration records.
  EXPECT_EQ(WithGoal(list, false)->GetTimeStreak(now), 2);
}

// The run has to report failure in its result and leave the database without any client node.
TEST_F(DemoDataTest, WrongClinicianPasswordMakesNothing) {
  DemoOptions options = Options();
  options.clinicianPassword = "not-the-password";
  const DemoResult result = MakeDemoClient(options);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("wrong"), std::string::npos) << result.error;
  EXPECT_FALSE(Node("clients"));
}

}  // namespace
}  // namespace demodata
