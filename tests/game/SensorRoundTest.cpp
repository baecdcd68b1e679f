#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "accounts/AccountStory.h"
#include "data/GameManager.h"
#include "engine/Audio.h"
#include "engine/SceneManager.h"
#include "game/BallController.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/GameScene.h"

namespace OrvelConnect {
namespace {

using testing::CloudSide;
using testing::ScriptedElbow;
using testing::Sensor;

// Rest at the start, hold the end while it is set, rest, then repetitions of 3 s.
float Elbow(double t) {
  if (t < 3.0) return 0.0f;
  if (t < 6.0) return 90.0f;
  if (t < 8.0) return 0.0f;
  return static_cast<float>(90.0 * (1.0 - std::cos(2.0 * 3.14159265358979 * (t - 8.0) / 3.0)) / 2.0);
}

// A client's whole round: a clinician signed in to the real backend with the client's prescription
// selected, two simulated sensors on the elbow with start and end set by hand, and the game scene
// with its real links played by the scripted movement until the round ends.
TEST(SensorRoundTest, AWholeRoundByTheSensorsIsRecordedByTheBackend) {
  engine::Audio::UseHeadless();
  testing::AccountStory story;
  // The round must play the same way every time: a streak of goals earns extra balls and makes
  // the round longer, and whether a shot scores depends on the game time at the shot (the arrow's
  // swing) and on where the poles stand. So the waits for the backend leave the engine clock
  // alone and the poles come from a fixed seed.
  story.waitFrameSeconds = 0.0;
  ASSERT_TRUE(CloudSide::Server().CreateClinician("ida@clinic.example", "ida-pass-1"));
  story.account->SignIn("ida@clinic.example", "ida-pass-1");
  ASSERT_TRUE(story.Until([&] { return story.account->clientNames.has_value(); }));
  const std::string client = story.Register("noor", "Noor", "Lane");
  ASSERT_EQ(1u, story.account->prescriptions->size());
  const std::string key = story.account->prescriptions->front().first;
  story.account->SelectPrescription(key);
  story.sim->AddPeripheral(Sensor("orvel-5A10"));
  story.sim->AddPeripheral(Sensor("orvel-5A11", 1));
  story.manager->RestartScan();
  ASSERT_TRUE(story.AdvanceUntil([&] { return story.manager->IsConnected(); }, 10.0));
  const double t0 = story.engine.clock().NowSeconds();
  story.sim->SetMovement(std::make_shared<ScriptedElbow>([t0](double s) { return Elbow(s - t0); }));
  story.engine.Advance(2.5);
  story.manager->SetStartPosition(0);
  story.engine.Advance(3.0);
  story.manager->SetEndPosition(0);
  story.engine.Advance(2.5);
  ASSERT_TRUE(story.manager->ArePairsReady());

  GameLinks::UseApp();
  GameManager::difficulty = "easy";
  GameScene::poleSeed = 5;
  GameScene::Register();
  engine::SceneManager::LoadSceneAsync(GameScene::NAME);
  story.engine.RunFrames(2);
  ASSERT_NE(GameManager::instance, nullptr);
  EXPECT_TRUE(GameManager::instance->isPlaying);
  EXPECT_NEAR(GameController::rotationSpeedBooster, 0.3f, 1e-6);
  // Ten shots at a repetition every 4 s, and every goal in a row earns balls: a lucky streak
  // (the hoop is placed at random) makes the round much longer than ten repetitions.
  ASSERT_TRUE(story.AdvanceUntil([] { return GameController::gameIsFinished; }, 240.0));
  EXPECT_EQ(GameController::playerCurrentBalls, 0);
  const int goals = GameController::playerGoals;

  // The result went to the prescription and the cloud once: time, repetitions and the session
  // file with its record.
  ASSERT_TRUE(story.account->mPrescription.has_value());
  EXPECT_GE(story.account->mPrescription->totalReps, 10);
  EXPECT_GT(story.account->mPrescription->totalPlayedTime, 25);
  const std::string base = "prescriptions/" + client + "/" + key;
  const std::string records = "sessions/" + story.account->userId + "/" + client;
  ASSERT_TRUE(story.Until([&] {
    auto url = CloudSide::Node(records);
    return CloudSide::Node(base + "/totalSessions") && url && !url->begin()->value("rawDataURL", "").empty();
  })) << "no session record";
  story.engine.RunFrames(20);
  EXPECT_EQ(1, *CloudSide::Node(base + "/totalSessions"));
  const nlohmann::json recorded = *CloudSide::Node(records);
  ASSERT_EQ(1u, recorded.size());
  const nlohmann::json& record = recorded.begin().value();
  EXPECT_EQ(goals, record["gameScore"]);
  EXPECT_EQ(true, record["gameCompleted"]);
  EXPECT_EQ("easy", record["difficulty"]);
  EXPECT_EQ(story.account->mPrescription->totalReps, record["playedReps"]);
  EXPECT_EQ(story.account->mPrescription->GetHighScore("easy"), goals);
  GameScene::poleSeed.reset();
  GameLinks::UseApp();
}

}  // namespace
}  // namespace OrvelConnect
