#include <gtest/gtest.h>

#include <string>

#include "AccountStory.h"
#include "engine/Log.h"
#include "engine/Settings.h"

namespace OrvelConnect {
namespace {

using testing::AccountStory;
using testing::CloudSide;

// A client who signs in on this device, where an older build kept the avatar locally.
class PrefsStory : public AccountStory {
 public:
  void SignInClient(const std::string& username) {
    const std::string clinician = username + "-clinician@clinic.example";
    ASSERT_TRUE(CloudSide::Server().CreateClinician(clinician, "paz-pass-1"));
    account->SignIn(clinician, "paz-pass-1");
    ASSERT_TRUE(Until([&] { return account->clientNames.has_value(); }));
    uid = Register(username, "Ivy", "Hart");
    // A choice made on another device marks the arrival of the synced map.
    CloudSide::Put("users/" + uid + "/playerPrefs/" + testing::GAME, R"({"tutorialSeen":"1"})");
    SignOutAndWait();
    account->SignIn(username, "");
    ASSERT_TRUE(Until([&] { return account->prescriptions.has_value(); }));
    ASSERT_TRUE(Until([] { return PlayerPrefs::HasKey("tutorialSeen"); }));
  }
  std::optional<nlohmann::json> Cloud(const std::string& key) {
    return CloudSide::Node("users/" + uid + "/playerPrefs/" + testing::GAME + "/" + key);
  }
  // Waits for a cloud value to arrive (writes are sent without waiting).
  bool CloudHolds(const std::string& key, const std::string& value) {
    return Until([&] {
      auto stored = Cloud(key);
      return stored && *stored == value;
    });
  }

  engine::LogCapture log;
  std::string uid;
};

TEST(PlayerPrefsTest, ALocalValueMovesToTheCloudOnce) {
  PrefsStory story;
  engine::Settings::SetInt("selectedAvatar", 2);
  story.SignInClient("ivy");

  EXPECT_FALSE(PlayerPrefs::HasKey("selectedAvatar"));  // only the local store has it
  EXPECT_EQ(0, PlayerPrefs::GetInt("selectedSky", 0));  // nowhere: the default, nothing written
  EXPECT_FALSE(PlayerPrefs::HasKey("selectedSky"));
  EXPECT_EQ(2, PlayerPrefs::GetInt("selectedAvatar", 0));
  EXPECT_FALSE(engine::Settings::HasKey("selectedAvatar"));
  EXPECT_TRUE(PlayerPrefs::HasKey("selectedAvatar"));
  ASSERT_TRUE(story.CloudHolds("selectedAvatar", "2"));
  // From now on the synced map answers, whatever the local store says.
  engine::Settings::SetInt("selectedAvatar", 5);
  EXPECT_EQ(2, PlayerPrefs::GetInt("selectedAvatar", 0));
  EXPECT_FALSE(story.Cloud("selectedSky").has_value());

  // Floats: a local value wins once even over a synced one.
  PlayerPrefs::SetFloat("musicVolume", 0.5f);
  ASSERT_TRUE(story.CloudHolds("musicVolume", "0.5"));
  engine::Settings::SetFloat("musicVolume", 0.25f);
  EXPECT_FLOAT_EQ(0.25f, PlayerPrefs::GetFloat("musicVolume", 1.0f));
  EXPECT_FALSE(engine::Settings::HasKey("musicVolume"));
  EXPECT_FLOAT_EQ(0.25f, PlayerPrefs::GetFloat("musicVolume", 1.0f));
  ASSERT_TRUE(story.CloudHolds("musicVolume", "0.25"));

  // The next device (a fresh load) gets what this one wrote.
  story.account->LoadPlayerPrefs();
  EXPECT_FALSE(PlayerPrefs::HasKey("selectedAvatar"));  // empty while loading
  ASSERT_TRUE(story.Until([] { return PlayerPrefs::HasKey("selectedAvatar"); }));
  EXPECT_EQ("2", PlayerPrefs::GetString("selectedAvatar"));

  // Deleting everything removes the synced keys here and in the cloud, not the local ones.
  engine::Settings::SetInt("selectedGround", 1);
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("selectedAvatar"));
  EXPECT_FALSE(PlayerPrefs::HasKey("musicVolume"));
  EXPECT_TRUE(engine::Settings::HasKey("selectedGround"));
  EXPECT_TRUE(engine::Settings::HasKey("selectedAvatar"));
  ASSERT_TRUE(story.Until(
      [&] { return !story.Cloud("selectedAvatar").has_value() && !story.Cloud("musicVolume").has_value(); }));
  PlayerPrefs::DeleteKey("selectedGround");  // local only: left alone
  EXPECT_TRUE(engine::Settings::HasKey("selectedGround"));
}

TEST(PlayerPrefsTest, ATextThatIsNoNumberReadsAsTheDefault) {
  PrefsStory story;
  story.SignInClient("jon");
  CloudSide::Put("users/" + story.uid + "/playerPrefs/" + testing::GAME,
                 R"({"selectedSky":"blue","zoom":"1.5x","selectedGround":"4"})");
  story.account->LoadPlayerPrefs();
  ASSERT_TRUE(story.Until([] { return PlayerPrefs::HasKey("selectedSky"); }));
  story.log.Clear();
  EXPECT_EQ(7, PlayerPrefs::GetInt("selectedSky", 7));
  EXPECT_FLOAT_EQ(2.0f, PlayerPrefs::GetFloat("zoom", 2.0f));
  EXPECT_EQ(4, PlayerPrefs::GetInt("selectedGround", 0));
  EXPECT_EQ(1, story.log.Count("\"selectedSky\" holds \"blue\""));
  EXPECT_EQ(1, story.log.Count("\"zoom\" holds \"1.5x\""));
  EXPECT_EQ("blue", PlayerPrefs::GetString("selectedSky"));
  story.engine.RunFrames(10);
  EXPECT_EQ("blue", *story.Cloud("selectedSky"));
}

TEST(PlayerPrefsTest, OfflineChangesStayInMemory) {
  PrefsStory story;
  story.SignInClient("kai");
  PlayerPrefs::SetInt("selectedSky", 2);
  ASSERT_TRUE(story.CloudHolds("selectedSky", "2"));
  story.SignOutAndWait();
  story.account->SignIn("offline", "");
  ASSERT_TRUE(story.account->offlineMode);
  PlayerPrefs::SetInt("selectedSky", 4);
  PlayerPrefs::DeleteKey("selectedSky");
  PlayerPrefs::SetInt("selectedGround", 3);
  EXPECT_EQ(3, PlayerPrefs::GetInt("selectedGround", 0));
  EXPECT_FALSE(PlayerPrefs::HasKey("selectedSky"));
  story.engine.RunFrames(30);
  EXPECT_EQ("2", *story.Cloud("selectedSky"));
  EXPECT_FALSE(story.Cloud("selectedGround").has_value());
}

}  // namespace
}  // namespace OrvelConnect
