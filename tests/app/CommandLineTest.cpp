// Runs the built orvel with its data, configuration and log folders in a temporary folder.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// An `exitCode` of -1 means no exit status was obtained: the pipe could not be opened or the shell
// did not end normally. No case expects it, so such a run fails its check.
struct RunResult {
  int exitCode = -1;
  std::string output;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side apart. The folder is
    // removed first because a process id can come round again with leftovers behind it.
    folder = fs::temp_directory_path() / ("orvel-cli-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The cloud is pointed at a port nothing answers; the settings and the log stay in the folder.
  RunResult Orvel(const std::string& arguments) {
    // The shell runs this text, so the paths stand in single quotes, while `arguments` goes in
    // unquoted so that it can carry several options. Because of the `cd`, a relative name such as
    // `shots` ends up in the test's folder.
    const std::string command =
        "cd '" + folder.string() + "' && XDG_CONFIG_HOME='" + (folder / "config").string() +
        "' XDG_DATA_HOME='" + (folder / "data").string() + "' XDG_STATE_HOME='" +
        (folder / "state").string() +
        "' SDL_AUDIODRIVER=dummy '" ORVEL_BINARY_DIR "/src/app/orvel' --log-folder '' " + arguments + " 2>&1";
    RunResult run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    // `fread` returns 0 at the end of the output, which ends the loop. Reading to the end before
    // `pclose` keeps the program from blocking on a full pipe.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
      run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // `pclose` returns a wait status, not the exit code, and `WEXITSTATUS` is only meaningful once
    // `WIFEXITED` holds.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string WriteConfig(const std::string& text) {
    // One fixed name, so a second call in the same test replaces the first configuration.
    const fs::path path = folder / "orvel.json";
    // The stream is a temporary, so the text is flushed and the file closed at the end of this
    // statement, before the program reads it.
    std::ofstream(path) << text;
    return path.string();
  }

  fs::path folder;
};

constexpr const char* OFFLINE_CLOUD =
    R"({"authUrl": "http://127.0.0.1:1/a", "tokenUrl": "http://127.0.0.1:1/a", "cloudDatabaseUrl": "http://127.0.0.1:1/db",
        "storageUrl": "http://127.0.0.1:1/s", "pushUrl": "http://127.0.0.1:1/p", "publicIpEchoUrl": "http://127.0.0.1:1/ip"})";

TEST_F(CommandLineTest, ExitCodesOfTheCommandLine) {
  struct Case {
    std::string arguments;
    int exitCode;
    const char* says;
  };
  // The trailing space lets cases append options. One case cuts the string at " --headless" to
  // keep only the `--config` part, so that option has to stay directly behind the path.
  const std::string config = "--config '" + WriteConfig(OFFLINE_CLOUD) + "' --headless --frames 2 ";
  // In these cases 2 stands for arguments that are refused, 1 for a sign-in file that cannot be
  // read and 0 for a run that reaches its last frame.
  const std::array cases = {
      Case{"--help", 0, "--screenshots"},
      Case{"--demo --headless --scene 2DevicesScene", 2, "drop --scene"},
      Case{"--demo-login somewhere.txt", 2, "requires --demo"},
      Case{config.substr(0, config.find(" --headless")) + " --demo --headless --demo-login missing.txt", 1,
           "cannot read the sign-in file missing.txt"},
      Case{"--ble usb", 2, "usb"},
      Case{"--screenshot a.png --screenshots b", 2, "excludes"},
      Case{config + "--scene nowhere", 2, "Unknown scene: nowhere"},
      Case{config + "--ble none", 0, "Orvel stopped"},
      Case{config + "--ble sim --scene 2DevicesScene", 0, "Orvel stopped"},
      Case{"--frames abc", 2, "--frames: must be a whole number from 0 to 2147483647, not 'abc'"},
      Case{"--frames -1", 2, "--frames: must be a whole number from 0 to 2147483647, not '-1'"},
      Case{"--fps 0", 2, "--fps: must be a number from 1 to 1000, not '0'"},
      Case{"--cloud ftp://elsewhere", 2,
           "--cloud: must be an http:// or https:// address, not 'ftp://elsewhere'"},
      // The addresses of this run point at a port nothing answers: a warning that says what to do.
      Case{"--headless --frames 60 --ble none --cloud http://127.0.0.1:1", 0,
           "[warning] IP retrive Failed! (http://127.0.0.1:1/ip: "},
      Case{"--headless --frames 60 --ble none --cloud http://127.0.0.1:1", 0, "./run.sh starts one"},
  };
  for (const Case& c : cases) {
    RunResult run = Orvel(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

TEST_F(CommandLineTest, FirstStartMakesTheConfigurationAndABadOneIsReportedByLine) {
  RunResult first = Orvel("--headless --frames 1 --ble none");
  EXPECT_EQ(first.exitCode, 0) << first.output;
  // `Orvel` sets XDG_CONFIG_HOME to `config` in the test's folder, hence this path.
  const fs::path made = folder / "config" / "orvel" / "orvel.json";
  ASSERT_TRUE(fs::exists(made)) << first.output;
  // Exactly mode 0600: a bit for the group or for others fails the comparison.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(first.output.find("with the defaults"), std::string::npos);

  const std::string bad =
      WriteConfig("{\n  \"cloudDatabaseUrl\": \"http://127.0.0.1:1/db\"\n  \"x\": 1\n}\n");
  RunResult second = Orvel("--config '" + bad + "' --headless --frames 1 --ble none");
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find(bad + ":3: not valid JSON; the defaults are used"), std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("OrvelPlay24"), std::string::npos)
      << "the client-account password is never logged";
}

TEST_F(CommandLineTest, ScreenshotsGivesOnePicturePerScene) {
  RunResult run = Orvel("--config '" + WriteConfig(OFFLINE_CLOUD) + "' --ble sim --screenshots shots");
  // Has to come before the exit code check, so that a build without a window is skipped and not
  // failed.
  if (run.output.find("This build has no window") != std::string::npos)
    GTEST_SKIP() << "built without a front end";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::set<std::string> pictures;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder / "shots")) {
    EXPECT_GT(entry.file_size(), 1000u) << entry.path();
    pictures.insert(entry.path().filename().string());
  }
  const std::set<std::string> expected = {
      "0LoginScene.png",   "1PrescriptionsScene.png", "1OfflineDifficultyScene.png",
      "2DevicesScene.png", "3PositionsScene.png",     "4MultiPlayerScene.png",
      "GameScene.png",     "GameMenuScene.png",       "gallery.png"};
  // Comparing sets ignores the order of the directory listing but catches both a missing and an
  // extra file: eight scenes and the gallery.
  EXPECT_EQ(pictures, expected);
}

}  // namespace
