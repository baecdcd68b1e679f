/*
 * Draws the progress report as an A4 PDF with cairo: one page of figures and charts, then pages
 * with a grid of session plots. RenderProgressReport opens a PDF surface that streams into a
 * string, draws each page's content and footer, and ends the page with cairo_show_page;
 * WriteProgressReport puts the finished bytes in a file. The blocks of the first page take the y
 * where they start and return the y where they end, so FirstPage stacks them by passing it on.
 * They all share one cairo context, whose colour, line width and dash pattern stay set until
 * changed, so a block sets what it needs and clears its dashes. Errors come back as text, with ""
 * for success.
 */
#include "report/ProgressReport.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "report/Drawing.h"
#include "report/SessionPlot.h"

namespace report {
namespace {

constexpr double MARGIN = 42.0;
constexpr double CONTENT_WIDTH = A4_WIDTH_POINTS - 2 * MARGIN;

// Only a count of exactly 1 takes the singular: "0 days", "1 day", "2 days".
std::string Plural(int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string DayLabel(const OrvelConnect::DateTime& day) { return FormatDate(OrvelConnect::UnixTime(day)); }

std::string ShortDay(const OrvelConnect::DateTime& day) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The clamp keeps the table index within 0 to 11 whatever month the date holds; month 0 would
  // print as "Jan".
  return std::to_string(day.day) + " " + MONTHS[std::clamp(day.month, 1, 12) - 1];
}

// Builds "side joint · movement" from whichever parts are set. The side is left out for the neck
// and back and when it is "Other", and the dot appears only when a joint stands before the
// movement. With none of them set the result is "", which FirstPage tests for.
std::string ExerciseLine(const OrvelConnect::Prescription& p) {
  std::string line;
  if (!p.joint.empty()) {
    if (p.joint != "Neck" && p.joint != "Back" && !p.side.empty() && p.side != "Other") line = p.side + " ";
    line += p.joint;
  }
  if (!p.movement.empty()) line += (line.empty() ? "" : " · ") + HumanName(p.movement);
  return line;
}

std::string GoalLine(const ProgressFigures& figures) {
  if (figures.goal == 0) return "Goal: none set";
  return figures.repsGoalCounts ? "Goal: " + Plural(figures.goal, "repetition", "repetitions") + " a day"
                                : "Goal: " + Plural(figures.goal, "minute", "minutes") + " of play a day";
}

// The rule lies 36 points above the page's lower edge, so page content has to end above that. The
// name is fitted to 80 points less than the content width, which keeps it clear of the page number
// at the right.
void Footer(cairo_t* cr, const ReportInput& input, int page, int pages) {
  double y = A4_HEIGHT_POINTS - 24;
  SetColour(cr, GRID);
  cairo_set_line_width(cr, 0.6);
  cairo_move_to(cr, MARGIN, y - 12);
  cairo_line_to(cr, A4_WIDTH_POINTS - MARGIN, y - 12);
  cairo_stroke(cr);
  DrawTextFitted(cr, MARGIN, y, input.clientName + " · Orvel progress report", 8, MUTED, CONTENT_WIDTH - 80);
  DrawText(cr, A4_WIDTH_POINTS - MARGIN, y, "Page " + std::to_string(page) + " of " + std::to_string(pages),
           8, MUTED, false, Align::RIGHT);
}

// Two columns of label and value, three rows each; the loop's 3 has to match the length of both
// arrays. The last baseline is at 24 + 2 * 22 = 68 of the card's 86 points, so another row needs a
// taller card.
double FiguresCard(cairo_t* cr, double y, const ProgressFigures& figures) {
  struct Row {
    std::string label;
    std::string value;
  };
  std::string unit = figures.repsGoalCounts ? "repetitions" : "minutes";
  const Row left[] = {
      {"Repetition streak", Plural(figures.repsStreak, "day", "days")},
      {"Time streak", Plural(figures.timeStreak, "day", "days")},
      {"Today", std::to_string(figures.todayPercentage) + " % of the goal"},
  };
  const Row right[] = {
      {"Total repetitions", std::to_string(figures.totalReps)},
      {"Total time played", FormatHoursMinutes(figures.totalTime)},
      {"Sessions played", std::to_string(figures.totalSessions)},
  };
  double height = 86;
  SetColour(cr, CARD);
  RoundedRectangle(cr, {MARGIN, y, CONTENT_WIDTH, height}, 10);
  cairo_fill(cr);
  double column = CONTENT_WIDTH / 2;
  for (int i = 0; i < 3; ++i) {
    double rowY = y + 24 + i * 22;
    DrawText(cr, MARGIN + 14, rowY, left[i].label, 11, MUTED);
    DrawText(cr, MARGIN + column - 16, rowY, left[i].value, 12, INK, true, Align::RIGHT);
    DrawText(cr, MARGIN + column + 16, rowY, right[i].label, 11, MUTED);
    DrawText(cr, MARGIN + CONTENT_WIDTH - 14, rowY, right[i].value, 12, INK, true, Align::RIGHT);
  }
  return y + height;
}

// Fills the panel's background as well as writing its title, so it has to run before anything else
// in the panel is drawn, or the card would cover it.
void PanelTitle(cairo_t* cr, const Rect& panel, const std::string& title) {
  SetColour(cr, CARD);
  RoundedRectangle(cr, panel, 10);
  cairo_fill(cr);
  DrawTextFitted(cr, panel.x + 12, panel.y + 18, title, 11, INK, panel.width - 24, true);
}

// A filled circle, or a hollow square that leaves a circle at the same place visible.
void DrawMarker(cairo_t* cr, double x, double y, bool square, const Colour& colour) {
  // Without a fresh path, cairo_arc would join its start to any current point left over from
  // earlier drawing with a straight line.
  cairo_new_path(cr);
  if (square) {
    // The outline's inner edge is 3.6 - 0.55 = 3.05 points from the centre, and the circle with
    // its white rim reaches 2.6 + 0.3 = 2.9, so a circle at the same spot shows whole inside the
    // square.
    cairo_rectangle(cr, x - 3.6, y - 3.6, 7.2, 7.2);
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
    return;
  }
  cairo_arc(cr, x, y, 2.6, 0, 2 * M_PI);
  SetColour(cr, colour);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 0.6);
  cairo_stroke(cr);
}

// The range of motion of every session over time: the range recorded when play began and the
// range the trace reached, so a clinician sees at a glance whether it grows.
void RomPanel(cairo_t* cr, const Rect& panel, const ReportInput& input) {
  PanelTitle(cr, panel, "Range of motion per session");
  struct Point {
    int64_t time;
    double recorded;
    double reached;  // < 0 when the trace gives none
  };
  std::vector<Point> points;
  for (const auto& session : input.sessions) {
    bool angle = session.analysis.kind == TraceKind::JOINT_ANGLE;
    // A linear sensor's `rom` is not plotted on this axis of degrees; 0 marks it as having no
    // recorded value. The trace likewise counts only when it is a joint angle, with -1 for none.
    double recorded = session.file.info.sensorType == LINEAR_SENSOR_TYPE ? 0.0 : session.file.info.rom;
    double reached = angle ? session.analysis.rangeReached : -1.0;
    // A session with neither value gets no point, so it affects neither the time axis nor the
    // choice between dots and a bare line.
    if (recorded > 0.0 || reached >= 0.0) points.push_back({session.file.info.timeStamp, recorded, reached});
  }
  // Leaves 34 points at the left for the tick labels, 30 above for the title and 38 below for the
  // dates and the legend.
  Rect chart{panel.x + 34, panel.y + 30, panel.width - 46, panel.height - 68};
  if (points.empty()) {
    DrawText(cr, panel.x + panel.width / 2, chart.y + chart.height / 2, "No range of motion recorded yet.", 9,
             MUTED, false, Align::CENTRE);
    return;
  }
  // Starting at 10 keeps the scale well above zero when the ranges are tiny. The factor 1.1 below
  // then asks for a tenth of headroom: a highest range of 100 asks for 110.
  double highest = 10.0;
  for (const auto& point : points) highest = std::max({highest, point.recorded, point.reached});
  double top = NiceCeiling(highest * 1.1, 4);
  // Relies on `sessions` being oldest first: the first and last points bound the time axis without
  // a search.
  int64_t first = points.front().time;
  int64_t last = points.back().time;
  // At least 1, so that several sessions with the same time do not divide by zero; they all land
  // on the left edge. A single point is centred instead.
  double span = static_cast<double>(std::max<int64_t>(last - first, 1));
  auto X = [&](int64_t t) {
    return points.size() == 1 ? chart.x + chart.width / 2 : chart.x + (t - first) / span * chart.width;
  };
  auto Y = [&](double v) { return chart.y + chart.height - v / top * chart.height; };
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, chart.x, chart.y, chart.width, chart.height);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.5);
  for (double tick : NiceTicks(0, top, 4)) {
    SetColour(cr, GRID);
    cairo_move_to(cr, chart.x, Y(tick));
    cairo_line_to(cr, chart.x + chart.width, Y(tick));
    cairo_stroke(cr);
    DrawText(cr, chart.x - 4, Y(tick) + 3, FormatNumber(tick, 0) + "°", 7, MUTED, false, Align::RIGHT);
  }
  DrawText(cr, chart.x, chart.y + chart.height + 10, FormatDate(first), 7, MUTED);
  if (last != first)
    DrawText(cr, chart.x + chart.width, chart.y + chart.height + 10, FormatDate(last), 7, MUTED, false,
             Align::RIGHT);
  // Recorded range: a line through filled circles; reached in the trace: squares.
  SetColour(cr, TRACE);
  cairo_set_line_width(cr, 1.0);
  bool started = false;
  for (const auto& point : points) {
    // A session without a recorded range is skipped, not drawn as zero, so the line runs straight
    // from the point before it to the one after. `started` makes the first usable point a move
    // rather than a line.
    if (point.recorded <= 0.0) continue;
    started ? cairo_line_to(cr, X(point.time), Y(point.recorded))
            : cairo_move_to(cr, X(point.time), Y(point.recorded));
    started = true;
  }
  cairo_stroke(cr);
  // Above 120 points the circles are dropped and the line stands alone; the squares, which have no
  // line, are still drawn.
  bool dots = points.size() <= 120;
  for (const auto& point : points) {
    if (point.recorded > 0.0 && dots) DrawMarker(cr, X(point.time), Y(point.recorded), false, TRACE);
  }
  // Drawn after the circles; being hollow, the squares leave them visible where both values agree.
  for (const auto& point : points) {
    if (point.reached >= 0.0) DrawMarker(cr, X(point.time), Y(point.reached), true, ACCENT);
  }
  // The legend's sample looks as the series is drawn: a line, with a dot where sessions are few
  // enough to show each.
  double legendY = chart.y + chart.height + 24;
  SetColour(cr, TRACE);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, chart.x - 2, legendY - 3);
  cairo_line_to(cr, chart.x + 10, legendY - 3);
  cairo_stroke(cr);
  if (dots) DrawMarker(cr, chart.x + 4, legendY - 3, false, TRACE);
  // DrawText's result serves as the width of the text just drawn, which places the second sample
  // 12 points after the first label.
  double x = chart.x + 14 + DrawText(cr, chart.x + 14, legendY, "recorded at the start", 7.5, INK) + 12;
  DrawMarker(cr, x + 3, legendY - 3, true, ACCENT);
  DrawText(cr, x + 10, legendY, "reached in the trace", 7.5, INK);
}

