#pragma once
// Draws one session: a header with date, time played, repetitions, score and difficulty, and a
// chart of the joint angle (or the linear sensor's value) over time with the repetitions found
// marked, the range reached and the session's recorded range of motion as a band. A session
// without samples gets a panel that says why instead of an empty chart.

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

// `compact` draws the small form used on the report's session pages. `noDataReason` replaces
// the panel's own explanation when the caller knows better (a file that could not be fetched).
void DrawSessionPlot(cairo_t* cr, const Rect& area, const SessionFile& file,
                     const SessionAnalysis& analysis, bool compact, const std::string& noDataReason = "");

// The one-line text a plot gives when there is nothing to chart, or "" when there is.
std::string NoDataReason(const SessionFile& file);

inline constexpr double SESSION_PLOT_WIDTH = 1200.0;
inline constexpr double SESSION_PLOT_HEIGHT = 720.0;

// Writes the plot in the format named by the extension. Answers "" on success, else why not.
std::string WriteSessionPlot(const std::filesystem::path& path, const SessionFile& file,
                             const SessionAnalysis& analysis);

}  // namespace report
