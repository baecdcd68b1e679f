/*
 * Scripted sessions are parsed, analysed and drawn, and the results are judged from outside by
 * pixel colours, SVG text and what the PDF tools report. The data runs from ParseSessionFile
 * through AnalyseSession to WriteSessionPlot or RenderSessionPlot, both of which return an error
 * text that is empty on success. The last test runs the command line tool on files instead.
 * Pictures worth looking at go to OutputDir, while ScratchDir folders are removed at the end of
 * their test.
 */
#include "report/SessionPlot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <regex>

#include "ReportTestSupport.h"
#include "report/SessionScript.h"

namespace {

using reporttest::OutputDir;
using reporttest::RunTool;
using reporttest::ScratchDir;
using reporttest::WriteFile;

// Counts pixels close to a colour, to see that a trace or a mark was really drawn.
int CountPixels(const std::filesystem::path& png, const report::Colour& colour, int* width, int* height) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.string().c_str());
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns int.
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  *width = cairo_image_surface_get_width(surface);
  *height = cairo_image_surface_get_height(surface);
  // Rows can be padded, so the next row starts one stride further on, not width * 4 bytes.
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int count = 0;
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A
      // Each channel may be off by less than 12 of 255: for 0.5, which is 127.5, the bytes 116 to
      // 139 count. Edge pixels blended far into the background are left out.
      if (std::abs(p[2] - colour.r * 255) < 12 && std::abs(p[1] - colour.g * 255) < 12 &&
          std::abs(p[0] - colour.b * 255) < 12) {
        ++count;
      }
    }
  }
  // The surface owns the pixel data, so it is released only after the loop.
  cairo_surface_destroy(surface);
  return count;
}

TEST(SessionPlotTest, WritesPngAndSvgPlotsOfEachKind) {
  reporttest::MovementScript knee;
  knee.repetitions = 12;
  knee.rangeDegrees = 85;
  std::string header =
      "\n" + reporttest::SessionRecordJson(1, 2, 0, 0) + "\n" + reporttest::PrescriptionRecordJson();
  // 150 repetitions of 2 s with 1.5 s of rest at both ends make 303 s, far more repetitions than
  // the knee script's 12.
  reporttest::MovementScript longSession;
  longSession.repetitions = 150;
  longSession.periodSeconds = 2.0;
  longSession.noiseDegrees = 2.0;
  struct Case {
    std::string name;
    std::string text;
    bool hasTrace;
    report::Colour strongest;  // the colour most of the drawing is in
  };
  const Case cases[] = {
      {"session-joint-angle", reporttest::QuaternionSessionText(knee), true, report::TRACE},
      {"session-linear", reporttest::LinearSessionText(8, 12, 240), true, report::TRACE},
      // So many repetitions that each one's highest point is joined into a line.
      {"session-long", reporttest::QuaternionSessionText(longSession), true, report::ACCENT},
      {"session-header-only", header, false, report::TRACE},
  };
  for (const auto& c : cases) {
    auto file = report::ParseSessionFile(c.text, c.name);
    auto analysis = report::AnalyseSession(file);
    auto png = OutputDir() / (c.name + ".png");
    auto svg = OutputDir() / (c.name + ".svg");
    // Both calls differ only in the path, so its extension chooses the format.
    ASSERT_EQ(report::WriteSessionPlot(png, file, analysis), "");
    ASSERT_EQ(report::WriteSessionPlot(svg, file, analysis), "");
    int width = 0;
    int height = 0;
    int tracePixels = CountPixels(png, c.strongest, &width, &height);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 720);
    int warningPixels = CountPixels(png, report::WARNING, &width, &height);
    // A drawing with data must show its main colour and no warning colour, and a header-only one
    // the reverse. This catches both an empty chart and a warning panel laid over a good one.
    if (c.hasTrace) {
      EXPECT_GT(tracePixels, 800) << c.name;
      EXPECT_EQ(warningPixels, 0) << c.name;
    } else {
      // The "No movement data" panel instead of an empty chart.
      EXPECT_EQ(tracePixels, 0) << c.name;
      EXPECT_GT(warningPixels, 100) << c.name;
    }
    std::string svgText = reporttest::ReadFile(svg);
    EXPECT_NE(svgText.find("<svg"), std::string::npos);
  }
}