// Days of each week on which the goal was met, the last REPORT_WEEKS weeks.
void WeeksPanel(cairo_t* cr, const Rect& panel, const ProgressFigures& figures) {
  PanelTitle(cr, panel, "Goal met, days a week");
  Rect chart{panel.x + 26, panel.y + 30, panel.width - 38, panel.height - 68};
  // The scale is fixed at 0 to 7 days, so bar heights can be compared between reports: 7 days fill
  // the chart.
  auto Y = [&](double v) { return chart.y + chart.height - v / 7.0 * chart.height; };
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, chart.x, chart.y, chart.width, chart.height);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.5);
  for (int tick : {0, 3, 5, 7}) {
    SetColour(cr, GRID);
    cairo_move_to(cr, chart.x, Y(tick));
    cairo_line_to(cr, chart.x + chart.width, Y(tick));
    cairo_stroke(cr);
    DrawText(cr, chart.x - 4, Y(tick) + 3, std::to_string(tick), 7, MUTED, false, Align::RIGHT);
  }
  // Returns before the slot width is divided by the number of weeks.
  if (figures.weeks.empty()) return;
  double slot = chart.width / figures.weeks.size();
  for (size_t i = 0; i < figures.weeks.size(); ++i) {
    const WeekGoals& week = figures.weeks[i];
    // The margins of 0.18 on both sides and the bar's 0.64 add up to one slot, which centres the
    // bar.
    double x = chart.x + i * slot + slot * 0.18;
    double width = slot * 0.64;
    // A week with no counted day, such as one before the prescription was made, shows a dash
    // rather than "0/0", which could be read as a missed week.
    if (week.daysCounted == 0) {
      DrawText(cr, x + width / 2, Y(0) - 3, "–", 7, MUTED, false, Align::CENTRE);
    } else {
      // Compared with the days counted, not with 7, so a week in progress with 3 of 3 days met
      // already takes the goal colour. Counted days are above zero here, so an empty week cannot
      // pass as complete.
      bool all = week.daysMet == week.daysCounted;
      if (week.daysMet > 0) {
        SetColour(cr, all ? GOAL : TRACE);
        cairo_rectangle(cr, x, Y(week.daysMet), width, Y(0) - Y(week.daysMet));
        cairo_fill(cr);
      }
      // The count says it in words too: met of the days that counted.
      std::string label = std::to_string(week.daysMet) + "/" + std::to_string(week.daysCounted);
      DrawText(cr, x + width / 2, Y(week.daysMet) - 3, label, 6.5, INK, all, Align::CENTRE);
    }
    // Every third week is dated, and the last one too: with 12 weeks these are indexes 0, 3, 6, 9
    // and 11.
    if (i % 3 == 0 || i + 1 == figures.weeks.size()) {
      DrawText(cr, x + width / 2, chart.y + chart.height + 10, ShortDay(week.monday), 6.5, MUTED, false,
               Align::CENTRE);
    }
  }
  double lineY = chart.y + chart.height + 22;
  for (const auto& line : WrapText(cr, "Days the goal was met of the days counted; weeks begin on Monday.", 7,
                                   panel.x + panel.width - 12 - chart.x)) {
    DrawText(cr, chart.x, lineY, line, 7, MUTED);
    lineY += 9;
  }
}

