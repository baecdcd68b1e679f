#pragma once
// Small drawing helpers over cairo shared by the session plot and the progress report: the
// palette, text in DejaVu Sans, nice axis ticks, and the text forms of times and dates.
// Callers own the cairo context; nothing here keeps state.

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace report {

struct Colour {
  double r, g, b;
};

// Print-friendly forms of the app's palette: deep blue-green for text and traces, the warm
// accent for marks, green for goals met, amber for warnings.
inline constexpr Colour INK = {0.09, 0.16, 0.20};
inline constexpr Colour MUTED = {0.38, 0.44, 0.48};
inline constexpr Colour GRID = {0.86, 0.89, 0.90};
inline constexpr Colour TRACE = {0.07, 0.37, 0.42};
inline constexpr Colour ACCENT = {0.85, 0.42, 0.10};
inline constexpr Colour GOAL = {0.18, 0.55, 0.30};
inline constexpr Colour BAND = {0.80, 0.91, 0.84};
inline constexpr Colour WARNING = {0.80, 0.55, 0.05};
inline constexpr Colour CARD = {0.96, 0.97, 0.97};

struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

enum class Align { LEFT = 0, CENTRE = 1, RIGHT = 2 };

// Frees cairo's and fontconfig's process-wide caches. Called once at exit, after the last
// drawing, so that leak checkers see a clean exit.
void ReleaseDrawingCaches();

void SetColour(cairo_t* cr, const Colour& colour, double alpha = 1.0);

// Draws `text` with its baseline at y; answers the advance width.
double DrawText(cairo_t* cr, double x, double y, const std::string& text, double size, const Colour& colour,
                bool bold = false, Align align = Align::LEFT);
double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold = false);

// Draws `text` shortened with "…" so that it fits `maxWidth`.
void DrawTextFitted(cairo_t* cr, double x, double y, const std::string& text, double size,
                    const Colour& colour, double maxWidth, bool bold = false);

// Splits `text` at blanks (and at line breaks) into lines no wider than `maxWidth`.
std::vector<std::string> WrapText(cairo_t* cr, const std::string& text, double size, double maxWidth,
                                  bool bold = false);

void RoundedRectangle(cairo_t* cr, const Rect& rect, double radius);

// Round tick positions covering [low, high] with about `count` steps.
std::vector<double> NiceTicks(double low, double high, int count);
double NiceCeiling(double value, int count);
// Ticks for a time axis in seconds: whole seconds, minutes and their usual fractions.
double NiceTimeStep(double seconds, int count);

// "m:ss", or "h:mm:ss" from an hour on.
std::string FormatDuration(double seconds);
// "1 h 33 min", "12 min", "40 s".
std::string FormatHoursMinutes(int64_t seconds);
// The app's Unix seconds are local wall-clock time, so they are shown without a zone shift.
std::string FormatDateTime(int64_t unixSeconds);  // "22 Dec 2026, 14:05"
std::string FormatDate(int64_t unixSeconds);      // "22 Dec 2026"
// "elbow-flexion" and "movement-elbow-flexion" → "Elbow flexion".
std::string HumanName(const std::string& key);
std::string FormatNumber(double value, int decimals);

}  // namespace report
