/*
 * Draws one session as a heading and a chart of its trace, either on a cairo context the caller
 * owns or as a PNG, SVG or PDF picture. WriteSessionPlot has RenderSessionPlot build the picture
 * in memory and then saves it; RenderSessionPlot sets up the surface and calls DrawSessionPlot,
 * which draws the heading and hands the rest to DrawChart or, without a trace, to DrawNoData.
 * DrawChart computes one ChartFrame, and its drawing steps all share that frame's scales, painting
 * from back to front. The compact flag picks smaller sizes and leaves out the axis titles and the
 * legend.
 */
#include "report/SessionPlot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>

#include "cloudcommon/AsciiText.h"

namespace report {
namespace {

std::string Degrees(double value) { return FormatNumber(value, 0) + "°"; }

std::string Capitalised(const std::string& text) {
  std::string result = text;
  // toupper is undefined for negative values, which a plain char can hold for a byte outside
  // ASCII, hence the cast to unsigned char first.
  if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
  return result;
}

// A missing key and a value that is not a string both read as "", so ExerciseLine simply leaves
// that part out.
std::string JsonText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// "Left Knee · Knee flexion", from the prescription recorded with the session.
std::string ExerciseLine(const SessionFile& file) {
  std::string side = JsonText(file.prescription, "side");
  std::string joint = JsonText(file.prescription, "joint");
  std::string movement = JsonText(file.prescription, "movement");
  std::string line;
  // The side is shown only along with a joint, and is dropped for the neck and back and for the
  // side "Other": "Left" with "Knee" gives "Left Knee", "Left" with "Neck" gives "Neck".
  if (!joint.empty()) {
    if (joint != "Neck" && joint != "Back" && !side.empty() && side != "Other") line = side + " ";
    line += joint;
  }
  if (!movement.empty()) {
    if (!line.empty()) line += " · ";
    line += HumanName(movement);
  }
  return line;
}

// The later of the last sample and the played time, so neither is cut off: a last sample at 58.4 s
// with 60 s played gives 60. The floor of 1 keeps the time scale from dividing by zero when both
// are 0. The last entry of times is taken as the latest, so times must ascend.
double SessionEndSeconds(const SessionFile& file, const SessionAnalysis& analysis) {
  double last = analysis.times.empty() ? 0.0 : analysis.times.back();
  return std::max({last, static_cast<double>(file.info.playedTime), 1.0});
}

void DrawNoData(cairo_t* cr, const Rect& chart, const std::string& reason, bool compact) {
  // The compact form sits on a card already, so its panel is white.
  if (compact) {
    cairo_set_source_rgb(cr, 1, 1, 1);
  } else {
    SetColour(cr, CARD);
  }
  RoundedRectangle(cr, chart, compact ? 6 : 16);
  cairo_fill(cr);
  double size = compact ? 9 : 26;
  DrawText(cr, chart.x + chart.width / 2, chart.y + chart.height / 2 - (compact ? 2 : 8), "No movement data",
           size, WARNING, true, Align::CENTRE);
  double small = compact ? 6.5 : 18;
  std::vector<std::string> lines = WrapText(cr, reason, small, chart.width * 0.9);
  // The reason starts 1.6 text sizes below the middle and each further line follows 1.35 sizes
  // lower: at size 18 that is 28.8 and then 24.3 units, leaving the headline clear above.
  double y = chart.y + chart.height / 2 + small * 1.6;
  for (const auto& line : lines) {
    DrawText(cr, chart.x + chart.width / 2, y, line, small, MUTED, false, Align::CENTRE);
    y += small * 1.35;
  }
}

// The plot area inside a chart's margins and its scales: time along, the joint angle (or a
// linear sensor's position) up.
struct ChartFrame {
  Rect area;
  Rect chart;
  bool compact = false;
  bool linear = false;
  double labelSize = 0.0;
  double timeEnd = 1.0;
  double valueEnd = 1.0;
  double rom = 0.0;  // the recorded range of motion, 0 for a linear sensor

