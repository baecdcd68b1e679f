/*
 * Measures, places and shortens text on a caller's cairo context, builds rounded outlines, picks
 * round axis steps and formats times, names and numbers. The text functions all measure through
 * TextWidth, which also selects the font in the context. The axis functions share NiceStep, except
 * NiceTimeStep, which picks from a table because time does not divide by tens.
 */
#include "report/Drawing.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace report {

// Cairo is reset first, because its cached fonts can refer to fontconfig data that FcFini frees.
void ReleaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void SetColour(cairo_t* cr, const Colour& colour, double alpha) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

static void SelectFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Leaves the font and size selected in the context, which DrawText relies on. The width is the
// advance, so blanks at the end count although they leave no ink.
double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold) {
  SelectFont(cr, size, bold);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

double DrawText(cairo_t* cr, double x, double y, const std::string& text, double size, const Colour& colour,
                bool bold, Align align) {
  // This call is needed for left-aligned text too: it selects the font that cairo_show_text uses
  // below.
  double width = TextWidth(cr, text, size, bold);
  double left = x;
  if (align == Align::CENTRE) left = x - width / 2.0;
  if (align == Align::RIGHT) left = x - width;
  SetColour(cr, colour);
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, text.c_str());
  return width;
}

void DrawTextFitted(cairo_t* cr, double x, double y, const std::string& text, double size,
                    const Colour& colour, double maxWidth, bool bold) {
  std::string shown = text;
  if (TextWidth(cr, shown, size, bold) > maxWidth) {
    // Cut whole UTF-8 characters until the text and the ellipsis fit.
    while (!shown.empty() && TextWidth(cr, shown + "…", size, bold) > maxWidth) {
      shown.pop_back();
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
      if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0xC0) shown.pop_back();
    }
    shown += "…";
  }
  DrawText(cr, x, y, shown, size, colour, bold);
}

// Breaks greedily: words join the current line while the measured candidate fits. A word is never
// split, so one wider than maxWidth gets a line to itself. Runs of blanks collapse to one, empty
// lines between paragraphs stay, and those at the end are dropped, so an empty text gives no
// lines.
std::vector<std::string> WrapText(cairo_t* cr, const std::string& text, double size, double maxWidth,
                                  bool bold) {
  std::vector<std::string> lines;
  size_t paragraphStart = 0;
  while (paragraphStart <= text.size()) {
    size_t paragraphEnd = text.find('\n', paragraphStart);
    if (paragraphEnd == std::string::npos) paragraphEnd = text.size();
    std::string paragraph = text.substr(paragraphStart, paragraphEnd - paragraphStart);
    std::string current;
    size_t start = 0;
    while (start <= paragraph.size()) {
      size_t end = paragraph.find(' ', start);
      if (end == std::string::npos) end = paragraph.size();
      std::string word = paragraph.substr(start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      std::string candidate = current.empty() ? word : current + " " + word;
      if (!current.empty() && TextWidth(cr, candidate, size, bold) > maxWidth) {
        lines.push_back(current);
        current = word;
      } else {
        current = candidate;
      }
    }
    lines.push_back(current);
    paragraphStart = paragraphEnd + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void RoundedRectangle(cairo_t* cr, const Rect& rect, double radius) {
  // The radius is capped at half the shorter side so that the corners cannot overlap: a 10 by 6
  // rectangle asked for radius 5 gets 3.
  double r = std::fmin(radius, std::fmin(rect.width, rect.height) / 2.0);
  // Starts without a current point, so no line runs in from an earlier path. Each cairo_arc then
  // draws the straight side from the end of the arc before it. The path is only built; the caller
  // fills or strokes it.
  cairo_new_sub_path(cr);
  cairo_arc(cr, rect.x + rect.width - r, rect.y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, rect.x + rect.width - r, rect.y + rect.height - r, r, 0, M_PI / 2);
  cairo_arc(cr, rect.x + r, rect.y + rect.height - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, rect.x + r, rect.y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Rounds span / count up to 1, 2, 2.5, 5 or 10 times a power of ten. A span of 47 in 5 steps gives
// 9.4, so the step is 10; a span of 12 gives 2.4, so 2.5. An empty span gives 1, which keeps
// callers from dividing by zero.
static double NiceStep(double span, int count) {
  if (span <= 0.0 || count <= 0) return 1.0;
  double raw = span / count;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double fraction = raw / magnitude;
  double nice = fraction <= 1.0   ? 1.0
                : fraction <= 2.0 ? 2.0
                : fraction <= 2.5 ? 2.5
                : fraction <= 5.0 ? 5.0
                                  : 10.0;
  return nice * magnitude;
}

// Answers the first multiple of the nice step at or above value: 47 with count 5 gives 50. The
// 1e-9 stops a quotient that rounding put just above a whole number from adding a step, so 60
// stays 60.
double NiceCeiling(double value, int count) {
  if (value <= 0.0) return 1.0;
  double step = NiceStep(value, count);
  return std::ceil(value / step - 1e-9) * step;
}

std::vector<double> NiceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  double step = NiceStep(high - low, count);
  // The tolerance at both ends keeps ticks that lie on low or high despite rounding in the
  // repeated addition.
  for (double tick = std::ceil(low / step - 1e-9) * step; tick <= high + step * 1e-9; tick += step) {
    // A tick that is zero but for rounding is stored as exactly 0, so that its label does not read
    // "-0". The break below caps the list at 101 ticks.
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
    if (ticks.size() > 100) break;
  }
  return ticks;
}

// Takes the first listed step that is at least seconds / count: 930 s in 6 steps is 155, so 300.
// Beyond two hours it rounds up to whole hours, so 8000 gives 10800.
double NiceTimeStep(double seconds, int count) {
  static const double STEPS[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800, 3600, 7200};
  double raw = seconds / std::max(count, 1);
  for (double step : STEPS) {
    if (step >= raw) return step;
  }
  return std::ceil(raw / 3600.0) * 3600.0;
}

std::string FormatDuration(double seconds) {
  // Fractions are cut off, not rounded: 3725.9 shows as "1:02:05". Negative values and NaN fail
  // the comparison and show as "0:00".
  long total = seconds > 0.0 ? static_cast<long>(seconds) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// Each unit is cut off, not rounded, so 3599 gives "59 min" and 7259 gives "2 h 0 min".
std::string FormatHoursMinutes(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return std::to_string(seconds) + " s";
  int64_t minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

static std::string FormatTime(int64_t unixSeconds, const char* format) {
  std::time_t value = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  if (gmtime_r(&value, &parts) == nullptr) return "?";
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  std::string shown = text;
  // %e pads single-digit days with a blank.
  while (!shown.empty() && shown.front() == ' ') shown.erase(shown.begin());
  return shown;
}

std::string FormatDateTime(int64_t unixSeconds) { return FormatTime(unixSeconds, "%e %b %Y, %H:%M"); }
std::string FormatDate(int64_t unixSeconds) { return FormatTime(unixSeconds, "%e %b %Y"); }

std::string HumanName(const std::string& key) {
  // Movement keys carry a "movement-" prefix that says nothing to a reader.
  const std::string prefix = "movement-";
  std::string name =
      key.rfind(prefix, 0) == 0 && key.size() > prefix.size() ? key.substr(prefix.size()) : key;
  for (char& c : name) {
    if (c == '-' || c == '_') c = ' ';
  }
  // Only an ASCII first letter is raised; other text is left as it is.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Rounds to the given decimals, so 3.14159 with 2 gives "3.14".
std::string FormatNumber(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace report
