/*
 * Checks how the app configuration is loaded from and written to a JSON file, using real files in
 * a temporary folder. Each test gets its own path from the fixture, puts a file there or leaves it
 * missing, calls LoadConfig or WriteConfig, then compares the returned config, error and notes
 * with what is on disk. Expected defaults come from default-constructed config objects, not from
 * literals, so most changed defaults need no edit here.
 */
#include "app/AppConfig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's folders.
    // Clearing the folder first matters because a process id can come round again after a run that
    // never reached TearDown.
    folder = fs::temp_directory_path() / ("orvel-app-config-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    // Only the path is built here. The folders stay missing, so a first start or a first write has
    // to create them itself.
    path = (folder / "orvel" / "orvel.json").string();
  }
  void TearDown() override { fs::remove_all(folder); }

  // The stream is a temporary, so the text is flushed and closed before the mode is set. Setting
  // the mode explicitly makes it independent of the umask.
  void Write(const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
  }
  std::string Read() const {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::perms Perms() const { return fs::status(path).permissions() & fs::perms::mask; }

  fs::path folder;
  std::string path;
};

TEST_F(AppConfigTest, FirstStartWritesTheDefaultsForTheOwnerOnly) {
  app::ConfigLoad first = app::LoadConfig(path);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(Perms(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(first.config.cloud, platform::CloudConfig{});
  EXPECT_EQ(first.config.bleBackend, "simulated");
  EXPECT_EQ(first.config.players, 1);

  // Every setting the build leaves open is in the file, with the classes' own defaults.
  nlohmann::json written = nlohmann::json::parse(Read());
  const app::AppConfig defaults;
  EXPECT_EQ(written, defaults.ToJson());
  // The comparison above would still pass if ToJson dropped a key, since both sides would lack it.
  // This list catches that.
  for (const char* key :
       {"cloudDatabaseUrl", "clientEmailDomain", "clientAccountPassword", "defaultProfilePhotoUrl",
        "publicIpEchoUrl", "userManualUrl", "iosStoreLinkPrefix", "packageId", "bleBackend", "players"})
    EXPECT_TRUE(written.contains(key)) << key;
  EXPECT_EQ(written["packageId"], OrvelConnect::AccountSettings{}.packageId);

  app::ConfigLoad second = app::LoadConfig(path);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.config.ToJson(), defaults.ToJson());
}

TEST_F(AppConfigTest, ValuesInTheFileReachTheCloudAndAccountSettings) {
  // Covers three things besides plain texts: a whole number for a fractional setting (4 reads as
  // 4.0), an unknown key that must not be an error, and absent keys such as authUrl that keep
  // their defaults.
  Write(R"({
  "cloudDatabaseUrl": "https://db.clinic.example/db",
  "clientAccountPassword": "another-secret",
  "retryMaxSeconds": 4,
  "packageId": "com.example.game",
  "userManualUrl": "https://clinic.example/manual",
  "bleBackend": "bluez",
  "players": 2,
  "someFutureKey": true
})");
  app::ConfigLoad load = app::LoadConfig(path);
  ASSERT_EQ(load.error, "");
  EXPECT_FALSE(load.created);
  EXPECT_EQ(load.config.cloud.cloudDatabaseUrl, "https://db.clinic.example/db");
  EXPECT_EQ(load.config.cloud.clientAccountPassword, "another-secret");
  EXPECT_EQ(load.config.cloud.retryMaxSeconds, 4.0);
  EXPECT_EQ(load.config.cloud.authUrl, platform::CloudConfig{}.authUrl);
  EXPECT_EQ(load.config.account.packageId, "com.example.game");
  EXPECT_EQ(load.config.account.userManualUrl, "https://clinic.example/manual");
  EXPECT_EQ(load.config.account.publicIpEchoUrl, OrvelConnect::AccountSettings{}.publicIpEchoUrl);
  EXPECT_EQ(load.config.bleBackend, "bluez");
  EXPECT_EQ(load.config.players, 2);
}

TEST_F(AppConfigTest, ABadFileIsReportedWithItsLineAndTheDefaultsAreUsed) {
  struct Case {
    const char* text;
    const char* where;
  };
  const std::array cases = {
      Case{"{\n  \"cloudDatabaseUrl\": \"https://x\",\n  \"packageId\" \"y\"\n}\n", ":3: not valid JSON"},
      Case{"{\n  \"cloudDatabaseUrl\": \"https://x\",\n", ":3: not valid JSON"},
      Case{"", ":1: not valid JSON"},
      Case{"{\n  \"packageId\": \"y\",\n  \"cloudDatabaseUrl\": 5\n}\n",
           ":3: cloudDatabaseUrl must be a text"},
      Case{"{\n  \"userManualUrl\": [1]\n}\n", ":2: userManualUrl must be a text"},
      Case{"{\"bleBackend\": \"usb\"}", ":1: bleBackend must be one of"},
      Case{"{\"players\": 3}", ":1: players must be 1 or 2"},
      Case{"{\"players\": \"2\"}", ":1: players must be 1 or 2"},
      Case{"[1, 2]", ": the configuration must be a JSON object"},
  };
  const nlohmann::json defaults = app::AppConfig{}.ToJson();
  for (const Case& c : cases) {
    Write(c.text);
    app::ConfigLoad load = app::LoadConfig(path);
    EXPECT_NE(load.error.find(path + c.where), std::string::npos) << c.text << " gave " << load.error;
    // Nothing is half applied: in the fourth case packageId "y" is valid and comes first, yet the
    // result still has the default packageId.
    EXPECT_EQ(load.config.ToJson(), defaults) << c.text;
    EXPECT_FALSE(load.created);
    EXPECT_EQ(Read(), c.text) << "the file is left as the user wrote it";
  }
}

TEST_F(AppConfigTest, AFileOthersCanReadIsClosedToThem) {
  Write("{\"clientAccountPassword\": \"s\"}",
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  app::ConfigLoad load = app::LoadConfig(path);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.config.cloud.clientAccountPassword, "s");
  ASSERT_EQ(load.notes.size(), 1u);
  EXPECT_EQ(Perms(), fs::perms::owner_read | fs::perms::owner_write);
  // The search includes the quotes because a bare s would match ordinary words in the note.
  EXPECT_EQ(load.notes[0].find("\"s\""), std::string::npos) << "the note never shows the secret";
}

TEST_F(AppConfigTest, WritingReplacesTheFileWhole) {
  app::AppConfig config;
  config.cloud.clientEmailDomain = "patients.example";
  config.bleBackend = "none";
  ASSERT_TRUE(app::WriteConfig(path, config, nullptr));
  EXPECT_FALSE(fs::exists(path + ".new"));
  EXPECT_EQ(app::LoadConfig(path).config.ToJson(), config.ToJson());

  // A folder where the file should be: refused with the reason, nothing written.
  fs::remove(path);
  // A folder now holds the file's name, so the write cannot succeed. The error must name the path,
  // and no ".new" file may stay behind.
  fs::create_directories(path);
  std::string error;
  EXPECT_FALSE(app::WriteConfig(path, config, &error));
  EXPECT_NE(error.find(path), std::string::npos);
  EXPECT_FALSE(fs::exists(path + ".new"));
}

}  // namespace
