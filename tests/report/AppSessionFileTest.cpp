// Session files written by the app's own session record code read back with the movement they
// recorded: the writer's number forms (short floats, exponents, "-0") all parse.

#include <gtest/gtest.h>

#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "report/SessionAnalysis.h"
#include "report/SessionScript.h"

namespace {

// Fills a play session as the app would, turns it into text with GetDataString, parses that text
// and analyses the result, so that writer and reader are checked against each other. One test
// records scripted quaternion movement, the other single linear values and a session with no
// samples. The parser's issues are checked before the samples, since a parse problem would make
// the later numbers meaningless.
TEST(AppSessionFileTest, QuaternionSessionWrittenByTheAppReadsBackWithItsMovement) {
  reporttest::MovementScript script;
  script.repetitions = 9;
  script.rangeDegrees = 75;
  script.axis[0] = 0.2;
  script.axis[1] = 0.9;
  script.mounting2 = report::Normalised({0.1, 0.7, -0.2, 0.6});
  OrvelConnect::PlaySession session;
  session.playedReps = script.repetitions;
  session.sensorType = 1;
  session.calibrationStatus = 6;
  session.ROM = static_cast<float>(script.rangeDegrees);
  session.difficulty = "hard";
  // Times and rotations are narrowed to float before they are recorded, so the comparisons below
  // allow small differences.
  for (const auto& s : reporttest::ScriptSamples(script)) {
    session.AddDataValues(static_cast<float>(s.time), static_cast<float>(s.device1.x),
                          static_cast<float>(s.device1.y), static_cast<float>(s.device1.z),
                          static_cast<float>(s.device1.w), static_cast<float>(s.relative.x),
                          static_cast<float>(s.relative.y), static_cast<float>(s.relative.z),
                          static_cast<float>(s.relative.w), 3, 3);
  }
  OrvelConnect::Prescription prescription = OrvelConnect::Prescription::CreateDefaultPrescription("c", "k");
  auto file = report::ParseSessionFile(session.GetDataString(prescription), "app.data");
  ASSERT_TRUE(file.issues.empty()) << report::FormatIssue(file.issues.front());
  // Equal counts show that no sample was lost or added between the recorder and the parser.
  EXPECT_EQ(file.quaternionSamples.size(), session.SampledData().size());
  EXPECT_EQ(file.info.difficulty, "hard");
  EXPECT_NEAR(file.info.rom, 75.0, 1e-4);
  EXPECT_EQ(file.prescription.at("personalGoal"), "Play with Orvel Freestyle");
  auto analysis = report::AnalyseSession(file);
  // The range is worked out again from the samples, not copied from the header, hence the 2
  // degrees of slack.
  EXPECT_NEAR(analysis.rangeReached, script.rangeDegrees, 2.0);
  EXPECT_EQ(static_cast<int>(analysis.repetitions.size()), script.repetitions);
}

TEST(AppSessionFileTest, LinearAndHeaderOnlySessionsWrittenByTheApp) {
  OrvelConnect::Prescription prescription;
  OrvelConnect::PlaySession linear;
  linear.sensorType = 8;
  // Two rises and falls: up to 250 and down to 3, then up to 240 and down to 10. The analysis
  // should count 2 repetitions.
  const int values[] = {5, 120, 250, 130, 3, 240, 10};
  // Samples are 0.1 apart, and only the first gets 1e-5 added, giving a tiny nonzero time that
  // needs an exponent when written.
  for (int i = 0; i < 7; ++i)
    linear.AddDataValues(0.1f * static_cast<float>(i) + 1e-5f * (i == 0), values[i]);
  auto file = report::ParseSessionFile(linear.GetDataString(prescription), "linear.data");
  ASSERT_TRUE(file.issues.empty()) << report::FormatIssue(file.issues.front());
  ASSERT_EQ(file.linearSamples.size(), 7u);
  EXPECT_NEAR(file.linearSamples[0].time, 1e-5, 1e-9);  // written as "1E-05"
  EXPECT_EQ(report::AnalyseSession(file).repetitions.size(), 2u);

  // With no values added, the text must still parse without issues and give a header but no
  // samples.
  OrvelConnect::PlaySession empty;
  empty.sensorType = 1;
  empty.calibrationStatus = 2;
  auto header = report::ParseSessionFile(empty.GetDataString(prescription), "empty.data");
  EXPECT_TRUE(header.issues.empty());
  EXPECT_TRUE(header.hasHeader);
  EXPECT_FALSE(header.HasSamples());
}

}  // namespace
