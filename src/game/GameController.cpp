/*
 * Runs a round from the first whistle to the result card. Start sets the shared counters,
 * BallController changes them as shots are made, and Update passes them on to the score texts and
 * the session recorder. When no balls are left, Update sets gameIsFinished and starts gameOver,
 * which closes the session, stops time and fills in the card. gameIsFinished says that the round
 * is over, gameFinishFlag that its ending is already under way.
 */
#include "game/GameController.h"

#include <string>

#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Time.h"
#include "game/GameLinks.h"
#include "game/UserInputManager.h"

using engine::GameObject;

// Anything but "easy" and "medium" gets the full speed, so an unknown name plays like "hard".
float GameController::SpeedFactorFor(const std::string& difficulty) {
  if (difficulty == "easy") return 0.3f;
  if (difficulty == "medium") return 0.6f;
  return 1.0f;
}

void GameController::Start() {
  gameIsFinished = false;
  gameFinishFlag = false;
  playerGoals = 0;
  playerGoalStreak = 0;
  playerCurrentBalls = playerStartingBalls;
  // No score equals -1, so the first Update reports the opening 0 as well.
  toldGoals_ = -1;
  GameLinks& links = GameLinks::Get();
  std::string difficulty = links.difficulty ? links.difficulty() : "";
  rotationSpeedIncrease = SpeedFactorFor(difficulty);
  rotationSpeedBooster = rotationSpeedIncrease;
  playerBestScore = links.highScore ? links.highScore(difficulty) : 0;
  if (links.startPlaying) links.startPlaying(difficulty, 0);
  StartCoroutine(init());
  if (GameFinishPlane) GameFinishPlane->SetActive(false);
}

void GameController::playSfx(const std::shared_ptr<engine::AudioClip>& clip) {
  sfx_.Play(*gameObject(), clip);
}

engine::Routine GameController::init() {
  if (!isFirstRun) co_return;
  // Lowered before the wait, so another call within the three seconds returns at once and the
  // whistle is not blown twice.
  isFirstRun = false;
  if (userInputManager) userInputManager->StartCoroutine(userInputManager->GameStarter());
  co_await engine::WaitForSeconds(3.0f);
  playSfx(startWistle);
}

void GameController::Update() {
  // Reporting stops with the round; gameOver hands the final score over through stopPlaying.
  if (playerGoals != toldGoals_ && !gameIsFinished) {
    toldGoals_ = playerGoals;
    if (GameLinks& links = GameLinks::Get(); links.roundScore) links.roundScore(playerGoals);
  }
  if (!gameIsFinished) {
    if (hudPlayerGoals) hudPlayerGoals->text = std::to_string(playerGoals);
    if (hudPlayerAvailableBalls) hudPlayerAvailableBalls->text = std::to_string(playerCurrentBalls);
  }
  // Tested after the texts are written, so the last ball count still reaches the HUD before the
  // texts freeze.
  if (playerCurrentBalls <= 0) gameIsFinished = true;
  // Each goal speeds up the aim by 0.05: on medium, four goals give 0.6 + 0.2 = 0.8.
  rotationSpeedBooster = rotationSpeedIncrease + static_cast<float>(playerGoals) * 0.05f;
  if (gameIsFinished && !gameFinishFlag) StartCoroutine(gameOver());
}

// gameFinishFlag goes up before the wait, which keeps Update from starting a second ending during
// that second.
engine::Routine GameController::gameOver() {
  GameLinks& links = GameLinks::Get();
  if (links.stopPlaying) links.stopPlaying(playerGoals, true);
  if (userInputManager && userInputManager->GameMenu) userInputManager->GameMenu->SetActive(false);
  if (gameFinishFlag) co_return;
  gameFinishFlag = true;
  co_await engine::WaitForSeconds(1.0f);
  playSfx(endWistle);
  if (GameFinishPlane) {
    GameFinishPlane->SetActive(true);
    // The round is over: the scene holds still under the result card, which lets the renderer
    // keep it as one picture. The card's count-down and pulse go on real time.
    engine::Time::timeScale(0.0f);
  }
  if (userInputManager) userInputManager->StartCoroutine(userInputManager->CountDownRestarter(20));
  // Raised before the texts are set, so a record shows at once: with a best of 7 and a score of 9,
  // the card shows 9 for both.
  if (playerGoals > playerBestScore) playerBestScore = playerGoals;
  if (hudPlayerRoundScore) hudPlayerRoundScore->text = std::to_string(playerGoals);
  if (hudPlayerBestScore) hudPlayerBestScore->text = std::to_string(playerBestScore);
}

GameObject* GameController::createPole() {
  // All three layouts are demanded from the first ball on, so a missing one is reported right away
  // and not only at the fifth or tenth goal.
  if (availablePoles.size() < 3) {
    engine::Log::Error("The game needs three pole layouts; no pole placed");
    return nullptr;
  }
  int g = playerGoals;
  // Both ends can be drawn: whole(0, 2) gives 0, 1 or 2. With 7 goals the second layout stands at
  // an x between -2 and 1.5 and a y of 0, 1, 2 or 3.
  auto whole = [this](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto real = [this](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  std::size_t layout = 0;
  float x = 0.0f, y = 0.0f;
  if (g < 5) {
    layout = 0;
    x = static_cast<float>(whole(0, 2));
    y = static_cast<float>(whole(-1, 2));
  } else if (g < 10) {
    layout = 1;
    x = real(-2.0f, 1.5f);
    y = static_cast<float>(whole(0, 3));
  } else {
    layout = 2;
    x = real(-2.5f, 1.0f);
    y = static_cast<float>(whole(-1, 3));
  }
  GameObject* pole = availablePoles[layout]();
  if (!pole) return nullptr;
  pole->name = "Pole";
  // BallController::resetRound finds old poles by this tag; without it they would pile up.
  pole->tag = "Pole";
  pole->transform.position = {x, y, -0.6f};
  pole->transform.rotation = engine::Quaternion::identity();
  return pole;
}
