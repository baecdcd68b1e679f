#include "engine/App.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"

extern char** environ;

#ifndef ORVEL_VERSION
#define ORVEL_VERSION "0.0.0"
#endif

namespace engine {
namespace {

struct AppState {
  bool quit = false;
  int screenWidth = 1920;
  int screenHeight = 1080;
  int sleepTimeout = static_cast<int>(SleepTimeout::SystemSetting);
  std::function<bool(const std::string&)> opener;
  std::string program = "xdg-open";
};

AppState& TheApp() {
  static AppState app;
  return app;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Runs the opener program with the link as its only argument; no shell ever sees the link.
bool Spawn(const std::string& program, const std::string& url) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    Log::Error("OpenURL: could not start " + program + ": " + std::strerror(rc));
    return false;
  }
  // Reap the child so it does not linger as a zombie; the main thread never waits for it.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return true;
}

}  // namespace

void App::Quit() {
  TheApp().quit = true;
  if (Engine::instance) Engine::instance->Quit();
}

bool App::quitRequested() { return TheApp().quit; }

bool App::IsOpenableUrl(const std::string& url) {
  std::size_t rest = 0;
  // Android's store app also takes its own market:// links (the update dialog's store link).
  if (isAndroid() && StartsWithNoCase(url, "market://"))
    rest = 9;
  else if (StartsWithNoCase(url, "https://"))
    rest = 8;
  else if (StartsWithNoCase(url, "http://"))
    rest = 7;
  else
    return false;
  if (url.size() <= rest || url[rest] == '/') return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool App::OpenURL(const std::string& url) {
  if (!IsOpenableUrl(url)) {
    // Only the scheme is named: a refused link may carry anything.
    std::string scheme = url.substr(0, std::min<std::size_t>(url.find(':'), 16));
    Log::Warning("OpenURL refused a link that is not a plain http or https address (scheme \"" + scheme +
                 "\")");
    return false;
  }
  AppState& app = TheApp();
  if (app.opener) return app.opener(url);
  return Spawn(app.program, url);
}

void App::SetUrlOpener(std::function<bool(const std::string&)> opener) {
  TheApp().opener = std::move(opener);
}

void App::SetUrlOpenerProgram(std::string program) {
  TheApp().program = program.empty() ? "xdg-open" : std::move(program);
}

std::string App::version() { return ORVEL_VERSION; }

int App::screenWidth() { return TheApp().screenWidth; }
int App::screenHeight() { return TheApp().screenHeight; }

void App::SetScreenSize(int width, int height) {
  if (width < 1 || height < 1) {
    Log::Warning("App: refused a screen size of " + std::to_string(width) + "x" + std::to_string(height));
    return;
  }
  TheApp().screenWidth = width;
  TheApp().screenHeight = height;
}

int App::sleepTimeout() { return TheApp().sleepTimeout; }

void App::sleepTimeout(int value) {
  if (value < 0 && value != static_cast<int>(SleepTimeout::NeverSleep) &&
      value != static_cast<int>(SleepTimeout::SystemSetting)) {
    Log::Warning("App: refused a sleep timeout of " + std::to_string(value));
    return;
  }
  TheApp().sleepTimeout = value;
}

void App::Reset() {
  // A new engine starts from the platform's defaults; how links are opened stays as set.
  AppState& app = TheApp();
  app.quit = false;
  app.screenWidth = 1920;
  app.screenHeight = 1080;
  app.sleepTimeout = static_cast<int>(SleepTimeout::SystemSetting);
}

}  // namespace engine
