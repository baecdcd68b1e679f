/*
 * Gives each game test a known starting state and the means to step through it. SetUp() switches
 * to headless audio and points the shared GameLinks at lambdas over a LinkRecord, which both
 * collects what the game reports and holds the answers it asks for. A test then loads a scene or
 * calls Playground::Build(), runs frames and reads the record. TearDown() undoes the shared parts,
 * since links and preferences outlive a single test.
 */
#pragma once
// A test engine with the ball game's playfield and controllers, and recorders in place of the
// session recorder and the other links. Time is the manual clock, stepped at 60 frames a second.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/PlayerPrefs.h"
#include "engine/Audio.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/Time.h"
#include "game/BallController.h"
#include "game/GameController.h"
#include "game/GameLinks.h"
#include "game/Physics.h"
#include "game/PlayerController.h"
#include "game/Playfield.h"
#include "game/PositionSlider.h"
#include "game/UserInputManager.h"

namespace game_testing {

// What the game told the rest of the app.
struct LinkRecord {
  std::vector<std::string> started;
  std::vector<std::pair<int, bool>> stopped;
  std::vector<int> scores;  // the running score, as told
  int drops = 0;
  int pauses = 0;
  int resumes = 0;
  std::vector<std::string> additive;
  std::vector<std::string> replaced;
  std::map<std::string, int> synced;
  // From here on the fields are answers the game reads through the links. They are looked up at
  // each call, so a test can change one between frames; mirrorEnabled can also be changed by the
  // game.
  bool pairsReady = false;
  bool pairsConnected = true;
  float position = 0.0f;
  bool mirrorEnabled = false;
  bool mirrorHasExercise = false;
  std::string difficulty = "easy";
  int highScore = 0;
};

// The lambdas keep a reference to the record, so it must outlive their use; the fixture ensures
// this by restoring the app's links in TearDown(), before its members are destroyed.
inline void UseRecorders(LinkRecord& r) {
  GameLinks& l = GameLinks::Get();
  l.startPlaying = [&r](const std::string& d, int) { r.started.push_back(d); };
  l.pause = [&r] { ++r.pauses; };
  l.resume = [&r] { ++r.resumes; };
  l.stopPlaying = [&r](int score, bool completed) { r.stopped.emplace_back(score, completed); };
  l.roundScore = [&r](int score) { r.scores.push_back(score); };
  l.dropRound = [&r] { ++r.drops; };
  l.difficulty = [&r] { return r.difficulty; };
  l.highScore = [&r](const std::string&) { return r.highScore; };
  l.mirrorHasExercise = [&r] { return r.mirrorHasExercise; };
  l.mirrorIsEnabled = [&r] { return r.mirrorEnabled; };
  l.mirrorSetEnabled = [&r](bool on) { r.mirrorEnabled = on; };
  l.getSyncedInt = [&r](const std::string& k, int d) {
    auto it = r.synced.find(k);
    // Looks up without inserting, so reading an unset key gives the caller's default and leaves no
    // entry in the record.
    return it == r.synced.end() ? d : it->second;
  };
  l.setSyncedInt = [&r](const std::string& k, int v) { r.synced[k] = v; };
  l.navigateAdditive = [&r](const std::string& s) { r.additive.push_back(s); };
  l.navigateReplace = [&r](const std::string& s) { r.replaced.push_back(s); };
  l.pairsReady = [&r] { return r.pairsReady; };
  l.pairsConnected = [&r] { return r.pairsConnected; };
  l.linearPosition = [&r] { return r.position; };
}

// The playfield, the ball, the player and the round controller, without the screen's UI.
struct Playground {
  engine::GameObject* physics = nullptr;
  engine::GameObject* ballObject = nullptr;
  BallController* ball = nullptr;
  PlayerController* player = nullptr;
  GameController* controller = nullptr;
  PositionSlider* slider = nullptr;
  RigidBody* ballBody = nullptr;

  // Runs no frame itself, so a test can still change fields before the first one. The player and
  // the ball share one slider, and the seed fixes the controller's random draws so that a round
  // can be repeated.
  void Build(unsigned seed) {
    physics = Playfield::CreatePhysics();
    Playfield::CreateField();
    Playfield::CreateMiddlePole();
    engine::GameObject* sliderObject = engine::GameObject::Create("PositionSlider");
    slider = sliderObject->AddComponent<PositionSlider>();
    engine::GameObject* gcObject = engine::GameObject::Create("GameController");
    gcObject->tag = "GameController";
    controller = gcObject->AddComponent<GameController>();
    controller->availablePoles = Playfield::PoleTemplates();
    controller->random.seed(seed);
    controller->isFirstRun = false;  // no count-down unless a test builds the input manager
    engine::GameObject* playerObject = Playfield::CreatePlayer();
    player = playerObject->AddComponent<PlayerController>();
    player->Slider = slider;
    ballObject = Playfield::CreateBall();
    ball = ballObject->AddComponent<BallController>();
    ball->Slider = slider;
    ball->ballArrowPivot = ballObject->FindChild("ArrowPivot");
    ballBody = ballObject->GetComponent<RigidBody>();
  }
};

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio = &engine::Audio::UseHeadless();
    UseRecorders(links);
    // These are static and would otherwise carry over from the test before.
    GameController::playerStartingBalls = 10;
    UserInputManager::enableUserInput = true;
    UserInputManager::isPaused = false;
  }
  void TearDown() override {
    GameLinks::UseApp();
    OrvelConnect::PlayerPrefs::ReplaceMap({});
  }

  // Frames of 1/60 s until the predicate holds or `seconds` pass; whether it held.
  template <class F>
  bool RunUntil(F predicate, double seconds) {
    // The predicate is tested before each frame, so one that already holds costs no frame. A limit
    // of 0.04 s allows three frames, at t = 0, 1/60 and 2/60.
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      if (predicate()) return true;
      engine.RunFrames(1);
    }
    // Asks once more, because the last frame may have made it true.
    return predicate();
  }

  LinkRecord links;
  engine::HeadlessAudioBackend* audio = nullptr;
  engine::TestEngine engine;
  Playground field;
};

}  // namespace game_testing
