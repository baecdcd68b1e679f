/*
 * Checks the smaller behaviours of the data records: display names, the exercises of a workout,
 * the update maps sent to the database, the text of a session's data file and the conversion of
 * dates to seconds. Catalogue and Ids serve the workout tests, one as input and the other to make
 * results comparable. Where a message is expected, the LogCapture is created before the call that
 * logs it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "data/DateTime.h"
#include "data/Enumerations.h"
#include "data/Exercise.h"
#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "data/RecordJson.h"
#include "data/User.h"
#include "engine/Log.h"

namespace OrvelConnect {
namespace {

// Neck and Back drop the side and Finger becomes plural. "Other" is treated like any other side,
// hence "Other Other".
TEST(RecordsTest, JointDisplayNames) {
  struct Case {
    const char* side;
    const char* joint;
    const char* name;
  };
  const std::array<Case, 6> cases{{
      {"Left", "Knee", "Left Knee"},
      {"Right", "Finger", "Right Fingers"},
      {"Left", "Neck", "Neck"},
      {"Right", "Back", "Back"},
      {"Other", "Other", "Other Other"},
      {"Right", "Elbow", "Right Elbow"},
  }};
  for (const Case& c : cases) {
    Exercise e;
    e.side = c.side;
    e.joint = c.joint;
    EXPECT_EQ(e.GetJointName(), c.name);
  }
}

// Pins numeric values as well as names, so reordering the enumerators fails here. Parsing is case
// sensitive and gives nothing for an unknown name.
TEST(RecordsTest, EnumerationNamesAndValues) {
  EXPECT_EQ(ToString(Joints::Elbow), "Elbow");
  EXPECT_EQ(static_cast<int>(Joints::Ankle), 8);
  EXPECT_EQ(ParseJoint("Finger"), Joints::Finger);
  EXPECT_FALSE(ParseJoint("finger"));
  EXPECT_EQ(ToString(Sides::Other), "Other");
  EXPECT_EQ(ParseSide("Right"), Sides::Right);
  EXPECT_EQ(static_cast<int>(SignInFaults::UNKNOWN), 2);
}

// Ids differ from keys ("3" holds "ex3"), so a result shows that the lookup went by key and
// returned the record.
std::vector<std::pair<std::string, Exercise>> Catalogue() {
  std::vector<std::pair<std::string, Exercise>> catalogue;
  for (const char* key : {"1", "3", "25", "40", "7"}) {
    Exercise e;
    e.id = std::string("ex") + key;
    catalogue.emplace_back(key, e);
  }
  return catalogue;
}

std::vector<std::string> Ids(const std::vector<Exercise>& exercises) {
  std::vector<std::string> ids;
  for (const Exercise& e : exercises) ids.push_back(e.id);
  return ids;
}

// Commas and spaces both separate, and empty pieces are skipped. Pieces are compared as numbers,
// so "+3" finds key 3, while numbers without an exercise are passed over without failing the list.
TEST(RecordsTest, WorkoutExercisesFollowTheCatalogue) {
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  };
  const std::array<Case, 6> cases{{
      {"40, 25 3", {"ex3", "ex40"}},  // catalogue order; 25 is not an exercise key
      {"3,3", {"ex3", "ex3"}},        // named twice, listed twice
      {"  7 ,, 1  ", {"ex1", "ex7"}},
      {"", {}},
      {"99 -4", {}},
      {"+3", {"ex3"}},
  }};
  for (const Case& c : cases) {
    Workout w;
    w.exercises = c.text;
    EXPECT_EQ(Ids(w.GetExercises(Catalogue())), c.ids) << '"' << c.text << '"';
  }
}

// One bad piece empties the whole list, even beside a valid 3, and logs an error naming the
// workout. A semicolon is no separator, and the last text is too large for a 32-bit integer.
TEST(RecordsTest, AWorkoutPieceThatIsNoNumberFailsTheList) {
  for (const char* text : {"3 x", "3;7", "1.5", "99999999999"}) {
    engine::LogCapture log;
    Workout w;
    w.id = "w1";
    w.exercises = text;
    EXPECT_TRUE(w.GetExercises(Catalogue()).empty()) << text;
    EXPECT_TRUE(log.Contains(engine::LogLevel::ERROR, "Workout w1")) << text;
  }
}

TEST(RecordsTest, UserTextAndExpiry) {
  User u;
  u.firstName = "Ann";
  u.lastName = "Lee";
  u.email = "ann@example.org";
  EXPECT_EQ(u.ToString(), "User -> Ann Lee: ann@example.org");
  // The opposite of a Prescription, where an expiration of 0 never ends.
  EXPECT_TRUE(u.IsExpired());  // 0 is always expired
  u.subscriptionExpiration = UnixTimeNow() + 3600;
  EXPECT_FALSE(u.IsExpired());
  const auto update = u.GetUpdateData("uid7");
  // The update holds one full path, so writing it leaves the user's other fields alone.
  ASSERT_EQ(update.size(), 1u);
  EXPECT_NEAR(update.at("users/uid7/lastSignIn").get<double>(), static_cast<double>(UnixTimeNow()), 5.0);
}

TEST(RecordsTest, SessionDataFile) {
  PlaySession session;
  session.client = "c1";
  session.prescriptionID = "p1";
  // The order changes on the way to the file: the last value of each group of four is written
  // first, so 0.258819, 0, 0, 0.9659258 comes out as 0.9659258, 0.258819, 0, 0.
  session.AddDataValues(12.34f, 0.258819f, 0.0f, 0.0f, 0.9659258f, 0.0f, 0.0f, 0.0f, 1.0f, 3, 3);
  session.AddDataValues(0.5f, 255);
  Prescription prsc;
  const std::string text = session.GetDataString(prsc);
  // The text is positions, session, prescription, then samples. No positions are set yet, so it
  // opens with a bare line break.
  EXPECT_EQ(text, "\n" + RecordToJsonText(session) + "\n" + RecordToJsonText(prsc) +
                      "\n12.34, 0.9659258, 0.258819, 0, 0, 1, 0, 0, 0, 3, 3\n0.5, 255");

  session.SetPositionsData("positions");
  // An rfind limited to position 0 tests that the text starts this way: the positions now come
  // before the session's JSON.
  EXPECT_EQ(session.GetDataString(prsc).rfind("positions\n{", 0), 0u);

  engine::LogCapture log;
  const auto update = session.GetUpdateData("s9");
  EXPECT_EQ(update.at("prescriptions/c1/p1/sessions/s9"), true);
  EXPECT_TRUE(log.Contains("Getting prescription updates for the new session"));

  // Discarding both marks the session invalid and drops its samples.
  session.DiscardData();
  EXPECT_FALSE(session.validSession);
  EXPECT_TRUE(session.SampledData().empty());
}

// Expected seconds take the fields as they stand, with no zone offset. In the last case the moment
// is -0.5 s, which truncates to 0 where rounding down would give -1.
TEST(RecordsTest, UnixSecondsOfTheLocalWallClock) {
  struct Case {
    DateTime date;
    int64_t seconds;
  };
  const std::array<Case, 4> cases{{
      {{1970, 1, 1, 0, 0, 0, 0}, 0},
      {{2021, 3, 5, 13, 45, 30, 999}, 1614951930},
      {{2000, 2, 29, 23, 59, 59, 0}, 951868799},
      {{1969, 12, 31, 23, 59, 59, 500}, 0},  // the fraction is dropped toward zero
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(UnixTime(c.date), c.seconds);
  }
  EXPECT_EQ(DateTime::FromUnixSeconds(1614951930), (DateTime{2021, 3, 5, 13, 45, 30, 0}));
  EXPECT_EQ((DateTime{2021, 1, 1}).AddDays(-1).DayKey(), "31_12_2020");
  EXPECT_EQ((DateTime{2021, 4, 7}).DateText(), "2021-04-07");
  // The clock is read twice and a second may turn in between, so the comparison allows for 2.
  const DateTime now = DateTime::Now();
  EXPECT_NEAR(static_cast<double>(UnixTimeNow()), static_cast<double>(UnixTime(now)), 2.0);
}

}  // namespace
}  // namespace OrvelConnect
