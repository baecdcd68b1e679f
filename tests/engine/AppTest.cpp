/*
 * Checks the application facade: which links it opens, how a link reaches the opener program, and
 * which screen and sleep settings it accepts. A TestEngine stands behind each test and records
 * opened links, except where the test puts a real program in its place. Refused values are checked
 * by what stays unchanged and, for links and screen sizes, by the warning in the log.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/App.h"
#include "engine/Log.h"
#include "engine/TestEngine.h"

using namespace engine;
namespace fs = std::filesystem;

TEST(App, OnlyPlainHttpAndHttpsLinksAreOpened) {
  struct Case {
    const char* url;
    bool opens;
  };
  const std::array cases{
      Case{"https://www.youtube.com/watch?v=abc&t=10", true},
      Case{"HTTP://example.org/manual.pdf", true},
      Case{"http://", false},
      Case{"https:///path-only", false},
      Case{"file:///etc/passwd", false},
      Case{"javascript:alert(1)", false},
      Case{"intent://scan/#Intent;scheme=zxing;end", false},
      Case{"--help", false},
      Case{"https://example.org/a b", false},
      Case{"https://example.org/\nsecond", false},
      Case{"", false},
  };
  TestEngine t;
  LogCapture log;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(App::OpenURL(c.url), c.opens) << c.url;
    if (c.opens) expected.push_back(c.url);
  }
  EXPECT_EQ(t.openedUrls(), expected);
  EXPECT_TRUE(
      log.Contains(LogLevel::WARNING,
                   "OpenURL refused a link that is not a plain http or https address (scheme \"file\")"));
}

TEST(App, TheOpenerGetsTheLinkAsOneArgumentWithoutAShell) {
  TestEngine t;
  fs::path script = t.folder() / "fake-xdg-open";
  fs::path out = t.folder() / "argv.txt";
  {
    std::ofstream s(script);
    // Writes the argument count and the first argument to a side file and then renames it. The
    // test waits for the final name, so it cannot read a half-written result.
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".part'\nmv '" << out.string()
      << ".part' '" << out.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  // Clears the function that would otherwise take the link, so that the program set next is
  // started.
  App::SetUrlOpener({});
  App::SetUrlOpenerProgram(script.string());
  // A shell would split this at the semicolon and the bar and run the parts. Passed on directly,
  // it arrives as one argument with each character intact.
  const std::string url =
      "https://example.org/a;touch${IFS}" + (t.folder() / "pwned").string() + "&q=$(id)|x";
  ASSERT_TRUE(App::OpenURL(url));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The program runs as a separate process, so its result is polled for, with ten seconds as the
  // limit.
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  App::SetUrlOpenerProgram("");
  ASSERT_TRUE(fs::exists(out));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(t.folder() / "pwned"));
}

TEST(App, PlatformFactsAndScreen) {
  TestEngine t;
  LogCapture log;
  EXPECT_FALSE(App::isAndroid());
  EXPECT_FALSE(App::isEditor());
  EXPECT_EQ(App::apiLevel(), 0);
  EXPECT_EQ(App::version(), "2.5.1");
  App::SetScreenSize(2400, 1080);
  // Refused as a whole: the valid height of 100 is not taken over either.
  App::SetScreenSize(0, 100);
  EXPECT_EQ(App::screenWidth(), 2400);
  EXPECT_EQ(App::screenHeight(), 1080);
  EXPECT_TRUE(log.Contains(LogLevel::WARNING, "refused a screen size of 0x100"));
  App::sleepTimeout(SleepTimeout::NeverSleep);
  EXPECT_EQ(App::sleepTimeout(), static_cast<int>(SleepTimeout::NeverSleep));
  // A negative number that is not a known setting leaves the previous one in force, while the 30
  // below is accepted.
  App::sleepTimeout(-7);
  EXPECT_EQ(App::sleepTimeout(), static_cast<int>(SleepTimeout::NeverSleep));
  App::sleepTimeout(30);
  EXPECT_EQ(App::sleepTimeout(), 30);
}
