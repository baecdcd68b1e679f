// orvel-report: session plots and printable progress reports for clinicians.
// Exit codes: 0 everything was read and drawn; 1 the output was made but something was left out
// (each problem is printed with its file and line); 2 nothing could be made.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"
#include "report/SessionPlot.h"

namespace {

constexpr int EXIT_PARTIAL = 1;
constexpr int EXIT_FAILED = 2;

void PrintIssues(const report::Issues& issues) {
  for (const auto& issue : issues) std::cerr << "orvel-report: " << report::FormatIssue(issue) << "\n";
}

int RunSession(const std::string& input, const std::string& output) {
  if (!report::ImageFormatFor(output)) {
    std::cerr << "orvel-report: " << output << ": the output must end in .png, .svg or .pdf\n";
    return EXIT_FAILED;
  }
  report::SessionFile file = report::ReadSessionFile(input);
  report::SessionAnalysis analysis = report::AnalyseSession(file);
  PrintIssues(file.issues);
  if (!file.hasHeader && !file.HasSamples()) {
    std::cerr << "orvel-report: " << input << ": nothing to plot\n";
    return EXIT_FAILED;
  }
  std::string error = report::WriteSessionPlot(output, file, analysis);
  if (!error.empty()) {
    std::cerr << "orvel-report: " << error << "\n";
    return EXIT_FAILED;
  }
  std::cout << output << ": " << analysis.values.size() << " samples, " << analysis.repetitions.size()
            << " repetitions found, range reached " << report::FormatNumber(analysis.rangeReached, 1)
            << (analysis.kind == report::TraceKind::LINEAR ? " (linear units)" : " degrees") << "\n";
  return file.issues.empty() ? 0 : EXIT_PARTIAL;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"orvel-report: session plots and progress reports for clinicians"};
  app.require_subcommand(1);

  std::string sessionInput;
  std::string sessionOutput;
  CLI::App* session = app.add_subcommand("session", "Plot one session data file (PNG, SVG or PDF)");
  session->add_option("file", sessionInput, "The session's .data file")->required()->check(CLI::ExistingFile);
  session->add_option("-o,--output", sessionOutput, "The picture to write: .png, .svg or .pdf")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int code = app.exit(error);
    return code == 0 ? 0 : EXIT_FAILED;
  }
  if (*session) return RunSession(sessionInput, sessionOutput);
  return EXIT_FAILED;
}
