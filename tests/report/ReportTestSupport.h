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
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("orvel-report-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
                               std::to_string(::getpid()));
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
