/*
 * Session texts go through ParseSessionFile, and the header, samples and issues that come back are
 * compared with what was put in. A text has an optional empty position line, the session record,
 * the prescription record and then one sample per line. Sensor type 1 is used for quaternion
 * samples and 8 for linear ones. Problems are returned as issues with a source and a line number,
 * so one bad line costs its own sample and leaves the others in place.
 */
#include "report/SessionFile.h"

#include <gtest/gtest.h>

#include "report/SessionScript.h"

namespace {

using report::ParseSessionFile;

TEST(SessionFileTest, ReadsHeaderAndQuaternionLinesWithWFirst) {
  // Each sample line holds eleven values: time, the first sensor as w, x, y, z, the relative
  // rotation in the same order, and two calibration levels. 0.9659258 and 0.258819 are the cosine
  // and sine of 15 degrees, so with w first the first sensor is turned 30 degrees about y.
  std::string text = "\n" + reporttest::SessionRecordJson(1, 6, 87.5, 4) + "\n" +
                     reporttest::PrescriptionRecordJson() +
                     "\n12.34, 0.9659258, 0, 0.258819, 0, 1, 0, 0, 0, 3, 3"
                     "\n12.44, 1, 0, 0, 0, 0.7071068, 0.7071068, 0, 0, 3, 2";
  auto file = ParseSessionFile(text, "s.data");
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(file.issues.empty()) << report::FormatIssue(file.issues.front());
  ASSERT_TRUE(file.hasHeader);
  EXPECT_EQ(file.info.playedReps, 4);
  EXPECT_EQ(file.info.calibrationStatus, 6);
  EXPECT_FLOAT_EQ(file.info.rom, 87.5f);
  EXPECT_EQ(file.info.difficulty, "medium");
  EXPECT_EQ(file.prescription.at("joint"), "Knee");
  ASSERT_EQ(file.quaternionSamples.size(), 2u);
  const auto& first = file.quaternionSamples[0];
  EXPECT_DOUBLE_EQ(first.time, 12.34);
  EXPECT_DOUBLE_EQ(first.device1.w, 0.9659258);
  EXPECT_DOUBLE_EQ(first.device1.y, 0.258819);
  EXPECT_DOUBLE_EQ(first.relative.w, 1.0);
  const auto& second = file.quaternionSamples[1];
  EXPECT_NEAR(second.relative.x, 0.7071068, 1e-6);
  // The levels 3 and 2 differ on this line, so mixing up the last two columns would show here.
  EXPECT_EQ(second.calibration2, 2);
}

TEST(SessionFileTest, ReadsLinearLinesAndToleratesCrLfAndAMissingPositionLine) {
  std::string text = reporttest::SessionRecordJson(8, 0, 0, 1) + "\r\n" +
                     reporttest::PrescriptionRecordJson() + "\r\n0, 12\r\n0.1, 255\r\n0.2, 1E+01";
  auto file = ParseSessionFile(text, "linear.data");
  ASSERT_TRUE(file.hasHeader);
  EXPECT_TRUE(file.IsLinear());
  ASSERT_EQ(file.linearSamples.size(), 2u);
  EXPECT_EQ(file.linearSamples[1].value, 255);
  // "1E+01" is no whole number as the app writes linear values.
  ASSERT_EQ(file.issues.size(), 1u);
  EXPECT_EQ(file.issues[0].line, 5);
}

struct BadLineCase {
  std::string line;
  // Enough of the issue's text to tell which check refused the line.
  std::string messagePart;
};

TEST(SessionFileTest, ReportsEachBadLineWithItsNumberAndKeepsTheRest) {
  // The rows cover a missing column, a word for a number, an unreadable time, a time before the
  // previous 0.1, an all-zero quaternion that has no direction to normalise, and NaN, which some
  // number parsers accept.
  const BadLineCase cases[] = {
      {"0.3, 1, 0, 0, 0, 1, 0, 0, 0, 3", "found 10"},
      {"0.3, 1, 0, 0, 0, one, 0, 0, 0, 3, 3", "does not parse"},
      {"abc, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3", "time"},
      {"0.05, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3", "backwards"},
      {"0.3, 1, 0, 0, 0, 0, 0, 0, 0, 3, 3", "not a rotation"},
      {"0.3, 1, 0, 0, 0, NaN, 0, 0, 0, 3, 3", "does not parse"},
  };
  for (const auto& c : cases) {
    std::string text = "\n" + reporttest::SessionRecordJson(1, 6, 90, 1) + "\n" +
                       reporttest::PrescriptionRecordJson() + "\n0.1, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3\n" +
                       c.line + "\n0.4, 1, 0, 0, 0, 1, 0, 0, 0, 3, 3";
    auto file = ParseSessionFile(text, "bad.data");
    ASSERT_EQ(file.issues.size(), 1u) << c.line;
    EXPECT_EQ(file.issues[0].source, "bad.data");
    EXPECT_EQ(file.issues[0].line, 5) << c.line;
    EXPECT_NE(file.issues[0].message.find(c.messagePart), std::string::npos) << file.issues[0].message;
    EXPECT_EQ(file.quaternionSamples.size(), 2u) << c.line;
  }
}

TEST(SessionFileTest, ATruncatedFileKeepsItsCompleteLinesAndSaysSo) {
  std::string whole = reporttest::QuaternionSessionText({});
  // The text ends in ", 3, 3". rfind gives the last comma, and stepping back 3 more characters
  // drops the other calibration value too, so the last line keeps 9 of its 11 values.
  std::string cut = whole.substr(0, whole.rfind(", ", whole.size() - 1) - 3);
  auto full = ParseSessionFile(whole, "whole.data");
  auto file = ParseSessionFile(cut, "cut.data");
  ASSERT_EQ(file.issues.size(), 1u);
  // The cut text has no final newline, so its last line number is the newline count plus one.
  int lines = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1;
  EXPECT_EQ(file.issues[0].line, lines);
  EXPECT_NE(file.issues[0].message.find("truncated"), std::string::npos);
  EXPECT_EQ(file.quaternionSamples.size() + 1, full.quaternionSamples.size());
}

TEST(SessionFileTest, AForeignOrHeaderlessFileIsRefusedWithAReason) {
  // "hello\nworld\n1, 2" ends in what could pass for a linear sample, but without a header no
  // sample may be taken from it. The whole text gives one issue, not one per line.
  const std::string cases[] = {"", "\x89PNG\r\n\x1a\n\0\0\0", "hello\nworld\n1, 2", "\n{not json\n{}"};
  for (const auto& text : cases) {
    auto file = ParseSessionFile(text, "foreign.data");
    EXPECT_FALSE(file.hasHeader);
    EXPECT_FALSE(file.HasSamples());
    ASSERT_EQ(file.issues.size(), 1u);
    EXPECT_NE(file.issues[0].message.find("not a session data file"), std::string::npos);
  }
}

TEST(SessionFileTest, AHeaderOnlyFileHasNoSamplesAndNoIssues) {
  std::string text =
      "\n" + reporttest::SessionRecordJson(1, 2, 0, 0) + "\n" + reporttest::PrescriptionRecordJson();
  auto file = ParseSessionFile(text, "header.data");
  EXPECT_TRUE(file.hasHeader);
  EXPECT_FALSE(file.HasSamples());
  EXPECT_TRUE(file.issues.empty());
}

TEST(SessionFileTest, AMissingFileIsAnIssueNotACrash) {
  auto file = report::ReadSessionFile("/nonexistent/folder/x.data");
  EXPECT_FALSE(file.hasHeader);
  ASSERT_EQ(file.issues.size(), 1u);
  EXPECT_EQ(file.issues[0].source, "/nonexistent/folder/x.data");
}

}  // namespace

