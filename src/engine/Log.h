#pragma once
// The engine's log: info, warning and error lines to the console and a rotating file (spdlog),
// and to any LogCapture alive at the time (tests read the exact lines). Callable from any thread.
// Never log secrets (passwords, tokens): the file sink keeps them on disk.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { INFO = 0, WARNING = 1, ERROR = 2 };

class Log {
 public:
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Sends lines to a rotating file in `folder` ("orvel.log", 5 files of 5 MB) besides the console.
  // Returns false (and keeps the console) when the folder cannot be used.
  static bool OpenFile(const std::string& folder);
  // Console output on or off (tests keep it on; the file and captures are unaffected).
  static void SetConsole(bool on);
  static void Flush();
};

// Keeps a warning that may repeat many times a second (one per bad packet) to one line per
// interval: the first occurrence passes, later ones within the interval are only counted, and the
// next line that passes says how many were held back. Not thread-safe; one per source.
class RepeatLimiter {
 public:
  explicit RepeatLimiter(double intervalSeconds) : intervalSeconds_(intervalSeconds) {}
  // Whether to write the line now (at `nowSeconds` on any steady clock); when it is, `heldBack`
  // gets the number of occurrences not written since the last line.
  bool Allow(double nowSeconds, int& heldBack);
  // " (N more since the last line)" for N > 0, else "".
  static std::string HeldBackNote(int heldBack);

 private:
  double intervalSeconds_;
  bool any_ = false;
  double lastSeconds_ = 0.0;
  int heldBack_ = 0;
};

// Collects every line logged while it lives (all threads). Several may be alive at once.
class LogCapture {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Copies, so a worker thread may keep logging while a test reads.
  std::vector<Line> lines() const;
  // True when some line contains `text`.
  bool Contains(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  // Number of lines that contain `text`.
  int Count(std::string_view text) const;
  void Clear();

 private:
  friend class Log;
  void Add(LogLevel level, std::string_view text);

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace engine
