#pragma once
// Shared by the report tests: the folder where rendered pictures are kept for people to look
// at, a scratch folder per test, and running the built orvel-report.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace reporttest {

inline std::filesystem::path OutputDir() {
  std::filesystem::path dir = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / "report";
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::filesystem::path ScratchDir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvel-report-" + std::string(test->test_suite_name()) + "-" +
                                                test->name() + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::filesystem::path ToolPath() {
  return std::filesystem::path(ORVEL_BINARY_DIR) / "tools" / "report" / "orvel-report";
}

struct RunResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// Runs the tool with `arguments` (already quoted where needed) and `input` on its stdin.
inline RunResult RunTool(const std::string& arguments, const std::string& input = "") {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::string stem = "orvel-report-run-" + std::to_string(::getpid());
  std::filesystem::path inputFile = dir / (stem + ".in");
  std::filesystem::path outputFile = dir / (stem + ".out");
  WriteFile(inputFile, input);
  std::string command = "'" + ToolPath().string() + "' " + arguments + " < '" + inputFile.string() + "' > '" +
                        outputFile.string() + "' 2>&1";
  int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadFile(outputFile);
  std::filesystem::remove(inputFile);
  std::filesystem::remove(outputFile);
  return result;
}

}  // namespace reporttest

namespace reporttest {

// The text of a PDF as pdftotext lays it out.
inline std::string PdfText(const std::filesystem::path& pdf) {
  std::filesystem::path text = pdf;
  text += ".txt";
  std::string command = "pdftotext -layout '" + pdf.string() + "' '" + text.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  std::string content = ReadFile(text);
  std::filesystem::remove(text);
  return content;
}

inline int PdfPages(const std::filesystem::path& pdf) {
  std::filesystem::path info = pdf;
  info += ".info";
  std::string command = "pdfinfo '" + pdf.string() + "' > '" + info.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  std::string content = ReadFile(info);
  std::filesystem::remove(info);
  size_t at = content.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(content.c_str() + at + 6);
}

// Renders one page of a PDF as a PNG beside the test output, for people to look at.
inline void RenderPage(const std::filesystem::path& pdf, int page,
                       const std::filesystem::path& pngWithoutExtension) {
  std::string command = "pdftoppm -png -r 80 -singlefile -f " + std::to_string(page) + " -l " +
                        std::to_string(page) + " '" + pdf.string() + "' '" + pngWithoutExtension.string() +
                        "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace reporttest