// Sets the two panels side by side in equal halves of the content width less the gap, and returns
// their common lower edge.
double GlanceRow(cairo_t* cr, double y, const ReportInput& input, const ProgressFigures& figures) {
  double gap = 12;
  double width = (CONTENT_WIDTH - gap) / 2;
  double height = 172;
  RomPanel(cr, {MARGIN, y, width, height}, input);
  WeeksPanel(cr, {MARGIN + width + gap, y, width, height}, figures);
  return y + height;
}

double DailyBars(cairo_t* cr, double y, const ProgressFigures& figures) {
  std::string what = figures.repsGoalCounts ? "Repetitions a day" : "Minutes played a day";
  DrawText(cr, MARGIN, y + 14, what + ", last 4 weeks", 13, INK, true);
  Rect chart{MARGIN + 34, y + 30, CONTENT_WIDTH - 40, 120};
  // The goal takes part in the maximum, so its line stays inside the chart even when no day came
  // near it.
  int highest = figures.goal;
  for (const auto& bar : figures.days) highest = std::max(highest, bar.value);
  // With no goal and no play the highest is 0; raising it to 1 keeps `top` above zero, which Y
  // divides by.
  double top = NiceCeiling(std::max(highest, 1) * 1.1, 5);
  auto Y = [&](double v) { return chart.y + chart.height - v / top * chart.height; };

  cairo_set_line_width(cr, 0.5);
  for (double tick : NiceTicks(0, top, 5)) {
    SetColour(cr, GRID);
    cairo_move_to(cr, chart.x, Y(tick));
    cairo_line_to(cr, chart.x + chart.width, Y(tick));
    cairo_stroke(cr);
    DrawText(cr, chart.x - 5, Y(tick) + 3, FormatNumber(tick, 0), 7.5, MUTED, false, Align::RIGHT);
  }
  // The goal line goes under the bars so that their value labels stay readable.
  if (figures.goal > 0) {
    double dashes[] = {5.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0);
    SetColour(cr, GOAL);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, chart.x, Y(figures.goal));
    cairo_line_to(cr, chart.x + chart.width, Y(figures.goal));
    cairo_stroke(cr);
    // The dash pattern lives in the context, so it is cleared at once; otherwise the axis and
    // later outlines would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  double slot = chart.width / figures.days.size();
  for (size_t i = 0; i < figures.days.size(); ++i) {
    const DayBar& bar = figures.days[i];
    double x = chart.x + i * slot + slot * 0.15;
    if (bar.value > 0) {
      // Goes by the percentage the record gave rather than comparing `value` with the goal,
      // because minutes were already cut to whole ones.
      SetColour(cr, bar.percentage == 100 ? GOAL : TRACE);
      cairo_rectangle(cr, x, Y(bar.value), slot * 0.7, Y(0) - Y(bar.value));
      cairo_fill(cr);
      std::string label = std::to_string(bar.value);
      // A white box, one point wider than the label on either side, is laid over the goal line and
      // grid so the small figure can be read where they cross it.
      double width = TextWidth(cr, label, 6);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, x + slot * 0.35 - width / 2 - 1, Y(bar.value) - 9, width + 2, 7.5);
      cairo_fill(cr);
      DrawText(cr, x + slot * 0.35, Y(bar.value) - 3, label, 6, INK, false, Align::CENTRE);
    }
    // The first day of each group of seven and the last day are dated: indexes 0, 7, 14, 21 and 27
    // of 28.
    if (i % 7 == 0 || i + 1 == figures.days.size()) {
      DrawText(cr, x + slot * 0.35, chart.y + chart.height + 11, ShortDay(bar.day), 7, MUTED, false,
               Align::CENTRE);
    }
  }
  // The base line is drawn after the bars so that their lower edges do not cover it.
  SetColour(cr, MUTED);
  cairo_set_line_width(cr, 0.7);
  cairo_move_to(cr, chart.x, Y(0));
  cairo_line_to(cr, chart.x + chart.width, Y(0));
  cairo_stroke(cr);
  // Colour is not the only sign: the caption says what green means.
  double legendY = chart.y + chart.height + 28;
  SetColour(cr, GOAL);
  cairo_rectangle(cr, chart.x, legendY - 7, 8, 8);
  cairo_fill(cr);
  // Each legend entry starts where the previous text ended, so `x` has to be carried along in
  // drawing order.
  double x = chart.x + 12 + DrawText(cr, chart.x + 12, legendY, "goal met that day", 8, INK) + 14;
  SetColour(cr, TRACE);
  cairo_rectangle(cr, x, legendY - 7, 8, 8);
  cairo_fill(cr);
  x += 12 + DrawText(cr, x + 12, legendY, "goal not met", 8, INK) + 14;
  if (figures.goal > 0) {
    double dashes[] = {5.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0);
    SetColour(cr, GOAL);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, x, legendY - 3);
    cairo_line_to(cr, x + 16, legendY - 3);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    DrawText(cr, x + 20, legendY,
             "goal: " + std::to_string(figures.goal) + (figures.repsGoalCounts ? " a day" : " min a day"), 8,
             INK);
  }
  return legendY + 8;
}

