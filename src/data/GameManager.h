#pragma once
// The recorder of one play session of the game scene: measures the playing time of a round,
// samples player 1's sensors ten times a second into the session, and hands the result to the
// account manager once when the round stops. Nothing is recorded in offline mode or without a
// selected prescription. Not kept across scene changes; one instance per game scene. Main
// thread only.
#include <algorithm>
#include <memory>
#include <string>

#include "data/RoundJournal.h"
#include "engine/Behaviour.h"

namespace OrvelConnect {

class DevicePair;
class PlaySession;

class GameManager : public engine::Behaviour {
 public:
  static GameManager* instance;
  static constexpr float DATA_SAMPLING_TIME = 0.1f;
  // The session's calibration status at which quaternion sensors are trusted to record data.
  static constexpr int MIN_RECORDED_CALIBRATION = 4;
  // The round's journal goes to disk at every repetition and at least this often (seconds of
  // play), so a round cut short loses less than this.
  static constexpr float JOURNAL_FLUSH_TIME = 1.0f;

  ~GameManager() override;
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void StartPlaying(const std::string& difficulty, int level);
  void Pause() { isPaused = true; }
  void Resume() { isPaused = false; }
  void StopPlaying(int gameScore, bool gameCompleted);
  // The score of the round so far, as the game counts it: journalled with the round, and the
  // round's score when it ends without the game's own (the window closed, SIGTERM).
  void SetRunningScore(int score) { runningScore = std::max(score, 0); }
  // Ends a round left before anything was played: nothing is sent for it (a later StopPlaying
  // of the same round included) and its data is dropped.
  void DropRound();
  // Drops the data taken so far in this session and keeps it from being uploaded.
  void DiscardDataCollection();

  // The chosen difficulty outlives any one recorder: the hub and the offline screen choose it in
  // their scenes, before the game scene (and its recorder) exists.
  static inline std::string difficulty;
  bool isPlaying = false;
  bool isPaused = false;
  bool resultSent = false;
  // Absent outside a recorded round.
  std::shared_ptr<PlaySession> session;
  float dataSamplingTimer = 0.0f;
  DevicePair* playerDevices = nullptr;
  float runningTime = 0.0f;
  int runningScore = 0;

 private:
  void Release();
  void Sample();
  void OpenJournal();
  void Journal(bool sampled);

  std::unique_ptr<RoundJournal> journal;
  float journalFlushedAt = 0.0f;
  int journalFlushedReps = 0;
  int journalFlushedScore = 0;
};

}  // namespace OrvelConnect
