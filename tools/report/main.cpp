// orvel-report: session plots and printable progress reports for clinicians.
// Exit codes: 0 everything was read and drawn; 1 the output was made but something was left out
// (each problem is printed with its file and line); 2 nothing could be made.
// The password is read from stdin or a file, never from the command line, and never printed.

#include <CLI/CLI.hpp>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "data/DateTime.h"
#include "report/CloudSource.h"
#include "report/Drawing.h"
#include "report/FolderSource.h"
#include "report/ProgressData.h"
#include "report/ProgressFigures.h"
#include "report/ProgressReport.h"
#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"
#include "report/SessionPlot.h"

namespace {

// Success is a plain 0 in the code below. The two Run functions return this code when the output
// was written but their issue list is not empty.
constexpr int EXIT_PARTIAL = 1;
constexpr int EXIT_FAILED = 2;

// Where the data comes from. The server, key and bucket start from CloudSettings' own defaults, so
// the help text shows them and an option left out passes them on unchanged. With both `from` and
// `email` empty no source is named, which only the session command accepts.
struct SourceOptions {
  std::string from;
  std::string server = report::CloudSettings{}.serverUrl;
  std::string email;
  std::string passwordFile;
  std::string apiKey = report::CloudSettings{}.apiKey;
  std::string bucket = report::CloudSettings{}.bucket;
};

// Issues go to stderr, which leaves stdout to the one summary line of a successful run.
void PrintIssues(const report::Issues& issues) {
  for (const auto& issue : issues) std::cerr << "orvel-report: " << report::FormatIssue(issue) << "\n";
}

std::optional<OrvelConnect::DateTime> ParseDate(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  char tail = 0;
  // The trailing %c catches text after the day: "2024-03-05" converts three fields and passes,
  // "2024-03-05x" converts four and "2024-03" two, so both are refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) return std::nullopt;
  // The month is checked before DaysInMonth is called, so that function only ever gets a month
  // from 1 to 12.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > OrvelConnect::DaysInMonth(year, month)) {
    return std::nullopt;
  }
  OrvelConnect::DateTime date;
  date.year = year;
  date.month = month;
  date.day = day;
  return date;
}

// One line from the stream, without its line break; the terminal does not echo it.
std::optional<std::string> ReadSecretLine(std::istream& in, bool fromTerminal) {
  termios saved{};
  bool echoOff = false;
  // For a file or a pipe this whole step is skipped: no prompt is printed and no terminal setting
  // is touched.
  if (fromTerminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops input typed before the prompt. `echoOff` records whether the change
    // took effect, because only then is there something to restore.
    echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    std::cerr << "Password: " << std::flush;
  }
  std::string line;
  // The result is kept rather than acted on at once, so the terminal gets its echo back even when
  // reading fails. A last line without a line break still counts as read; an empty stream does
  // not.
  bool ok = static_cast<bool>(std::getline(in, line));
  if (echoOff) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either, so the line break is printed here to keep later
    // messages off the prompt's line.
    std::cerr << "\n";
  }
  if (!ok) return std::nullopt;
  // A password file with Windows line endings leaves a carriage return that getline does not
  // remove, and it would otherwise become part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Builds the source the options name; signs in when a server is used.
std::unique_ptr<report::ReportSource> OpenSource(const SourceOptions& options) {
  // A folder takes precedence and returns before any password is asked for. On every failure in
  // this function the message is already printed, so callers only test for null.
  if (!options.from.empty()) {
    if (!std::filesystem::is_directory(options.from)) {
      std::cerr << "orvel-report: " << options.from << ": not a folder\n";
      return nullptr;
    }
    return std::make_unique<report::FolderSource>(options.from);
  }
  if (options.email.empty()) {
    std::cerr << "orvel-report: give --from DIR for an exported folder, or --email for a server\n";
    return nullptr;
  }
  std::optional<std::string> password;
  if (!options.passwordFile.empty()) {
    std::ifstream in(options.passwordFile);
    if (!in) {
      std::cerr << "orvel-report: cannot read the password file " << options.passwordFile << "\n";
      return nullptr;
    }
    password = ReadSecretLine(in, false);
  } else {
    password = ReadSecretLine(std::cin, isatty(STDIN_FILENO) == 1);
  }
  // No line at all and an empty line are treated alike, and neither reaches the server.
  if (!password || password->empty()) {
    std::cerr << "orvel-report: no password given (on stdin, or with --password-file)\n";
    return nullptr;
  }
  report::CloudSettings settings;
  settings.serverUrl = options.server;
  settings.apiKey = options.apiKey;
  settings.bucket = options.bucket;
  auto cloud = std::make_unique<report::CloudSource>(settings);
  std::string error = cloud->SignIn(options.email, *password);
  // The password's characters are overwritten as soon as SignIn returns and before its result is
  // examined, so success and failure both pass through here.
  std::fill(password->begin(), password->end(), '\0');
  if (!error.empty()) {
    std::cerr << "orvel-report: signing in as " << options.email << " failed: " << error << "\n";
    return nullptr;
  }
  return cloud;
}