// Lays out one row per game and one column per difficulty from the flat list of best scores. The
// height grows by 18 points a game, and the returned y tells Comment how much of the page is left.
double BestScores(cairo_t* cr, double y, const ReportInput& input, const ProgressFigures& figures) {
  DrawText(cr, MARGIN, y + 14, "Best scores", 13, INK, true);
  y += 34;
  if (figures.bestScores.empty()) {
    DrawText(cr, MARGIN, y, "No scores yet.", 10, MUTED);
    return y + 8;
  }
  double columns[] = {MARGIN, MARGIN + 190, MARGIN + 300, MARGIN + 410};
  DrawText(cr, columns[0], y, "Game", 9, MUTED, true);
  for (int d = 0; d < 3; ++d) {
    std::string name = DIFFICULTIES[d];
    // Plain ASCII arithmetic, 'e' - 'a' + 'A' = 'E'; it needs the names in DIFFICULTIES to begin
    // with a lower-case letter.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    DrawText(cr, columns[d + 1], y, name, 9, MUTED, true);
  }
  // Collects each game once, in the order the list first names it, so rows follow the order of
  // ComputeFigures.
  std::vector<std::string> games;
  for (const auto& best : figures.bestScores) {
    if (std::find(games.begin(), games.end(), best.game) == games.end()) games.push_back(best.game);
  }
  for (const auto& game : games) {
    y += 18;
    auto named = input.gameNames.find(game);
    // Shows the game's id when its name is not known. The limit of 180 points ends the text 10
    // short of the first score column.
    DrawTextFitted(cr, columns[0], y, named != input.gameNames.end() ? named->second : game, 10, INK, 180);
    for (int d = 0; d < 3; ++d) {
      // The dash depends on whether an entry exists, not on its score, so a best score of 0 still
      // prints as "0".
      bool found = false;
      for (const auto& best : figures.bestScores) {
        if (best.game == game && best.difficulty == DIFFICULTIES[d]) found = true;
      }
      if (!found) DrawText(cr, columns[d + 1], y, "–", 10, MUTED);
      for (const auto& best : figures.bestScores) {
        if (best.game != game || best.difficulty != DIFFICULTIES[d]) continue;
        double width = DrawText(cr, columns[d + 1], y, std::to_string(best.score), 10, INK, true);
        if (best.timeStamp > 0) {
          DrawText(cr, columns[d + 1] + width + 4, y, "(" + FormatDate(best.timeStamp) + ")", 7, MUTED);
        }
      }
    }
  }
  return y + 8;
}

