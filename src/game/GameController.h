#pragma once
// One round of the ball game: the round state every game object reads (static, set again at each
// scene load), the score texts, the whistles and the game-over sequence. Lives in the game scene
// on the object tagged "GameController". Main thread only.

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/Audio.h"
#include "engine/AudioSource.h"
#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/World.h"
#include "engine/ui/Text.h"
#include "game/SfxPlayer.h"

class UserInputManager;

// Builds a fresh object subtree at the origin (a pole layout, an effect).
using ObjectTemplate = std::function<engine::GameObject*()>;

class GameController : public engine::Behaviour {
 public:
  static inline int playerGoals = 0;
  static inline int playerStartingBalls = 10;
  static inline int playerCurrentBalls = 0;
  static inline int playerGoalStreak = 0;
  static inline float rotationSpeedBooster = 0.0f;
  static inline bool gameIsFinished = false;

  float rotationSpeedIncrease = 1.0f;
  bool gameFinishFlag = false;
  std::vector<ObjectTemplate> availablePoles;
  std::shared_ptr<engine::AudioClip> startWistle;
  std::shared_ptr<engine::AudioClip> endWistle;
  engine::TextMesh* hudPlayerGoals = nullptr;
  engine::TextMesh* hudPlayerAvailableBalls = nullptr;
  engine::Text* hudPlayerRoundScore = nullptr;
  engine::Text* hudPlayerBestScore = nullptr;
  engine::GameObject* ball = nullptr;
  engine::GameObject* GameFinishPlane = nullptr;
  UserInputManager* userInputManager = nullptr;
  bool isFirstRun = true;
  int playerBestScore = 0;

  // Pole positions are drawn from this; tests seed it.
  std::mt19937 random{std::random_device{}()};

  static float SpeedFactorFor(const std::string& difficulty);
  // No ball has left the player in this round yet.
  static bool NothingPlayed() { return playerGoals == 0 && playerCurrentBalls >= playerStartingBalls; }

  void Start() override;
  void Update() override;

  void playSfx(const std::shared_ptr<engine::AudioClip>& clip);
  // Places a new hoop pole for the next ball; the template and range follow the goals so far.
  engine::GameObject* createPole();
  engine::Routine init();
  engine::Routine gameOver();

 private:
  SfxPlayer sfx_;
  // The score last told to the session recorder; -1 before the round's first.
  int toldGoals_ = -1;
};