int RunSession(const std::string& input, const std::string& output, const SourceOptions& sourceOptions) {
  // The extension is checked first, so a wrong output name fails before a password prompt or a
  // download.
  if (!report::ImageFormatFor(output)) {
    std::cerr << "orvel-report: " << output << ": the output must end in .png, .svg or .pdf\n";
    return EXIT_FAILED;
  }
  report::SessionFile file;
  std::string clientName;
  // Without a source `input` is a path on disk; with one it is the address or name that the source
  // looks up.
  if (sourceOptions.from.empty() && sourceOptions.email.empty()) {
    file = report::ReadSessionFile(input);
  } else {
    auto source = OpenSource(sourceOptions);
    if (!source) return EXIT_FAILED;
    report::FetchedFile fetched = source->GetSessionFile(input);
    if (!fetched.ok) {
      std::cerr << "orvel-report: " << fetched.error << "\n";
      return EXIT_FAILED;
    }
    file = report::ParseSessionFile(fetched.bytes, fetched.name);
    // The name lookup is handed the file's own issue list, so it has to run before the issues are
    // printed and before the exit code is chosen from them.
    clientName = report::ReadClientName(*source, file.info.client, file.issues);
  }
  // Without a source to look the name up in, the page names the client by the id in the file.
  if (clientName.empty()) clientName = file.info.client;
  report::SessionAnalysis analysis = report::AnalyseSession(file);
  PrintIssues(file.issues);
  // A file with a header but no samples is still drawn, since the plot then shows a panel with the
  // reason. Only a file with neither fails, after its issues have been printed.
  if (!file.hasHeader && !file.HasSamples()) {
    std::cerr << "orvel-report: " << input << ": nothing to plot\n";
    return EXIT_FAILED;
  }
  std::string error = report::WriteSessionPlot(output, file, analysis, clientName);
  if (!error.empty()) {
    std::cerr << "orvel-report: " << error << "\n";
    return EXIT_FAILED;
  }
  std::cout << output << ": " << analysis.values.size() << " samples, " << analysis.repetitions.size()
            << " repetitions found, range reached " << report::FormatNumber(analysis.rangeReached, 1)
            << (analysis.kind == report::TraceKind::LINEAR ? " (linear units)" : " degrees") << "\n";
  return file.issues.empty() ? 0 : EXIT_PARTIAL;
}

struct PrescriptionOptions {
  std::string client;
  std::string prescription;
  std::string output;
  std::string since;
  std::string asOf;
  std::string saveTo;
};

// Both dates are parsed before the source is opened, so a mistyped date fails without a password
// prompt or any loading.
int RunPrescription(const PrescriptionOptions& options, const SourceOptions& sourceOptions) {
  report::LoadOptions load;
  if (!options.since.empty()) {
    auto since = ParseDate(options.since);
    if (!since) {
      std::cerr << "orvel-report: --since " << options.since << ": expected a date as YYYY-MM-DD\n";
      return EXIT_FAILED;
    }
    load.sinceSeconds = OrvelConnect::UnixTime(*since);
  }
  OrvelConnect::DateTime asOf = OrvelConnect::DateTime::Now();
  if (!options.asOf.empty()) {
    auto date = ParseDate(options.asOf);
    if (!date) {
      std::cerr << "orvel-report: --as-of " << options.asOf << ": expected a date as YYYY-MM-DD\n";
      return EXIT_FAILED;
    }
    // The end of that day, so the day itself is "today" for the streaks.
    date->hour = 23;
    date->minute = 59;
    date->second = 59;
    asOf = *date;
  }
  if (!options.saveTo.empty()) load.saveTo = std::filesystem::path(options.saveTo);
  // Progress is written to stderr, so that stream decides its form, even when stdout is
  // redirected.
  bool terminal = isatty(STDERR_FILENO) == 1;
  // Files of an exported folder are read, a server's are downloaded.
  std::string verb = sourceOptions.from.empty() ? "Downloading" : "Reading";
  std::string where = sourceOptions.from.empty() ? "" : " from " + sourceOptions.from;
  // The strings and the flag are captured by value, so the callback stays valid wherever `load` is
  // copied.
  load.progress = [terminal, verb, where](size_t done, size_t total) {
    if (total == 0) return;
    if (terminal) {
      // The carriage return rewrites one line in place, and only the last call, with `done` equal
      // to `total`, ends it.
      std::cerr << "\r" << verb << " session files" << where << ": " << done << " of " << total
                << (done == total ? "\n" : "") << std::flush;
    } else if (done < total) {
      std::cerr << verb << " session file " << done + 1 << " of " << total << where << "\n";
    }
  };

  auto source = OpenSource(sourceOptions);
  if (!source) return EXIT_FAILED;
  std::string error;
  auto input = report::LoadReportInput(*source, options.client, options.prescription, load, error);
  if (!input) {
    std::cerr << "orvel-report: " << error << "\n";
    return EXIT_FAILED;
  }
  std::string node = "prescriptions/" + options.client + "/" + options.prescription;
  // ComputeFigures is given the same issue list that loading filled, so printing waits until after
  // it.
  report::ProgressFigures figures = report::ComputeFigures(input->prescription, asOf, node, input->issues);
  PrintIssues(input->issues);
  error = report::WriteProgressReport(options.output, *input, figures);
  if (!error.empty()) {
    std::cerr << "orvel-report: " << error << "\n";
    return EXIT_FAILED;
  }
  std::cout << options.output << ": " << report::ReportPageCount(input->sessions.size()) << " pages, "
            << input->sessions.size() << " sessions\n";
  return input->issues.empty() ? 0 : EXIT_PARTIAL;
}

