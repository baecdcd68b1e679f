#pragma once
// Problems met while reading input: each names the file (or address) and, where it applies,
// the 1-based line. A report is still made without the parts concerned; the list decides the
// exit code and is printed for the user.

#include <string>
#include <vector>

namespace report {

struct Issue {
  std::string source;  // file name or storage object the problem is in
  int line = 0;        // 1-based line, 0 when the problem concerns the whole source
  std::string message;
};

// "source:line: message", or "source: message" without a line.
std::string FormatIssue(const Issue& issue);

using Issues = std::vector<Issue>;

}  // namespace report