double Comment(cairo_t* cr, double y, const OrvelConnect::Prescription& p) {
  DrawText(cr, MARGIN, y + 14, "Clinician's comment", 13, INK, true);
  std::string text = p.comment.empty() ? "No comment." : p.comment;
  std::vector<std::string> lines = WrapText(cr, text, 10.5, CONTENT_WIDTH - 28);
  // As many lines as the page has room for, at most 10.
  size_t room = static_cast<size_t>(std::max(1.0, (A4_HEIGHT_POINTS - 96 - y - 44) / 15));
  size_t maxLines = std::min<size_t>(10, room);
  if (lines.size() > maxLines) {
    lines.resize(maxLines);
    lines.back() += " …";
  }
  // The card grows with the text after cutting: 3 lines give 20 + 45 = 65 points.
  double height = 20 + lines.size() * 15;
  SetColour(cr, CARD);
  RoundedRectangle(cr, {MARGIN, y + 24, CONTENT_WIDTH, height}, 10);
  cairo_fill(cr);
  double lineY = y + 24 + 22;
  for (const auto& line : lines) {
    DrawText(cr, MARGIN + 14, lineY, line, 10.5, p.comment.empty() ? MUTED : INK);
    lineY += 15;
  }
  return y + 24 + height;
}

// The heading sits at fixed heights and the rest is stacked from y = 152. The figures end at 238,
// the panels at 250 + 172 = 422 and the daily bars at 430 + 186 = 616; from there on the heights
// depend on the number of games and the length of the comment. Making an upper block taller takes
// lines from the comment.
void FirstPage(cairo_t* cr, const ReportInput& input, const ProgressFigures& figures) {
  const OrvelConnect::Prescription& p = figures.prescription;
  DrawText(cr, MARGIN, 64, "Progress report", 24, INK, true);
  DrawText(cr, A4_WIDTH_POINTS - MARGIN, 64, "as of " + DayLabel(figures.asOf), 10, MUTED, false,
           Align::RIGHT);
  DrawTextFitted(cr, MARGIN, 96, input.clientName, 17, INK, CONTENT_WIDTH, true);
  std::string title = p.personalGoal.empty() ? "Prescription" : p.personalGoal;
  // Judged at the report's own date, not the clock, so a report for a past day reads as it would
  // have that day.
  if (p.IsExpired(OrvelConnect::UnixTime(figures.asOf)))
    title += " (expired " + FormatDate(p.expiration) + ")";
  DrawTextFitted(cr, MARGIN, 118, title, 13, INK, CONTENT_WIDTH);
  std::string exercise = ExerciseLine(p);
  DrawTextFitted(cr, MARGIN, 136,
                 exercise.empty() ? GoalLine(figures) : exercise + "    " + GoalLine(figures), 10.5, MUTED,
                 CONTENT_WIDTH);
  double y = FiguresCard(cr, 152, figures);
  y = GlanceRow(cr, y + 12, input, figures);
  y = DailyBars(cr, y + 8, figures);
  y = BestScores(cr, y + 12, input, figures);
  y = Comment(cr, y + 10, p);
  std::string sessions = input.sessions.empty() ? "No play sessions in this report."
                                                : Plural(static_cast<int64_t>(input.sessions.size()),
                                                         "play session", "play sessions") +
                                                      " in this report, shown on the following pages.";
  // Held at least 48 points above the page's lower edge, which keeps it over the footer's rule at
  // 36.
  DrawText(cr, MARGIN, std::min(y + 24, A4_HEIGHT_POINTS - 48), sessions, 10, MUTED);
}

