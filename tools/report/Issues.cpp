/*
 * Turns an Issue into one line of text, leaving out a line number of zero.
 */
#include "report/Issues.h"

namespace report {

std::string FormatIssue(const Issue& issue) {
  std::string text = issue.source;
  if (issue.line > 0) text += ":" + std::to_string(issue.line);
  text += ": " + issue.message;
  return text;
}

}  // namespace report
