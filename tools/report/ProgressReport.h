#pragma once
// The printable progress report: an A4 PDF whose first page shows the client, the
// prescription and its goal, the streaks and totals, the progress at a glance (the range of
// motion of every session over time and the days a week the goal was met, the last twelve
// weeks), the last four weeks of daily repetitions or minutes against the goal, the best
// scores, and the clinician's comment; the following pages
// show every session as a small plot with its date, time played, repetitions and range reached.

#include <filesystem>
#include <string>

#include "report/ProgressData.h"
#include "report/ProgressFigures.h"

namespace report {

inline constexpr double A4_WIDTH_POINTS = 595.276;
inline constexpr double A4_HEIGHT_POINTS = 841.890;
inline constexpr int SESSIONS_PER_PAGE = 8;

// Pages the report takes for `sessionCount` sessions.
int ReportPageCount(size_t sessionCount);

// Draws the PDF into `out`. Answers "" on success, else why not.
std::string RenderProgressReport(const ReportInput& input, const ProgressFigures& figures, std::string& out);

// Writes the PDF. Answers "" on success, else why not.
std::string WriteProgressReport(const std::filesystem::path& path, const ReportInput& input,
                                const ProgressFigures& figures);

}  // namespace report