// Both subcommands share these options. CLI11 keeps references to the fields of `options`, so the
// object must outlive parsing, and its defaults must be set before capture_default_str reads them.
void AddSourceOptions(CLI::App* command, SourceOptions& options) {
  command->add_option("--from", options.from, "Read an exported folder instead of a server");
  command->add_option("--server", options.server, "The server's address")->capture_default_str();
  command->add_option("--email", options.email,
                      "Sign in with this clinician's e-mail; the password is read from stdin");
  command
      ->add_option("--password-file", options.passwordFile,
                   "Read the password from the first line of this file")
      ->check(CLI::ExistingFile);
  command->add_option("--api-key", options.apiKey, "The app key sent to the server (no secret)")
      ->capture_default_str();
  command->add_option("--bucket", options.bucket, "The storage bucket")->capture_default_str();
  // get_option finds options by name and throws for an unknown one, so this must follow the lines
  // that add both. Giving the two together then becomes a parse error.
  command->get_option("--from")->excludes(command->get_option("--email"));
}

}  // namespace

static int Run(int argc, char** argv) {
  CLI::App app{
      "orvel-report: session plots and progress reports for clinicians.\n"
      "Exit codes: 0 all was read, 1 the output was made but something was left out, 2 failure."};
  // Exactly one subcommand must be given; none or two is a parse error.
  app.require_subcommand(1);

  std::string sessionInput;
  std::string sessionOutput;
  SourceOptions sessionSource;
  CLI::App* session = app.add_subcommand("session", "Plot one session data file as PNG, SVG or PDF");
  session
      ->add_option("file", sessionInput,
                   "The session's .data file; with --email or --from, its download address or storage name")
      ->required();
  session->add_option("-o,--output", sessionOutput, "The picture to write: .png, .svg or .pdf")->required();
  AddSourceOptions(session, sessionSource);

  PrescriptionOptions prescriptionOptions;
  SourceOptions prescriptionSource;
  CLI::App* prescription =
      app.add_subcommand("prescription", "Make a client's progress report for one prescription (PDF, A4)");
  prescription->add_option("--client", prescriptionOptions.client, "The client's uid")->required();
  prescription->add_option("--prescription", prescriptionOptions.prescription, "The prescription's key")
      ->required();
  prescription->add_option("-o,--output", prescriptionOptions.output, "The PDF to write")->required();
  prescription->add_option("--since", prescriptionOptions.since,
                           "Only sessions from this day on (YYYY-MM-DD)");
  prescription->add_option("--as-of", prescriptionOptions.asOf,
                           "Make the report as of this day (YYYY-MM-DD; default today)");
  prescription->add_option("--save", prescriptionOptions.saveTo,
                           "Also save what was read as an exported folder");
  AddSourceOptions(prescription, prescriptionSource);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help or the error message and returns 0 for --help. CLI11's other codes
    // are folded into 2 to keep to the three documented exit codes.
    int code = app.exit(error);
    return code == 0 ? 0 : EXIT_FAILED;
  }
  if (*session) return RunSession(sessionInput, sessionOutput, sessionSource);
  if (*prescription) {
    // An unknown extension gives an empty optional, which also compares unequal to PDF, so this
    // one test refuses "report.png" and "report" alike.
    if (report::ImageFormatFor(prescriptionOptions.output) != report::ImageFormat::PDF) {
      std::cerr << "orvel-report: " << prescriptionOptions.output << ": the report is a PDF; name it .pdf\n";
      return EXIT_FAILED;
    }
    return RunPrescription(prescriptionOptions, prescriptionSource);
  }
  return EXIT_FAILED;
}

int main(int argc, char** argv) {
  int code = Run(argc, argv);
  // Run has returned by now, so its sources, files and figures are already destroyed when the
  // drawing caches are released, whichever exit code it gave.
  report::ReleaseDrawingCaches();
  return code;
}
