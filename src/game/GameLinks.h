#pragma once
// How the game reaches the rest of the app: the session recorder, the selected prescription's
// high score, the robot mirror's switch, the synced preferences, scene navigation and player 1's
// movement. By default (GameLinks::UseApp) each reaches the app's own class: the session recorder
// of the scene, the account manager's selected prescription, the robot mirror, the synced store,
// the transition manager and the device manager. Tests put recorders in their place. Main thread
// only.

#include <functional>
#include <string>

struct GameLinks {
  // Session recorder.
  std::function<void(const std::string& difficulty, int level)> startPlaying;
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<void(int score, bool completed)> stopPlaying;
  // The running round's score so far, told each time it changes, so that a round cut short is
  // kept with what was scored.
  std::function<void(int score)> roundScore;
  // Ends a round in which nothing was played: no result is sent and its data is dropped.
  std::function<void()> dropRound;
  // "easy", "medium" or "hard", as chosen before the round.
  std::function<std::string()> difficulty;
  // The current prescription's high score for a difficulty; 0 without one.
  std::function<int(const std::string& difficulty)> highScore;
  // Robot mirror.
  std::function<bool()> mirrorHasExercise;
  std::function<bool()> mirrorIsEnabled;
  std::function<void(bool)> mirrorSetEnabled;
  // Synced preferences.
  std::function<int(const std::string& key, int defaultValue)> getSyncedInt;
  std::function<void(const std::string& key, int value)> setSyncedInt;
  // Navigation behind the transition.
  std::function<void(const std::string& scene)> navigateAdditive;
  std::function<void(const std::string& scene)> navigateReplace;
  // Player 1's movement: whether the pairs are ready and the linear position (-1 start, +1 end).
  std::function<bool()> pairsReady;
  // Whether player 1's sensors are connected (ready or not).
  std::function<bool()> pairsConnected;
  std::function<float()> linearPosition;

  static GameLinks& Get();
  // Sets every link to the app's real classes (or a logged no-op where there is none yet).
  static void UseApp();
};
