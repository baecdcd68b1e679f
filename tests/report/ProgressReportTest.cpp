/*
 * Checks the progress report at three levels against one scripted prescription. The first tests
 * call ComputeFigures on the seed's record and compare the result with the app's own Prescription
 * statistics and with figures worked out by hand. The fixture's tests write the seed as an
 * exported folder, run the built tool on it, and judge the exit code, the printed output and the
 * text of the PDF. The last tests ask FolderSource directly which names it accepts and which
 * exported file answers a path. The folder has to be written before the tool runs, and a changed
 * seed has to be written again.
 */
#include "report/ProgressReport.h"

#include <gtest/gtest.h>

#include <regex>

#include "ProgressSeed.h"
#include "ReportTestSupport.h"
#include "data/Prescription.h"
#include "report/Drawing.h"
#include "report/FolderSource.h"
#include "report/ProgressFigures.h"

namespace {

using reporttest::ProgressSeed;

// The prescription as the app holds it, built here straight from the seed's maps.
OrvelConnect::Prescription SeedPrescription(const ProgressSeed& seed) {
  // Only the goals and the two daily maps are copied, so the totals the tests compare with come
  // from the days and not from the record's stored totals. The seed is const here, and looking up
  // a missing key in const JSON is undefined, so all four keys must be present.
  OrvelConnect::Prescription p;
  p.repsGoal = seed.prescription["repsGoal"];
  p.dailyGoal = seed.prescription["dailyGoal"];
  for (const auto& [day, value] : seed.prescription["dailyReps"].items()) p.dailyReps[day] = value;
  for (const auto& [day, value] : seed.prescription["dailyActivity"].items()) p.dailyActivity[day] = value;
  return p;
}

TEST(ProgressFiguresTest, FiguresAreTheRecordsOwnStatistics) {
  ProgressSeed seed = reporttest::MakeProgressSeed("clin-1");
  report::Issues issues;
  auto figures = report::ComputeFigures(seed.prescription, seed.asOf, "p", issues);
  EXPECT_TRUE(issues.empty());
  OrvelConnect::Prescription expected = SeedPrescription(seed);
  // Today's 10 repetitions are below the goal of 30 but do not end the streak: it counts back from
  // yesterday through 35, 30, 41, 33 and 30, and stops at the day with 12.
  EXPECT_EQ(figures.repsStreak, ProgressSeed::EXPECTED_STREAK);
  EXPECT_EQ(figures.repsStreak, expected.GetRepsStreak(seed.asOf));
  EXPECT_EQ(figures.timeStreak, expected.GetTimeStreak(seed.asOf));
  EXPECT_EQ(figures.totalReps, expected.GetTotalReps());
  EXPECT_EQ(figures.totalTime, expected.GetTotalTime());
  // The seed gives one session to each day from today back to 14 days ago, hence 15.
  EXPECT_EQ(figures.totalSessions, 15);
  EXPECT_EQ(figures.todayPercentage, 33);  // 10 of 30
  // The days run from oldest to newest: index 27 is the report's day, 26 is yesterday and 0 is 27
  // days back.
  ASSERT_EQ(figures.days.size(), 28u);
  EXPECT_EQ(figures.days.back().day.DayKey(), seed.asOf.DayKey());
  EXPECT_EQ(figures.days.back().value, ProgressSeed::REPS_TODAY);
  EXPECT_EQ(figures.days[26].value, ProgressSeed::REPS_BACK[0]);
  // Yesterday had 35 of 30 repetitions, which is past the goal, so the percentage stops at 100.
  EXPECT_EQ(figures.days[26].percentage, 100);
  EXPECT_EQ(figures.days[0].value, 0);  // before the prescription's first result
  ASSERT_EQ(figures.bestScores.size(), 2u);
  EXPECT_EQ(figures.bestScores[1].difficulty, "medium");
  EXPECT_EQ(figures.bestScores[1].score, 340);
}

TEST(ProgressFiguresTest, TimeGoalCountsWholeMinutesWhenNoRepetitionGoal) {
  ProgressSeed seed = reporttest::MakeProgressSeed("clin-1");
  // A repetition goal of 0 makes the daily goal of 5 minutes the one that counts.
  seed.prescription["repsGoal"] = 0;
  seed.prescription["dailyActivity"][reporttest::DayKey(seed.asOf, 1)] = 299;
  // The expected prescription is taken before the malformed day goes in, so it holds the valid
  // days alone. ComputeFigures must then skip that day, report it as one issue naming its key, and
  // still reach the same streak.
  OrvelConnect::Prescription expected = SeedPrescription(seed);
  seed.prescription["dailyActivity"]["bad_day"] = "lots";
  report::Issues issues;
  auto figures = report::ComputeFigures(seed.prescription, seed.asOf, "p", issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_NE(issues[0].source.find("bad_day"), std::string::npos);
  EXPECT_FALSE(figures.repsGoalCounts);
  EXPECT_EQ(figures.goal, 5);
  EXPECT_EQ(figures.days[26].value, 4);        // 299 s is 4 whole minutes
  EXPECT_EQ(figures.days[26].percentage, 80);  // of 5
  EXPECT_EQ(figures.timeStreak, expected.GetTimeStreak(seed.asOf));
}

// Monday is 0 and Sunday is 6. 1 January 1970 was a Thursday, so it gives 3; 29 December 1969
// checks a day before the epoch, and 29 February 2024 a leap day.
TEST(ProgressFiguresTest, WeekdaysRunFromMonday) {
  const std::pair<OrvelConnect::DateTime, int> cases[] = {
      {{1970, 1, 1}, 3}, {{2026, 3, 15}, 6}, {{2026, 3, 9}, 0}, {{2024, 2, 29}, 3}, {{1969, 12, 29}, 0}};
  for (const auto& [day, weekday] : cases) EXPECT_EQ(report::Weekday(day), weekday) << day.DayKey();
}

// Each week counts the days the goal was met, of the days from the prescription's creation up
// to the report's day.
TEST(ProgressFiguresTest, WeeksCountTheDaysTheGoalWasMet) {
  // In the week from 9 March the seed has 12, 30, 33, 41, 30, 35 and 10 repetitions, so 5 of 7
  // days meet the goal of 30. A report made on Wednesday the 11th sees only the first three of
  // them, hence 2 of 3.
  ProgressSeed seed = reporttest::MakeProgressSeed("clin-1");  // made on Monday 23 Feb 2026
  struct Case {
    OrvelConnect::DateTime asOf;
    std::vector<std::pair<int, int>> lastWeeks;  // met, counted; the weeks before count nothing
  };
  const Case cases[] = {
      {{2026, 3, 15, 23, 59, 59}, {{1, 7}, {5, 7}, {5, 7}}},
      {{2026, 3, 11, 23, 59, 59}, {{1, 7}, {5, 7}, {2, 3}}},
      {{2026, 2, 24, 23, 59, 59}, {{0, 2}}},
  };
  for (const auto& c : cases) {
    report::Issues issues;
    auto figures = report::ComputeFigures(seed.prescription, c.asOf, "p", issues);
    ASSERT_EQ(figures.weeks.size(), static_cast<size_t>(report::REPORT_WEEKS));
    // The last week is the one holding the report's day, even when it is not over: Wednesday 11
    // March less 2 days is Monday the 9th.
    EXPECT_EQ(figures.weeks.back().monday.DayKey(), c.asOf.AddDays(-report::Weekday(c.asOf)).DayKey());
    // The expected weeks are lined up with the end of the list, and the weeks before them must be
    // 0 of 0. A case may not list more than REPORT_WEEKS weeks, or this unsigned subtraction
    // wraps.
    size_t first = figures.weeks.size() - c.lastWeeks.size();
    for (size_t i = 0; i < figures.weeks.size(); ++i) {
      std::pair<int, int> expected = i < first ? std::pair<int, int>{0, 0} : c.lastWeeks[i - first];
      EXPECT_EQ(figures.weeks[i].daysMet, expected.first) << c.asOf.DayKey() << " week " << i;
      EXPECT_EQ(figures.weeks[i].daysCounted, expected.second) << c.asOf.DayKey() << " week " << i;
    }
  }
}

// Gives each test its own scratch folder with the seed exported under "export". Reports go beside
// the export, so TearDown removes both at once.
class ProgressReportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = reporttest::ScratchDir();
    seed = reporttest::MakeProgressSeed("clin-1");
    reporttest::WriteSeedFolder(seed, dir / "export");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Builds the command line for a valid request. The paths are in single quotes because the line
  // goes through a shell. The fixed --as-of day keeps the figures the same whatever day the tests
  // run; `extra` is added at the end for further options.
  std::string Arguments(const std::string& output, const std::string& extra = "") {
    return "prescription --from '" + (dir / "export").string() + "' --client " + seed.client +
           " --prescription " + seed.key + " --as-of 2026-03-15 -o '" + output + "' " + extra;
  }

  std::filesystem::path dir;
  ProgressSeed seed;
};

TEST_F(ProgressReportFolderTest, ReportHoldsTheStatisticsAndEverySession) {
  std::filesystem::path pdf = dir / "report.pdf";
  // The seed files its last session under the client's own account and the other nine under the
  // clinician, so reaching "10 of 10" also shows that both places are searched.
  auto result = reporttest::RunTool(Arguments(pdf.string()));
  // A missing data file and a truncated one are reported; the report is still made.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // The files of a folder are read, not downloaded.
  EXPECT_NE(result.output.find("Reading session file 10 of 10 from " + (dir / "export").string()),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Downloading"), std::string::npos) << result.output;
  // Session 5 names a file that was never stored, and session 7's file lacks its last 9
  // characters. The truncated one must be reported with the number of the line where reading
  // failed.
  EXPECT_NE(result.output.find("file-5.data"), std::string::npos) << result.output;
  EXPECT_TRUE(std::regex_search(result.output, std::regex("file-7\\.data:[0-9]+: .*truncated")))
      << result.output;
  EXPECT_EQ(result.output.find("session-other-prescription"), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  // The first check ties the tool's PDF to ReportPageCount, the second pins the count itself, so
  // the two cannot drift together unnoticed.
  EXPECT_EQ(reporttest::PdfPages(pdf), report::ReportPageCount(10));
  EXPECT_EQ(report::ReportPageCount(10), 3);

  OrvelConnect::Prescription expected = SeedPrescription(seed);
  std::string text = reporttest::PdfText(pdf);
  struct Expectation {
    std::string pattern;
  };
  // The patterns are regular expressions: " +" takes up the varying number of spaces pdftotext
  // puts between columns, and literal brackets are escaped. In the Hoop Shot row the dash stands
  // where the seed has no score.
  const Expectation expectations[] = {
      {"Ada Lovelace"},
      {"Bend the left knee"},
      {"Left Knee · Knee flexion +Goal: 30 repetitions a day"},
      {"Repetition streak +" + std::to_string(expected.GetRepsStreak(seed.asOf)) + " days"},
      {"Time streak +" + std::to_string(expected.GetTimeStreak(seed.asOf)) + " days"},
      {"Total repetitions +" + std::to_string(expected.GetTotalReps())},
      {"Total time played +" + report::FormatHoursMinutes(expected.GetTotalTime())},
      {"Sessions played +15"},
      {"Today +33 % of the goal"},
      {"as of 15 Mar 2026"},
      {"goal: 30 a day"},
      {"Hoop Shot +120 \\(3 Mar 2026\\) +340 \\(12 Mar 2026\\) +–"},
      {"Keep the heel on the floor"},
      {"Range of motion per session"},
      {"Goal met, days a week"},
      {"1/7"},
      {"5/7"},
      {"10 play sessions in this report"},
      {"Page 3 of 3"},
      {"No data file was uploaded"},
      {"could not be read"},
      {"No movement data"},
      {"poorly"},
  };
  for (const auto& e : expectations) {
    EXPECT_TRUE(std::regex_search(text, std::regex(e.pattern))) << e.pattern << "\n" << text;
  }
  EXPECT_EQ(expected.GetRepsStreak(seed.asOf), 5);
  // Each session's small plot names its day and repetitions.
  for (const auto& session : seed.sessions) {
    std::string day = report::FormatDate(session.record["timeStamp"].get<int64_t>());
    EXPECT_NE(text.find(day), std::string::npos) << day;
  }
  // The scratch folder goes away in TearDown, so the report is copied out first. The output folder
  // outlives a run, and without overwrite_existing the copy would throw the next time.
  std::filesystem::copy_file(pdf, reporttest::OutputDir() / "progress-report.pdf",
                             std::filesystem::copy_options::overwrite_existing);
  reporttest::RenderPage(pdf, 1, reporttest::OutputDir() / "progress-report-page1");
  reporttest::RenderPage(pdf, 2, reporttest::OutputDir() / "progress-report-page2");
}

TEST_F(ProgressReportFolderTest, SinceLeavesOutEarlierSessionsButNotTheStatistics) {
  std::filesystem::path pdf = dir / "since.pdf";
  auto result = reporttest::RunTool(Arguments(pdf.string(), "--since 2026-03-12"));
  EXPECT_EQ(result.exitCode, 1) << result.output;  // the truncated file is still among them
  // Sessions from 12, 13 and 14 March remain, which need one page fewer than all ten.
  EXPECT_EQ(reporttest::PdfPages(pdf), 2);
  std::string text = reporttest::PdfText(pdf);
  EXPECT_NE(text.find("3 play sessions in this report"), std::string::npos) << text;
  // The streak runs from 10 to 14 March and so begins before the --since day; it would shrink to 3
  // if the option also cut the statistics.
  EXPECT_TRUE(std::regex_search(text, std::regex("Repetition streak +5 days")));
}

TEST_F(ProgressReportFolderTest, AnExpiredPrescriptionSaysSo) {
  // Two days before the report's day is 13 March, so the prescription has expired as of the
  // report, whatever the real date is.
  seed.prescription["expiration"] = reporttest::SecondsOn(seed.asOf, 2, 12);
  seed.prescription["comment"] = "";
  // The tool reads the files and not `seed`, so the export from SetUp is overwritten with the
  // changed record.
  reporttest::WriteSeedFolder(seed, dir / "export");
  std::filesystem::path pdf = dir / "expired.pdf";
  reporttest::RunTool(Arguments(pdf.string()));
  std::string text = reporttest::PdfText(pdf);
  EXPECT_NE(text.find("Bend the left knee (expired 13 Mar 2026)"), std::string::npos) << text;
  EXPECT_NE(text.find("No comment."), std::string::npos) << text;
}

TEST_F(ProgressReportFolderTest, BadRequestsFailWithAReasonAndNoReport) {
  struct Case {
    std::string arguments;
    std::string outputPart;
  };
  std::string exportDir = (dir / "export").string();
  std::string pdf = (dir / "bad.pdf").string();
  const Case cases[] = {
      {"prescription --from '" + exportDir + "' --client " + seed.client + " --prescription -Nope -o '" +
           pdf + "'",
       "no such prescription"},
      {"prescription --from '" + exportDir + "' --client ../../etc --prescription " + seed.key + " -o '" +
           pdf + "'",
       "not a valid database key"},
      {"prescription --from '" + exportDir + "' --client " + seed.client + " --prescription " + seed.key +
           " --since 2026-02-30 -o '" + pdf + "'",
       "YYYY-MM-DD"},
      {"prescription --client " + seed.client + " --prescription " + seed.key + " -o '" + pdf + "'",
       "--email"},
      {"prescription --from '" + exportDir + "' --client " + seed.client + " --prescription " + seed.key +
           " -o '" + (dir / "bad.png").string() + "'",
       ".pdf"},
      {"prescription --from '" + (dir / "nowhere").string() + "' --client a --prescription b -o '" + pdf +
           "'",
       "not a folder"},
  };
  for (const auto& c : cases) {
    auto result = reporttest::RunTool(c.arguments);
    // Exit code 2 means that no report was made, unlike 1, where the report exists but some of its
    // data had problems.
    EXPECT_EQ(result.exitCode, 2) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.outputPart), std::string::npos) << c.arguments << "\n" << result.output;
    EXPECT_FALSE(std::filesystem::exists(pdf)) << c.arguments;
  }
}

TEST(FolderSourceTest, NamesAreCheckedBeforeTheyBecomeFilePaths) {
  auto dir = reporttest::ScratchDir();
  reporttest::WriteFile(dir / "secret.data", "outside the export");
  reporttest::WriteFile(dir / "export" / "storage" / "sessions" / "u" / "ok.data", "inside");
  // The source is rooted at "export", so secret.data lies outside it, while session files are
  // looked up under its "storage" folder.
  report::FolderSource source(dir / "export");
  struct Case {
    std::string address;
    bool ok;
  };
  // An address may be a download URL with an encoded object name or the plain name. The name is
  // judged by its decoded parts and not by where it leads: "sessions/./u/ok.data" would reach the
  // existing file, yet it is refused for its "." part.
  const Case cases[] = {
      {"http://h/storage/v0/b/orvel/o/sessions%2Fu%2Fok.data?alt=media&token=x", true},
      {"sessions/u/ok.data", true},
      {"http://h/storage/v0/b/orvel/o/..%2Fsecret.data?alt=media", false},
      {"http://h/storage/v0/b/orvel/o/sessions%2F..%2F..%2Fsecret.data", false},
      {"http://h/storage/v0/b/orvel/o/%2Fetc%2Fpasswd", false},
      {"http://h/storage/v0/b/orvel/o/sessions%2F.%2Fu%2Fok.data", false},
      {"../secret.data", false},
      {"http://h/elsewhere/secret.data", false},
  };
  for (const auto& c : cases) {
    auto fetched = source.GetSessionFile(c.address);
    EXPECT_EQ(fetched.ok, c.ok) << c.address << ": " << fetched.error;
    if (c.ok) {
      EXPECT_EQ(fetched.bytes, "inside");
    }
  }
  auto refused =
      source.GetSessionFile("http://h/storage/v0/b/orvel/o/..%2Fsecret.data?alt=media&token=SECRET");
  // Error messages are printed, so they must not repeat the download token from the address.
  EXPECT_EQ(refused.error.find("SECRET"), std::string::npos) << refused.error;
  EXPECT_FALSE(source.GetJson({"prescriptions", ".."}).ok);
  EXPECT_FALSE(source.GetJson({"a/b"}).ok);
  // A record that does not exist is a successful answer with a null value, which lets a caller
  // tell it from a refused or failed request.
  auto absent = source.GetJson({"prescriptions", "nobody"});
  EXPECT_TRUE(absent.ok);
  EXPECT_TRUE(absent.value.is_null());
  std::filesystem::remove_all(dir);
}

TEST(FolderSourceTest, DeepestExportedFileAnswersAPath) {
  auto dir = reporttest::ScratchDir();
  reporttest::WriteFile(dir / "db.json", R"({"users":{"a":{"firstName":"Root"}},"list":["x","y"]})");
  reporttest::WriteFile(dir / "db" / "users" / "a.json", R"({"firstName":"Deep"})");
  report::FolderSource source(dir);
  // Both db.json and db/users/a.json hold this name. The file further down the path wins, and the
  // rest of the path, "firstName", is looked up inside it.
  EXPECT_EQ(source.GetJson({"users", "a", "firstName"}).value, "Deep");
  // No file matches "list", so db.json answers, and the part "1" is taken as an index into the
  // array.
  EXPECT_EQ(source.GetJson({"list", "1"}).value, "y");
  EXPECT_TRUE(source.GetJson({"users", "b"}).value.is_null());
  // The file is written after the source was built and must still be noticed. Unreadable JSON is a
  // failure, not an absent record.
  reporttest::WriteFile(dir / "db" / "broken.json", "{");
  EXPECT_FALSE(source.GetJson({"broken"}).ok);
  std::filesystem::remove_all(dir);
}

}  // namespace
