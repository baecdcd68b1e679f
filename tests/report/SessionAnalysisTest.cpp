/*
 * Checks how a recorded session becomes a trace and a list of repetitions. Most tests generate a
 * session file's text from a script with known range and count, pass it through ParseSessionFile
 * and AnalyseSession, and compare the result with the script. They cover joint angles from two
 * sensors, the linear sensor and a file without samples. FindRepetitions is also tested alone on
 * short lists of values.
 */
#include "report/SessionAnalysis.h"

#include <gtest/gtest.h>

#include "report/SessionScript.h"

namespace {

using reporttest::MovementScript;

struct ScriptCase {
  const char* name;
  MovementScript script;
};

// Noise and resting time keep the script's defaults; tests that depend on them set them on the
// returned script.
MovementScript Script(int reps, double range, double ax, double ay, double az, report::Quaternion m1,
                      report::Quaternion m2, bool startAtEnd = false, double period = 3.0) {
  MovementScript script;
  script.repetitions = reps;
  script.rangeDegrees = range;
  script.axis[0] = ax;
  script.axis[1] = ay;
  script.axis[2] = az;
  script.mounting1 = m1;
  script.mounting2 = m2;
  script.startAtEnd = startAtEnd;
  script.periodSeconds = period;
  return script;
}

TEST(SessionAnalysisTest, ScriptedMovementsGiveTheirRangeAndRepetitionCount) {
  report::Quaternion tilted = report::Normalised({0.3, -0.2, 0.5, 0.8});
  report::Quaternion turned = report::Normalised({-0.6, 0.1, 0.2, 0.7});
  // The mountings turn the sensors on the limb, which must not change the measured angle. The last
  // case starts bent, and its lowest value must still be 0 and its count 8.
  const ScriptCase cases[] = {
      {"elbow, sensors aligned", Script(10, 90, 1, 0, 0, {}, {})},
      {"oblique axis, mounted askew", Script(6, 45, 0.3, 0.9, 0.3, tilted, turned)},
      {"large range, quick", Script(15, 130, 0, 0, 1, turned, tilted, false, 2.0)},
      {"small range, one repetition", Script(1, 20, 0, 1, 0, tilted, {})},
      {"begins at the end position", Script(8, 70, 1, 1, 0, {}, tilted, true)},
  };
  for (const auto& c : cases) {
    auto file = report::ParseSessionFile(reporttest::QuaternionSessionText(c.script), c.name);
    ASSERT_TRUE(file.issues.empty()) << c.name;
    auto analysis = report::AnalyseSession(file);
    EXPECT_EQ(analysis.kind, report::TraceKind::JOINT_ANGLE);
    EXPECT_NEAR(analysis.rangeReached, c.script.rangeDegrees, 2.0) << c.name;
    EXPECT_NEAR(analysis.minValue, 0.0, 1e-9) << c.name;
    EXPECT_EQ(static_cast<int>(analysis.repetitions.size()), c.script.repetitions) << c.name;
    for (const auto& rep : analysis.repetitions) {
      // For the 90 degree script, each peak must pass 81 degrees and each repetition must start
      // below 9.
      EXPECT_GT(rep.peakValue, 0.9 * c.script.rangeDegrees) << c.name;
      EXPECT_LT(analysis.values[rep.startIndex], 0.1 * c.script.rangeDegrees) << c.name;
    }
  }
}

TEST(SessionAnalysisTest, AngleGrowsAwayFromTheStartingPostureAndPeaksFallMidRepetition) {
  MovementScript script = Script(3, 60, 1, 0, 0, {}, {});
  // Without noise the tolerances can be much tighter than in the test above.
  script.noiseDegrees = 0.0;
  auto file = report::ParseSessionFile(reporttest::QuaternionSessionText(script), "clean");
  auto analysis = report::AnalyseSession(file);
  ASSERT_EQ(analysis.repetitions.size(), 3u);
  EXPECT_NEAR(analysis.values.front(), 0.0, 0.01);
  for (int n = 0; n < 3; ++n) {
    // Each repetition peaks halfway through its period, so with 3 s periods the peaks come 1.5,
    // 4.5 and 7.5 s after the opening rest.
    double expectedPeak = script.restSeconds + (n + 0.5) * script.periodSeconds;
    EXPECT_NEAR(analysis.times[analysis.repetitions[n].peakIndex], expectedPeak, 0.15);
    EXPECT_NEAR(analysis.repetitions[n].peakValue, 60.0, 0.5);
  }
  // The hinge was about the first sensor's x axis; the sign follows the movement.
  EXPECT_NEAR(std::fabs(analysis.axis[0]), 1.0, 1e-3);
}

TEST(SessionAnalysisTest, AStillJointGivesNoRepetitions) {
  MovementScript script = Script(0, 0, 1, 0, 0, {}, {});
  // With no repetitions, the rest is what gives the file its samples. The limit of 3 degrees below
  // leaves room for the script's noise.
  script.restSeconds = 5.0;
  auto analysis =
      report::AnalyseSession(report::ParseSessionFile(reporttest::QuaternionSessionText(script), "still"));
  EXPECT_EQ(analysis.kind, report::TraceKind::JOINT_ANGLE);
  EXPECT_LT(analysis.rangeReached, 3.0);
  EXPECT_TRUE(analysis.repetitions.empty());
}

TEST(SessionAnalysisTest, LinearSensorUsesTheGamesStartAndEndZones) {
  struct Case {
    int reps, low, high, expected;
  };
  // A repetition counts only if the value gets below 32 and then above 223. The last case, 31 to
  // 224, passes each mark by one and has a range of 193.
  const Case cases[] = {
      {7, 10, 245, 7},  // full swings
      {5, 40, 245, 0},  // never back in the start zone (below 32)
      {4, 20, 220, 0},  // never into the end zone (above 223)
      {3, 31, 224, 3},  // just inside both zones
  };
  for (const auto& c : cases) {
    auto file = report::ParseSessionFile(reporttest::LinearSessionText(c.reps, c.low, c.high), "linear");
    ASSERT_TRUE(file.issues.empty());
    auto analysis = report::AnalyseSession(file);
    EXPECT_EQ(analysis.kind, report::TraceKind::LINEAR);
    EXPECT_EQ(static_cast<int>(analysis.repetitions.size()), c.expected) << c.low << ".." << c.high;
    EXPECT_DOUBLE_EQ(analysis.rangeReached, c.high - c.low);
  }
}

TEST(SessionAnalysisTest, RepetitionFinderNeedsALowBeforeEachHigh) {
  struct Case {
    std::vector<double> values;
    size_t expected;
  };
  // The low mark is 3 and the high mark 7. In the third case the dips to 6 fall below the high
  // mark but never reach the low one, so no new repetition begins.
  const Case cases[] = {
      {{0, 10, 0, 10, 0}, 2},
      {{10, 0, 10}, 1},            // begins high: the first high counts nothing
      {{0, 10, 6, 10, 6, 10}, 1},  // wobbling near the top is one repetition
      {{0, 5, 0, 5}, 0},           // never above the high mark
      {{}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report::FindRepetitions(c.values, 3, 7).size(), c.expected);
  }
}

// Two header records without samples are a valid session with nothing to draw: the kind is NONE
// and the values are empty.
TEST(SessionAnalysisTest, HeaderOnlyFileHasNoTrace) {
  std::string text =
      "\n" + reporttest::SessionRecordJson(1, 2, 0, 0) + "\n" + reporttest::PrescriptionRecordJson();
  auto analysis = report::AnalyseSession(report::ParseSessionFile(text, "header"));
  EXPECT_EQ(analysis.kind, report::TraceKind::NONE);
  EXPECT_TRUE(analysis.values.empty());
}

}  // namespace
