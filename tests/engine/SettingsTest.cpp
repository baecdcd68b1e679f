/*
 * Checks the settings store through its file: saving and reopening, permissions, recovery from an
 * interrupted save or a corrupt file, and the default location. The store is static, so the tests
 * call Open to read the file again, and a value seen after that has to come from disk. Some tests
 * write the file directly to imitate damage, and one relies on the engine's end to save what is
 * still pending.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/TestEngine.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the text is flushed before the caller lets Settings read the
// file.
void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

TEST(Settings, ValuesSurviveSaveAndReopen) {
  TestEngine t;
  Settings::SetInt("first-opening", 1);
  Settings::SetFloat("volume", 0.75f);
  Settings::SetString("lang", "pt-BR \"quoted\" ü");
  Settings::SetInt("autoMode", 0);
  EXPECT_TRUE(Settings::dirty());
  ASSERT_TRUE(Settings::Save());
  EXPECT_FALSE(Settings::dirty());

  Settings::Open(Settings::path());
  // The default -1 differs from the stored 1, so a lost key cannot pass for a saved one.
  EXPECT_EQ(Settings::GetInt("first-opening", -1), 1);
  EXPECT_FLOAT_EQ(Settings::GetFloat("volume"), 0.75f);
  EXPECT_EQ(Settings::GetString("lang"), "pt-BR \"quoted\" ü");
  // The stored value is 0, the same as a typical default, so presence is asked for directly.
  EXPECT_TRUE(Settings::HasKey("autoMode"));
  EXPECT_FALSE(Settings::HasKey("calibrationPopup"));
  // Another type under the same key gives the default, as a missing key does.
  EXPECT_EQ(Settings::GetInt("lang", 7), 7);
  EXPECT_EQ(Settings::GetString("volume", "none"), "none");

  Settings::DeleteKey("autoMode");
  EXPECT_FALSE(Settings::HasKey("autoMode"));
  ASSERT_TRUE(Settings::Save());
  Settings::Open(Settings::path());
  EXPECT_FALSE(Settings::HasKey("autoMode"));
  EXPECT_TRUE(Settings::HasKey("lang"));

  Settings::DeleteAll();
  ASSERT_TRUE(Settings::Save());
  Settings::Open(Settings::path());
  EXPECT_FALSE(Settings::HasKey("lang"));
  EXPECT_FALSE(Settings::HasKey("first-opening"));
}

TEST(Settings, FileIsPrivateToTheUser) {
  TestEngine t;
  Settings::SetString("lang", "en");
  ASSERT_TRUE(Settings::Save());
  struct stat st {};
  ASSERT_EQ(::stat(Settings::path().c_str(), &st), 0);
  // The mask strips the file type bits; 0600 is read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Settings, ACrashBetweenWriteAndRenameKeepsTheOldFile) {
  TestEngine t;
  Settings::SetInt("AudioToggle", 1);
  ASSERT_TRUE(Settings::Save());
  std::string saved = ReadAll(Settings::path());
  // What a save leaves when the process dies before its rename: a whole or a partial temp file.
  for (const std::string& leftover :
       {std::string(R"({"int": {"AudioToggle": 0}})"), std::string(R"({"int": {"Aud)")}) {
    // The whole leftover is valid and holds 0, so reading 1 afterwards shows that a temp file is
    // never taken as settings, even when it would parse.
    WriteAll(Settings::path() + ".tmp", leftover);
    Settings::Open(Settings::path());
    EXPECT_EQ(Settings::GetInt("AudioToggle", -1), 1);
    EXPECT_FALSE(fs::exists(Settings::path() + ".tmp"));
    EXPECT_EQ(ReadAll(Settings::path()), saved);
  }
  // A save after the recovery must still work, with the leftover gone.
  Settings::SetInt("AudioToggle", 0);
  ASSERT_TRUE(Settings::Save());
  Settings::Open(Settings::path());
  EXPECT_EQ(Settings::GetInt("AudioToggle", -1), 0);
}

TEST(Settings, ACorruptFileIsSetAsideAndReplacedByAnEmptyStore) {
  // Broken syntax, a valid document whose root is not an object, a section of the wrong type, and
  // raw bytes. The last needs its explicit length, as the string would otherwise end at the
  // leading zero byte.
  const std::array corrupt{std::string("{not json"), std::string("[1, 2, 3]"), std::string(R"({"int": 5})"),
                           std::string("\x00\xff\xfe", 3)};
  for (const std::string& content : corrupt) {
    TestEngine t;
    fs::path file = t.folder() / "settings.json";
    WriteAll(file, content);
    LogCapture log;
    Settings::Open(file.string());
    EXPECT_FALSE(Settings::HasKey("lang"));
    EXPECT_TRUE(log.Contains(LogLevel::ERROR, "is corrupt; set aside as " + file.string() + ".corrupt"));
    // The damaged content is kept byte for byte, so it can still be examined after the store
    // starts empty.
    EXPECT_EQ(ReadAll(file.string() + ".corrupt"), content);
    Settings::SetString("lang", "en");
    ASSERT_TRUE(Settings::Save());
    Settings::Open(file.string());
    EXPECT_EQ(Settings::GetString("lang"), "en");
  }
}

TEST(Settings, WrongTypedEntriesAreSkippedAndTheRestKept) {
  TestEngine t;
  fs::path file = t.folder() / "settings.json";
  WriteAll(file,
           R"({"int": {"good": 3, "bad": "x", "huge": 99999999999}, "string": {"lang": "de", "n": 4}})");
  LogCapture log;
  Settings::Open(file.string());
  EXPECT_EQ(Settings::GetInt("good"), 3);
  EXPECT_EQ(Settings::GetString("lang"), "de");
  EXPECT_FALSE(Settings::HasKey("bad"));
  EXPECT_FALSE(Settings::HasKey("huge"));
  EXPECT_FALSE(Settings::HasKey("n"));
  // One line for each skipped entry: text under int, 99999999999, which exceeds the 32-bit maximum
  // of 2147483647, and a number under string.
  EXPECT_EQ(log.Count("Settings: ignored"), 3);
}

TEST(Settings, UnsavedChangesAreWrittenWhenTheEngineStops) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  fs::path kept = fs::temp_directory_path() / ("orvel-settings-" + std::to_string(::getpid()) + ".json");
  {
    EngineOptions options;
    options.settingsPath = kept.string();
    TestEngine t(options);
    // There is no Save call here; leaving the scope destroys the engine, and that has to write the
    // change.
    Settings::SetString("lang", "fr");
  }
  Settings::Open(kept.string());
  EXPECT_EQ(Settings::GetString("lang"), "fr");
  fs::remove(kept);
}

TEST(Settings, DefaultPathIsInTheUserConfigFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before the variable is changed, because setenv may invalidate the text that getenv
  // returned. Afterwards the old pointer is only tested for null, to tell an unset variable from
  // an empty one.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/home/someone/.cfg", 1);
  // EXPECT carries on after a failure, so the environment is restored for later tests either way.
  EXPECT_EQ(Settings::DefaultPath(), "/home/someone/.cfg/orvel/settings.json");
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}