// A printed session is one A4 landscape page that names the client, and its time axis ends
// where the session ended instead of running on to the next round tick.
TEST(SessionPlotTest, PdfIsOneA4LandscapePageNamingTheClientWithTimeEndingAtTheSessionsEnd) {
  auto dir = ScratchDir();
  // Ten repetitions of 3 s plus two rests of 1.5 s give the 33 s.
  reporttest::MovementScript knee;  // 33 s of samples
  std::string text = reporttest::QuaternionSessionText(knee);
  const std::string played = "\"playedTime\":42";
  // The record helper always writes 42 s. It is changed to 33 so that the played time agrees with
  // the samples and the axis has one clear end.
  text.replace(text.find(played), played.size(), "\"playedTime\":33");
  struct Case {
    std::string name;
    std::string clientName;
  };
  // Eighty wide letters test that a long name does not push the drawing onto a second page.
  const Case cases[] = {{"session-a4", "Ada Lovelace"}, {"session-a4-long-name", std::string(80, 'W')}};
  for (const auto& c : cases) {
    auto file = report::ParseSessionFile(text, c.name);
    auto analysis = report::AnalyseSession(file);
    std::string bytes;
    ASSERT_EQ(report::RenderSessionPlot(report::ImageFormat::PDF, file, analysis, c.clientName, bytes), "");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // file signature.
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    auto pdf = dir / (c.name + ".pdf");
    WriteFile(pdf, bytes);
    EXPECT_EQ(reporttest::PdfPages(pdf), 1);
    std::string info;
    {
      std::string command = "pdfinfo '" + pdf.string() + "' > '" + pdf.string() + ".info'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      info = reporttest::ReadFile(pdf.string() + ".info");
    }
    // A4 landscape is 297 by 210 mm, which at 72 points to the inch is 841.89 by 595.276. The open
    // digits at the end allow for different rounding.
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +841.89 x 595.27[0-9]* pts"))) << info;
    std::string pageText = reporttest::PdfText(pdf);
    // Twelve characters are all of "Ada Lovelace" but only the start of the long name, which may
    // therefore be shortened on the page.
    EXPECT_NE(pageText.find(c.clientName.substr(0, 12)), std::string::npos) << pageText;
    // Every time label but the session's start time in the title lies within the 33 s played.
    std::string start = report::FormatDateTime(file.info.timeStamp);
    // A clock time has the same shape as an axis label: 14:05 would count as 845 s and break the
    // upper limit. If the start time is not on the page, erase throws and the test fails.
    pageText.erase(pageText.find(start), start.size());
    // Stays at -1 when no label is found, which then fails the lower limit.
    int largest = -1;
    std::regex label("\\b([0-9]+):([0-9][0-9])\\b");
    for (auto it = std::sregex_iterator(pageText.begin(), pageText.end(), label);
         it != std::sregex_iterator(); ++it) {
      // Minutes and seconds are joined into seconds, so "0:30" gives 30.
      largest = std::max(largest, std::stoi((*it)[1]) * 60 + std::stoi((*it)[2]));
    }
    // The last label must come near the end without passing it; an axis running on to 0:35 or 0:40
    // would fail.
    EXPECT_GE(largest, 30) << pageText;
    EXPECT_LE(largest, 33) << pageText;
    if (c.name == "session-a4") {
      // The scratch folder is removed below, so one PDF and its rendered page are kept for
      // viewing. Overwriting lets the test run again over an earlier copy.
      std::filesystem::copy_file(pdf, OutputDir() / "session-a4.pdf",
                                 std::filesystem::copy_options::overwrite_existing);
      reporttest::RenderPage(pdf, 1, OutputDir() / "session-a4");
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(SessionPlotTest, KeysReadAsWords) {
  // A leading "movement-" is dropped only when something follows it, hyphens become spaces and the
  // first letter is made a capital. The empty key checks that no first letter is assumed.
  const std::pair<std::string, std::string> cases[] = {
      {"movement-elbow-extension-flexion", "Elbow extension flexion"},
      {"knee-flexion", "Knee flexion"},
      {"movement-", "Movement "},
      {"", ""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(report::HumanName(key), expected);
}

TEST(SessionPlotTest, NoDataReasonNamesPoorCalibration) {
  std::string header =
      "\n" + reporttest::SessionRecordJson(1, 3, 0, 0) + "\n" + reporttest::PrescriptionRecordJson();
  auto file = report::ParseSessionFile(header, "h");
  EXPECT_NE(report::NoDataReason(file).find("poorly calibrated"), std::string::npos);
  // One repetition is enough to give samples, and with samples there is no reason to report.
  auto withData = report::ParseSessionFile(reporttest::LinearSessionText(1, 0, 255), "l");
  EXPECT_EQ(report::NoDataReason(withData), "");
}

TEST(SessionPlotTest, CommandLineExitCodesSayWhatWasLeftOut) {
  auto dir = ScratchDir();
  std::string good = reporttest::QuaternionSessionText({});
  WriteFile(dir / "good.data", good);
  // The last 7 characters are ", 3, 3" and the final character of the number before it, so the
  // last line is left with 9 values.
  WriteFile(dir / "cut.data", good.substr(0, good.size() - 7));
  WriteFile(dir / "foreign.data", "GIF89a\x01\x00");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string outputPart;
  };
  std::string d = dir.string();
  // Exit code 0 means all went well, 1 that a plot was written with something left out, and 2 that
  // the request could not be carried out. The first row's count is the default script's 10
  // repetitions.
  const Case cases[] = {
      {"session '" + d + "/good.data' -o '" + d + "/good.png'", 0, "10 repetitions found"},
      {"session '" + d + "/cut.data' -o '" + d + "/cut.svg'", 1, "cut.data:"},
      {"session '" + d + "/foreign.data' -o '" + d + "/foreign.png'", 2, "not a session data file"},
      {"session '" + d + "/missing.data' -o '" + d + "/missing.png'", 2, "missing.data"},
      {"session '" + d + "/good.data' -o '" + d + "/good.bmp'", 2, ".png, .svg or .pdf"},
      {"--help", 0, "session"},
  };
  for (const auto& c : cases) {
    auto result = RunTool(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.outputPart), std::string::npos) << c.arguments << "\n" << result.output;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "good.png"));
  // Exit code 1 still leaves a picture behind, while the refused foreign file must leave none.
  EXPECT_TRUE(std::filesystem::exists(dir / "cut.svg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "foreign.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