// Draws the sessions from index `first` on, in two columns and four rows, so the cells have room
// for 8; SESSIONS_PER_PAGE has to agree with that.
void SessionPage(cairo_t* cr, const ReportInput& input, size_t first) {
  DrawText(cr, MARGIN, 56, "Play sessions", 18, INK, true);
  DrawTextFitted(cr, MARGIN + 150, 56, input.clientName, 10, MUTED, CONTENT_WIDTH - 150);
  double top = 72;
  double gap = 12;
  double cellWidth = (CONTENT_WIDTH - gap) / 2;
  // The height left after the heading, 48 points for the footer and the three gaps is shared by
  // four rows.
  double cellHeight = (A4_HEIGHT_POINTS - top - 48 - 3 * gap) / 4;
  // The smaller bound ends a last page that is only partly filled.
  for (size_t i = first; i < std::min(first + SESSIONS_PER_PAGE, input.sessions.size()); ++i) {
    size_t slot = i - first;
    // Fills row by row: slot 5 is column 5 % 2 = 1 and row 5 / 2 = 2, the right cell of the third
    // row.
    Rect cell{MARGIN + (slot % 2) * (cellWidth + gap), top + (slot / 2) * (cellHeight + gap), cellWidth,
              cellHeight};
    SetColour(cr, CARD);
    RoundedRectangle(cr, cell, 8);
    cairo_fill(cr);
    const ReportSession& session = input.sessions[i];
    Rect inner{cell.x + 8, cell.y + 6, cell.width - 16, cell.height - 12};
    DrawSessionPlot(cr, inner, session.file, session.analysis, true, session.noDataReason);
  }
}

}  // namespace

