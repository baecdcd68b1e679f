/*
 * Hands each line first to the living LogCapture objects and then to a spdlog logger, which writes
 * to the console and, once OpenFile has succeeded, to a file. A hub created on first use holds the
 * sinks and the list of captures, with a mutex for that list. RepeatLimiter stands apart from this
 * path: a caller asks it before logging and adds its note to the line.
 */
#include "engine/Log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace engine {
namespace {

struct LogHub {
  std::mutex mutex;
  // Not owned: a capture enters itself when constructed and leaves when destroyed.
  std::vector<LogCapture*> captures;
  std::shared_ptr<spdlog::sinks::stdout_color_sink_mt> console;
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
  std::shared_ptr<spdlog::logger> logger;

  LogHub() {
    console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    logger = std::make_shared<spdlog::logger>("orvel", console);
    logger->set_pattern("[%H:%M:%S.%e] [%l] %v");
    logger->set_level(spdlog::level::info);
    // Warnings and errors are flushed at once, while info lines may stay buffered until then or
    // until Flush.
    logger->flush_on(spdlog::level::warn);
  }
};

LogHub& Hub() {
  static LogHub hub;
  return hub;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
  switch (level) {
    case LogLevel::WARNING:
      return spdlog::level::warn;
    case LogLevel::ERROR:
      return spdlog::level::err;
    case LogLevel::INFO:
      break;
  }
  return spdlog::level::info;
}

}  // namespace

void Log::Info(std::string_view text) { Write(LogLevel::INFO, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::WARNING, text); }
void Log::Error(std::string_view text) { Write(LogLevel::ERROR, text); }

void Log::Write(LogLevel level, std::string_view text) {
  LogHub& hub = Hub();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(hub.mutex);
    // The capture's destructor needs the same hub mutex, so no capture can vanish during this
    // loop. Locks are taken hub first, then capture, and Add must not log, since the hub mutex is
    // not recursive.
    for (LogCapture* capture : hub.captures) capture->Add(level, text);
    logger = hub.logger;
  }
  // Passed as an argument and not as the format, so braces in the text are printed as they are.
  logger->log(ToSpd(level), "{}", text);
}

bool Log::OpenFile(const std::string& folder) {
  LogHub& hub = Hub();
  try {
    std::filesystem::create_directories(folder);
    // The log tells what the player did: every file of it is for the owner only.
    spdlog::file_event_handlers handlers;
    // Runs after each open, so files started by rotation get the mode too.
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
      ::fchmod(::fileno(stream), 0600);
    };
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (std::filesystem::path(folder) / "orvel.log").string(), 5 * 1024 * 1024, 5, false, handlers);
    std::lock_guard lock(hub.mutex);
    // A second call replaces the earlier file. The new sink already exists at this point, so a
    // failure to open it leaves the old one in use.
    if (hub.file) {
      auto& sinks = hub.logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), hub.file), sinks.end());
    }
    hub.file = file;
    hub.logger->sinks().push_back(file);
    return true;
  } catch (const std::exception& e) {
    // The lock ended with the try block, which matters because Error takes the same mutex.
    Log::Error(std::string("Log file folder ") + folder + " cannot be used: " + e.what());
    return false;
  }
}

void Log::SetConsole(bool on) {
  LogHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  // Sets the level of the console sink, not of the logger, which would silence the file as well.
  hub.console->set_level(on ? spdlog::level::trace : spdlog::level::off);
}

void Log::Flush() {
  LogHub& hub = Hub();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(hub.mutex);
    logger = hub.logger;
  }
  logger->flush();
}

LogCapture::LogCapture() {
  LogHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  hub.captures.push_back(this);
}

LogCapture::~LogCapture() {
  LogHub& hub = Hub();
  std::lock_guard lock(hub.mutex);
  hub.captures.erase(std::remove(hub.captures.begin(), hub.captures.end(), this), hub.captures.end());
}

void LogCapture::Add(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(text)});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Takes no lock itself, because Count locks the same non-recursive mutex. An empty text matches
// any line.
bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
    return l.level == level && l.text.find(text) != std::string::npos;
  });
}

// A line that holds the text twice counts once.
int LogCapture::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(
      lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.find(text) != std::string::npos; }));
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

// With an interval of 5, calls at 0, 1, 2 and 6 give true, false, false, true, and the last sets
// heldBack to 2. The interval runs from the last line that passed, and heldBack is left untouched
// on false.
bool RepeatLimiter::Allow(double nowSeconds, int& heldBack) {
  if (any_ && nowSeconds - lastSeconds_ < intervalSeconds_) {
    ++heldBack_;
    return false;
  }
  any_ = true;
  lastSeconds_ = nowSeconds;
  heldBack = heldBack_;
  heldBack_ = 0;
  return true;
}

std::string RepeatLimiter::HeldBackNote(int heldBack) {
  if (heldBack <= 0) return {};
  return " (" + std::to_string(heldBack) + " more since the last line)";
}

}  // namespace engine
