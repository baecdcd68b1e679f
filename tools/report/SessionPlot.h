#pragma once
// Draws one session: a header with the client's name, date, time played, repetitions, score and
// difficulty, and a chart of the joint angle (or the linear sensor's value) over time with the repetitions
// found marked, the range reached and the session's recorded range of motion as a band. A session without
// samples gets a panel that says why instead of an empty chart.

#include <cairo.h>

#include <filesystem>
#include <optional>
#include <string>

#include "report/Drawing.h"
#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"

namespace report {

enum class ImageFormat { PNG = 0, SVG = 1, PDF = 2 };

// From the file name's extension (.png, .svg, .pdf; any case).
std::optional<ImageFormat> ImageFormatFor(const std::filesystem::path& path);

// `compact` draws the small form used on the report's session pages (their page header names
// the client, so `clientName` is not drawn there). `noDataReason` replaces the panel's own
// explanation when the caller knows better (a file that could not be fetched).
void DrawSessionPlot(cairo_t* cr, const Rect& area, const SessionFile& file, const SessionAnalysis& analysis,
                     bool compact, const std::string& noDataReason = "", const std::string& clientName = "");

// The one-line text a plot gives when there is nothing to chart, or "" when there is.
std::string NoDataReason(const SessionFile& file);

// PNG and SVG pictures are 1200 × 720 units. A PDF is one A4 landscape page (in points), the
// plot drawn on a 1200 units wide canvas of the page's proportions and scaled to fit.
inline constexpr double SESSION_PLOT_WIDTH = 1200.0;
inline constexpr double SESSION_PLOT_HEIGHT = 720.0;
inline constexpr double A4_LANDSCAPE_WIDTH_POINTS = 841.890;
inline constexpr double A4_LANDSCAPE_HEIGHT_POINTS = 595.276;

// Draws the plot in `format` into `out` (the file's bytes). `clientName` heads the plot; empty
// leaves it out. `noDataReason` as for DrawSessionPlot. Answers "" on success, else why not.
std::string RenderSessionPlot(ImageFormat format, const SessionFile& file, const SessionAnalysis& analysis,
                              const std::string& clientName, std::string& out,
                              const std::string& noDataReason = "");

// Writes the plot in the format named by the extension. Answers "" on success, else why not.
std::string WriteSessionPlot(const std::filesystem::path& path, const SessionFile& file,
                             const SessionAnalysis& analysis, const std::string& clientName = "");

}  // namespace report