  // X and Y need timeEnd and valueEnd above zero and do not clamp: a value beyond the scale lands
  // outside the chart.
  double X(double t) const { return chart.x + t / timeEnd * chart.width; }
  // Cairo's y grows downward, so a value is measured up from the bottom edge: with a height of 600
  // and a valueEnd of 120, the value 30 lies 150 units above it.
  double Y(double v) const { return chart.y + chart.height - v / valueEnd * chart.height; }
};

ChartFrame MakeChartFrame(const Rect& area, const SessionFile& file, const SessionAnalysis& analysis,
                          bool compact) {
  ChartFrame frame;
  frame.area = area;
  frame.compact = compact;
  frame.linear = analysis.kind == TraceKind::LINEAR;
  frame.labelSize = compact ? 6.5 : 16;
  double leftMargin = compact ? 22 : 78;
  double bottomMargin = compact ? 14 : 56;
  // The margins leave room for the value labels on the left and the time labels below. At full
  // size an area of 1000 by 600 leaves a chart of 906 by 534, starting 78 from the left and 10
  // from the top.
  frame.chart =
      Rect{area.x + leftMargin, area.y + (compact ? 4 : 10), area.width - leftMargin - (compact ? 4 : 16),
           area.height - bottomMargin - (compact ? 4 : 10)};
  // The time axis ends where the session ended: its last sample or its whole seconds played.
  frame.timeEnd = SessionEndSeconds(file, analysis);
  // A linear sensor has no angle to compare with, and the 0 also keeps the band and its legend
  // entry away.
  frame.rom = frame.linear ? 0.0 : file.info.rom;
  // A linear trace keeps its fixed scale. Otherwise the scale covers the trace and the recorded
  // range with 8 % to spare, so a highest angle of 100° with a ROM of 90° asks for 108 before
  // rounding. The floor of 10 keeps an almost still joint from being stretched to the full height.
  frame.valueEnd = frame.linear
                       ? 255.0
                       : NiceCeiling(std::max({analysis.maxValue, frame.rom, 10.0}) * 1.08, compact ? 3 : 6);
  return frame;
}

// The white ground, the recorded range of motion from 0 (the starting end of the movement) up to
// ROM, and a linear sensor's start and end zones.
void DrawChartGround(cairo_t* cr, const ChartFrame& f) {
  const Rect& chart = f.chart;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, chart.x, chart.y, chart.width, chart.height);
  cairo_fill(cr);
  if (f.rom > 0.0) {
    SetColour(cr, BAND);
    // The band stops at the top of the scale, so it cannot spill over the chart's edge.
    const double top = f.Y(std::min(f.rom, f.valueEnd));
    cairo_rectangle(cr, chart.x, top, chart.width, f.Y(0) - top);
    cairo_fill(cr);
  }
  if (f.linear) {
    SetColour(cr, BAND);
    // Two zones in one path, filled together: from 0 up to 31.875 and from 223.125 up to 255. Each
    // height is the lower edge's y minus the upper edge's, because y grows downward.
    cairo_rectangle(cr, chart.x, f.Y(LINEAR_START_BELOW), chart.width, f.Y(0) - f.Y(LINEAR_START_BELOW));
    cairo_rectangle(cr, chart.x, f.Y(255), chart.width, f.Y(LINEAR_END_ABOVE) - f.Y(255));
    cairo_fill(cr);
  }
}

// Grid lines with their values and times, and (full size) the axis titles.
void DrawChartAxes(cairo_t* cr, const ChartFrame& f) {
  const Rect& chart = f.chart;
  const bool compact = f.compact;
  cairo_set_line_width(cr, compact ? 0.4 : 1.0);
  std::vector<double> valueTicks =
      f.linear ? std::vector<double>{0, 64, 128, 192, 255} : NiceTicks(0, f.valueEnd, compact ? 3 : 6);
  for (double tick : valueTicks) {
    SetColour(cr, GRID);
    cairo_move_to(cr, chart.x, f.Y(tick));
    cairo_line_to(cr, chart.x + chart.width, f.Y(tick));
    cairo_stroke(cr);
    // Text is placed by its baseline; moving it down by 0.35 of its size, 5.6 units at size 16,
    // centres the digits on their grid line.
    DrawText(cr, chart.x - (compact ? 2 : 8), f.Y(tick) + f.labelSize * 0.35,
             f.linear ? FormatNumber(tick, 0) : Degrees(tick), f.labelSize, MUTED, false, Align::RIGHT);
  }
  const double timeStep = NiceTimeStep(f.timeEnd, compact ? 4 : 8);
  // The small tolerance keeps the last tick when repeated adding lands a hair past timeEnd. The
  // step must be above zero, or the loop would not end.
  for (double tick = 0.0; tick <= f.timeEnd + 1e-9; tick += timeStep) {
    SetColour(cr, GRID);
    cairo_move_to(cr, f.X(tick), chart.y);
    cairo_line_to(cr, f.X(tick), chart.y + chart.height);
    cairo_stroke(cr);
    DrawText(cr, f.X(tick), chart.y + chart.height + f.labelSize * 1.3, FormatDuration(tick), f.labelSize,
             MUTED, false, Align::CENTRE);
  }
  if (!compact) {
    DrawText(cr, chart.x + chart.width / 2, f.area.y + f.area.height - 6, "Time played (min:s)", f.labelSize,
             MUTED, false, Align::CENTRE);
    // The origin moves to the middle of the left edge and turns a quarter to the left, so the
    // title is drawn at 0, 0 and reads upward. The restore is needed because everything drawn
    // later would otherwise be turned as well.
    cairo_save(cr);
    cairo_translate(cr, f.area.x + 18, chart.y + chart.height / 2);
    cairo_rotate(cr, -M_PI / 2);
    DrawText(cr, 0, 0, f.linear ? "Sensor position (0–255)" : "Joint angle (degrees)", f.labelSize, MUTED,
             false, Align::CENTRE);
    cairo_restore(cr);
  }
}

// Range reached: dashed lines at the lowest and highest value of the trace.
void DrawRangeReached(cairo_t* cr, const ChartFrame& f, const SessionAnalysis& analysis) {
  double dashes[] = {f.compact ? 2.0 : 8.0, f.compact ? 1.5 : 6.0};
  cairo_set_dash(cr, dashes, 2, 0);
  SetColour(cr, ACCENT, 0.8);
  cairo_set_line_width(cr, f.compact ? 0.5 : 1.5);
  for (double value : {analysis.minValue, analysis.maxValue}) {
    cairo_move_to(cr, f.chart.x, f.Y(value));
    cairo_line_to(cr, f.chart.x + f.chart.width, f.Y(value));
  }
  cairo_stroke(cr);
  // The dash pattern stays set on the context, so without this reset the trace and the chart's
  // border would be dashed too.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The trace, faint and thin when `dense`.
void DrawTrace(cairo_t* cr, const ChartFrame& f, const SessionAnalysis& analysis, bool dense) {
  const bool compact = f.compact;
  SetColour(cr, TRACE, dense ? 0.35 : 1.0);
  cairo_set_line_width(cr, dense ? (compact ? 0.3 : 0.8) : (compact ? 0.7 : 2.5));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The whole trace is one path with one stroke, so the see-through colour of a dense trace does
  // not darken where its segments meet or cross. There must be a time for each value, as both are
  // read at the same index.
  for (size_t i = 0; i < analysis.values.size(); ++i) {
    double x = f.X(analysis.times[i]);
    double y = f.Y(analysis.values[i]);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
}

// The highest point of each repetition: joined into a line when `dense`, otherwise a dot each,
// numbered at full size while there are few.
void DrawRepetitions(cairo_t* cr, const ChartFrame& f, const SessionAnalysis& analysis, bool dense) {
  const bool compact = f.compact;
  if (dense) {
    SetColour(cr, ACCENT);
    cairo_set_line_width(cr, compact ? 0.6 : 1.8);
    for (size_t n = 0; n < analysis.repetitions.size(); ++n) {
      const Repetition& rep = analysis.repetitions[n];
      // The height comes from the repetition itself but the time is looked up, so peakIndex must
      // be a valid index into times.
      double x = f.X(analysis.times[rep.peakIndex]);
      double y = f.Y(rep.peakValue);
      if (n == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    cairo_stroke(cr);
    return;
  }
  double radius = compact ? 1.4 : 6.0;
  // Above 60 repetitions the numbers are left out and only the dots remain; the compact form has
  // no numbers at all.
  bool numbered = !compact && analysis.repetitions.size() <= 60;
  for (size_t n = 0; n < analysis.repetitions.size(); ++n) {
    const Repetition& rep = analysis.repetitions[n];
    double x = f.X(analysis.times[rep.peakIndex]);
    double y = f.Y(rep.peakValue);
    // cairo_arc draws a line from the current point if there is one, and the label of the
    // preceding dot may have left one; an empty path prevents that.
    cairo_new_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    SetColour(cr, ACCENT);
    // The path is kept after filling, so the same circle can be given a white rim that sets it off
    // from the trace.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, compact ? 0.3 : 1.5);
    cairo_stroke(cr);
    if (numbered) DrawText(cr, x, y - radius - 4, std::to_string(n + 1), 12, ACCENT, true, Align::CENTRE);
  }
}

// The legend in a row just above the chart.
void DrawLegend(cairo_t* cr, const ChartFrame& f, bool dense) {
  // x is the running position in the row. Each call of item moves it on by 22 for the swatch, the
  // width of the label and a gap of 18, so a label 80 wide takes 120 units, and the order of the
  // calls is the order from left to right.
  double x = f.chart.x;
  double y = f.area.y - 8;
  auto item = [&](const Colour& colour, const std::string& label, bool dot) {
    cairo_new_path(cr);
    if (dot) {
      SetColour(cr, colour);
      cairo_arc(cr, x + 7, y - 5, 6, 0, 2 * M_PI);
      cairo_fill(cr);
    } else {
      SetColour(cr, colour);
      cairo_rectangle(cr, x, y - 11, 16, 12);
      cairo_fill(cr);
    }
    x += 22;
    x += DrawText(cr, x, y, label, 14, INK) + 18;
  };
  item(TRACE, f.linear ? "sensor position" : "joint angle", false);
  // Follows what DrawRepetitions does: a coloured block for the joined line when dense, a dot
  // otherwise.
  item(ACCENT, dense ? "highest point of each repetition found" : "repetition found", !dense);
  if (f.rom > 0.0) item(BAND, "recorded range of motion (" + Degrees(f.rom) + ")", false);
  if (f.linear) item(BAND, "game's start and end zones", false);
}

void DrawChart(cairo_t* cr, const Rect& area, const SessionFile& file, const SessionAnalysis& analysis,
               bool compact) {
  const ChartFrame frame = MakeChartFrame(area, file, analysis, compact);
  // Each step paints over the ones before it, so the ground has to come first and the repetitions
  // after the trace, or their marks would be hidden.
  DrawChartGround(cr, frame);
  DrawChartAxes(cr, frame);
  DrawRangeReached(cr, frame, analysis);
  // With many repetitions in a long session the trace turns into a solid block: it is drawn
  // faint and thin, and the highest point of each repetition is joined into a line instead.
  const bool dense = analysis.repetitions.size() > frame.chart.width / 14.0;
  DrawTrace(cr, frame, analysis, dense);
  DrawRepetitions(cr, frame, analysis, dense);
  // The border comes after the trace and the bands, so it stays unbroken where they touch the
  // edge.
  SetColour(cr, MUTED);
  cairo_set_line_width(cr, compact ? 0.5 : 1.2);
  cairo_rectangle(cr, frame.chart.x, frame.chart.y, frame.chart.width, frame.chart.height);
  cairo_stroke(cr);
  if (!compact) DrawLegend(cr, frame, dense);
}

}  // namespace

// Goes by the ending alone and ignores its case, so "plot.PDF" is a PDF; other endings, or none,
// give nothing.
std::optional<ImageFormat> ImageFormatFor(const std::filesystem::path& path) {
  const std::string extension = cloudcommon::AsciiLower(path.extension().string());
  if (extension == ".png") return ImageFormat::PNG;
  if (extension == ".svg") return ImageFormat::SVG;
  if (extension == ".pdf") return ImageFormat::PDF;
  return std::nullopt;
}

std::string NoDataReason(const SessionFile& file) {
  if (file.HasSamples()) return "";
  // This must be tested before the calibration: without a header the status is still at its
  // default of 0 and would be blamed on the sensors.
  if (!file.hasHeader) return "The file could not be read as a session data file.";
  // A linear sensor is left out here, so its empty file gets the general reason below.
  if (file.info.sensorType != LINEAR_SENSOR_TYPE && file.info.calibrationStatus <= 3) {
    return "The sensors were poorly calibrated when the session started (calibration " +
           std::to_string(file.info.calibrationStatus) + " of 6), so the app recorded no movement data.";
  }
  return "The session's file holds no data lines.";
}

void DrawSessionPlot(cairo_t* cr, const Rect& area, const SessionFile& file, const SessionAnalysis& analysis,
                     bool compact, const std::string& noDataReason, const std::string& clientName) {
  // Saved here and restored at the end, so colours, line widths and dashes set for one plot do not
  // carry over into what the caller draws next on the same page.
  cairo_save(cr);
  const SessionInfo& info = file.info;
  std::string reps =
      std::to_string(info.playedReps) + (info.playedReps == 1 ? " repetition" : " repetitions");
  bool hasTrace = analysis.kind != TraceKind::NONE;
  std::string range = analysis.kind == TraceKind::LINEAR ? FormatNumber(analysis.rangeReached, 0) + " of 255"
                                                         : Degrees(analysis.rangeReached);
  double headerHeight;
  if (compact) {
    // The two heading lines have their baselines 9 and 19 units below the top, and the chart area
    // starts at 24.
    double y = area.y + 9;
    DrawTextFitted(cr, area.x, y, FormatDateTime(info.timeStamp), 8, INK, area.width, true);
    std::string line = FormatDuration(info.playedTime) + " played · " + reps;
    if (hasTrace) line += " · range " + range;
    DrawTextFitted(cr, area.x, y + 10, line, 7, MUTED, area.width);
    headerHeight = 24;
  } else {
    double y = area.y + 44;
    double titleWidth =
        DrawText(cr, area.x + 24, y, "Session of " + FormatDateTime(info.timeStamp), 32, INK, true);
    if (!clientName.empty()) {
      // The client's name at the top right, so a printed page says whose session it is.
      double room = area.width - 48 - titleWidth - 32;
      // Capping the width at the room left makes a long name start 32 units after the title
      // instead of running over it; a short name ends 24 units from the right edge.
      double nameWidth = std::min(TextWidth(cr, clientName, 26, true), room);
      DrawTextFitted(cr, area.x + area.width - 24 - nameWidth, y, clientName, 26, INK, room, true);
    }
    std::string exercise = ExerciseLine(file);
    if (!exercise.empty()) DrawTextFitted(cr, area.x + 24, y + 34, exercise, 20, MUTED, area.width - 48);
    std::string stats = "Time played " + FormatDuration(info.playedTime) + "    " + Capitalised(reps) +
                        "    Score " + std::to_string(info.gameScore);
    if (!info.difficulty.empty()) stats += "    Difficulty " + info.difficulty;
    DrawText(cr, area.x + 24, y + 72, stats, 22, INK);
    if (hasTrace) {
      size_t found = analysis.repetitions.size();
      std::string second = "Range reached " + range + "    Found in the trace: " + std::to_string(found) +
                           (found == 1 ? " repetition" : " repetitions");
      if (info.rom > 0.0 && analysis.kind == TraceKind::JOINT_ANGLE)
        second += "    Recorded ROM " + Degrees(info.rom);
      DrawText(cr, area.x + 24, y + 104, second, 22, INK);
    }
    // The heading's baselines lie at 44, 78, 116 and 148, and DrawLegend writes 8 above the chart
    // area, at 186. The 194 set here leaves room for all of them, so a new heading line needs a
    // larger value.
    headerHeight = 44 + 150;
  }
  Rect chartArea{area.x + (compact ? 0 : 16), area.y + headerHeight, area.width - (compact ? 0 : 32),
                 area.height - headerHeight - (compact ? 0 : 12)};
  if (hasTrace) {
    DrawChart(cr, chartArea, file, analysis, compact);
  } else {
    // A reason given by the caller wins over the one worked out from the file, for cases the file
    // itself cannot tell.
    DrawNoData(cr, chartArea, noDataReason.empty() ? NoDataReason(file) : noDataReason, compact);
  }
  cairo_restore(cr);
}

std::string RenderSessionPlot(ImageFormat format, const SessionFile& file, const SessionAnalysis& analysis,
                              const std::string& clientName, std::string& out,
                              const std::string& noDataReason) {
  out.clear();
  // A lambda without captures converts to the C callback cairo wants, and `out` reaches it through
  // the closure pointer. `out` must therefore outlive the surface.
  cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  double width = SESSION_PLOT_WIDTH;
  double height = SESSION_PLOT_HEIGHT;
  double scale = 1.0;
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case ImageFormat::PNG:
      surface =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
      break;
    case ImageFormat::SVG:
      surface = cairo_svg_surface_create_for_stream(append, &out, width, height);
      break;
    case ImageFormat::PDF:
      // Drawing stays in plot units and is scaled to the page's width, while the height is worked
      // back from the page so that the drawing fills it. If the page were half as wide in points
      // as the plot in units, the scale would be 0.5 and the height twice the page's points.
      scale = A4_LANDSCAPE_WIDTH_POINTS / SESSION_PLOT_WIDTH;
      height = A4_LANDSCAPE_HEIGHT_POINTS / scale;
      surface = cairo_pdf_surface_create_for_stream(append, &out, A4_LANDSCAPE_WIDTH_POINTS,
                                                    A4_LANDSCAPE_HEIGHT_POINTS);
      break;
  }
  // Destroys the surface on every return below, the failing ones included. Cairo reports a failed
  // creation through the surface's status, not as a null pointer, which is why the status is
  // tested next.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface, cairo_surface_destroy);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    return std::string("cannot create the picture: ") + cairo_status_to_string(cairo_surface_status(surface));
  }
  if (format == ImageFormat::PDF) {
    std::string title = "Orvel session of " + FormatDateTime(file.info.timeStamp);
    if (!clientName.empty()) title += ": " + clientName;
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "orvel-report");
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  // A new ARGB image is fully transparent, so without this paint a PNG would have no white ground.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DrawSessionPlot(cr, {0, 0, width, height}, file, analysis, false, noDataReason, clientName);
  // Cairo keeps the first error and ignores later drawing, so one check covers all the calls
  // above. It has to be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) return "drawing failed: " + std::string(cairo_status_to_string(status));
  // A PNG is encoded only now, from the finished pixels. SVG and PDF write through the callback,
  // and finishing the surface sends out the rest; without it `out` would be returned without its
  // end.
  if (format == ImageFormat::PNG) {
    status = cairo_surface_write_to_png_stream(surface, append, &out);
  } else {
    cairo_surface_finish(surface);
    status = cairo_surface_status(surface);
  }
  if (status != CAIRO_STATUS_SUCCESS)
    return std::string("cannot write the picture: ") + cairo_status_to_string(status);
  return "";
}

std::string WriteSessionPlot(const std::filesystem::path& path, const SessionFile& file,
                             const SessionAnalysis& analysis, const std::string& clientName) {
  auto format = ImageFormatFor(path);
  if (!format) return "unknown picture format for " + path.string() + " (use .png, .svg or .pdf)";
  // The picture is complete in memory before the file is opened, so an unknown format or a failed
  // drawing leaves an existing file as it was.
  std::string bytes;
  std::string error = RenderSessionPlot(*format, file, analysis, clientName, bytes);
  if (!error.empty()) return error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that could not be opened or written stays in its failed state, so this one test after
  // the flush also covers the open and the write.
  if (!out.flush()) return "cannot write " + path.string();
  return "";
}

}  // namespace report