// Rounds the session pages up and adds the first page. At 8 a page, 9 sessions give 1 + 16 / 8 = 3
// pages, and no sessions give 1.
int ReportPageCount(size_t sessionCount) {
  return 1 + static_cast<int>((sessionCount + SESSIONS_PER_PAGE - 1) / SESSIONS_PER_PAGE);
}

// Builds the whole PDF in `out` and answers "" or the reason it failed. `out` is complete only on
// success; after a failure it may hold part of a document.
std::string RenderProgressReport(const ReportInput& input, const ProgressFigures& figures, std::string& out) {
  out.clear();
  // Cairo calls this with pieces of the PDF as it produces them. The lambda captures nothing, as a
  // C function pointer requires, and reaches the string through `closure`.
  cairo_write_func_t append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  // The surface keeps the address of `out` and may still write when it is destroyed, so the string
  // has to outlive it. The smart pointer releases it on each return below.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_pdf_surface_create_for_stream(append, &out, A4_WIDTH_POINTS, A4_HEIGHT_POINTS),
      cairo_surface_destroy);
  // Cairo reports failure through the surface's status, not a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string("cannot create the report: ") +
           cairo_status_to_string(cairo_surface_status(surface.get()));
  }
  std::string title = "Orvel progress report: " + input.clientName;
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "orvel-report");
  cairo_t* cr = cairo_create(surface.get());
  int pages = ReportPageCount(input.sessions.size());
  FirstPage(cr, input, figures);
  Footer(cr, input, 1, pages);
  cairo_show_page(cr);
  for (int page = 2; page <= pages; ++page) {
    // Page 2 begins at session 0 and page 3 at SESSIONS_PER_PAGE, since the first page shows no
    // plots.
    SessionPage(cr, input, static_cast<size_t>(page - 2) * SESSIONS_PER_PAGE);
    Footer(cr, input, page, pages);
    cairo_show_page(cr);
  }
  // A cairo context keeps its first error and ignores drawing after it, so one check here covers
  // all the pages. It has to be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) return "drawing failed: " + std::string(cairo_status_to_string(status));
  // Finishing writes out the rest of the document, so a write error can still appear here; hence
  // the second look at the status.
  cairo_surface_finish(surface.get());
  status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS)
    return std::string("cannot write the report: ") + cairo_status_to_string(status);
  return "";
}

// Renders to memory first and opens the file only when that succeeded, so a drawing error leaves
// an existing report at `path` untouched.
std::string WriteProgressReport(const std::filesystem::path& path, const ReportInput& input,
                                const ProgressFigures& figures) {
  std::string bytes;
  std::string error = RenderProgressReport(input, figures, bytes);
  if (!error.empty()) return error;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open or to write stays in its failed state, so this single test after
  // flushing covers opening, writing and flushing.
  if (!out.flush()) return "cannot write " + path.string();
  return "";
}

}  // namespace report
