#pragma once
// Services of the application and facts of the platform it runs on. Main thread only.
// OpenURL is the single place where links leave the app.

#include <functional>
#include <string>

namespace engine {

enum class SleepTimeout { NeverSleep = -1, SystemSetting = -2 };

class App {
 public:
  // Ends the loop after the current frame.
  static void Quit();
  static bool quitRequested();

  // Opens an http or https link (on Android also market://) with the system (`xdg-open`, the link
  // as its one argument, no shell). Other schemes, and links with spaces or control characters,
  // are refused with a log line.
  static bool OpenURL(const std::string& url);
  static bool IsOpenableUrl(const std::string& url);
  // Replaces how links are opened (tests record them instead); an empty function restores xdg-open.
  static void SetUrlOpener(std::function<bool(const std::string&)> opener);
  // The program run to open links, "xdg-open" by default.
  static void SetUrlOpenerProgram(std::string program);

  static bool isAndroid() { return false; }
  static bool isIOS() { return false; }
  static bool isEditor() { return false; }
  static int apiLevel() { return 0; }
  static std::string platformName() { return "Linux"; }
  static std::string version();

  static int screenWidth();
  static int screenHeight();
  // Set by the front end when the window changes; sizes below 1 are refused.
  static void SetScreenSize(int width, int height);

  // Seconds of inactivity before the screen sleeps, or a SleepTimeout value.
  static int sleepTimeout();
  static void sleepTimeout(int value);
  static void sleepTimeout(SleepTimeout value) { sleepTimeout(static_cast<int>(value)); }

 private:
  friend class Engine;
  static void Reset();
};

}  // namespace engine