TEST(SessionFileTest, AWholeNumberTooLargeForItsFieldIsReportedNotWrapped) {
  struct Row {
    std::string record;
    int playedTime;
    int64_t timeStamp;
    // One issue is expected for each field out of range; that field then stays 0.
    size_t issues;
  };
  // The limits themselves must pass and the next number beyond must not. 4294967297 is 2^32 + 1
  // and would wrap to a believable 1. Numbers written as decimals need their own rows:
  // 9223372036854775808.0 is exactly 2^63, the value INT64_MAX rounds up to as a double, so a
  // plain "not greater than" comparison would let it in.
  const Row rows[] = {
      {R"({"playedTime":2147483647,"timeStamp":9223372036854775807})", 2147483647, INT64_MAX, 0},
      {R"({"playedTime":-2147483648,"timeStamp":-9223372036854775808})", INT32_MIN, INT64_MIN, 0},
      {R"({"playedTime":2147483648,"timeStamp":9223372036854775808})", 0, 0, 2},
      {R"({"playedTime":4294967297,"timeStamp":18446744073709551615})", 0, 0, 2},
      {R"({"playedTime":-2147483649})", 0, 0, 1},
      {R"({"playedTime":1e300,"timeStamp":-1e300})", 0, 0, 2},
      {R"({"playedTime":2147483648.0,"timeStamp":9223372036854775808.0})", 0, 0, 2},
      {R"({"playedTime":-2147483648.0,"timeStamp":1.7e9})", INT32_MIN, 1700000000, 0},
  };
  for (const Row& row : rows) {
    auto file = ParseSessionFile(row.record + "\n{}", "range.data");
    // A refused field must not cost the header.
    ASSERT_TRUE(file.hasHeader) << row.record;
    EXPECT_EQ(file.info.playedTime, row.playedTime) << row.record;
    EXPECT_EQ(file.info.timeStamp, row.timeStamp) << row.record;
    EXPECT_EQ(file.issues.size(), row.issues) << row.record;
  }
}
