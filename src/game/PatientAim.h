#pragma once
// A player who aims before each shot, as a patient who has learnt the game does: at the end
// position the joint is held until the aiming arrow points where the ball goes into the hoop,
// then it is taken back to the start, which shoots. The arrow stops turning only when the joint
// has left the end zone, so the arrow is read as it will stand then; that delay is learnt from
// every shot (where the arrow stopped, against when the joint left the end).
//
// Where a shot goes is foreseen from the game's own state: the ball, the kick for an aim, the
// speed cap, gravity and the fixed step, and the boxes standing in the playfield (the hoop's gate,
// its rim, board and post, the middle pole, the ground, the walls). A shot is foreseen to score
// when the ball reaches the gate before it touches anything else. Only the physics decides the
// score. The round's first `aimedShots` balls are aimed; balls won by goals in a row are shot as
// the joint comes, so a round still ends. Place it on any object; it watches the round each frame.
// Main thread only.

#include <vector>

#include "engine/Behaviour.h"
#include "engine/Math.h"

class BallController;
class GameController;

class PatientAim : public engine::Behaviour {
 public:
  // Aims from 0 to 90 degrees, in steps of this much.
  static constexpr float AIM_STEP = 0.25f;
  // The delay from leaving the end to the arrow's stop, until a shot has shown it.
  static constexpr double FIRST_DELAY_SECONDS = 0.45;

  // Balls aimed in each round.
  int aimedShots = 10;

  // Whether the player at the end should hold it on: a shot aimed now would not score yet. False
  // outside a round in play, for a ball that is not ready, after the aimed balls, and once the
  // arrow has turned through every aim without one that scores (the player's patience).
  bool KeepHolding();

  // Whether the ball, kicked from where it lies with the arrow at `aim` degrees, reaches the
  // hoop's gate before anything else, by the playfield standing now.
  static bool ForeseenToScore(const BallController& ball, float aim);
  // ForeseenToScore for every aim from 0 to 90 in AIM_STEP.
  static std::vector<bool> ScoringAims(const BallController& ball);

  int shotsSeen() const { return shots_; }
  double learntDelaySeconds() const { return delay_; }

  void Update() override;

 private:
  // The arrow's angle at game time `t`, as the ball turns it.
  static float ArrowAt(const BallController& ball, double t);
  // Whether aims within `margin` degrees each side of `aim` all score.
  bool Scores(float aim, float margin) const;
  void Learn(const BallController& ball);

  GameController* round_ = nullptr;
  int shots_ = 0;
  bool wasShot_ = false;
  double delay_ = FIRST_DELAY_SECONDS;
  // The aims of the hoop standing now, and where it stood when they were found.
  std::vector<bool> aims_;
  engine::Vector3 aimsFor_;
  bool aimsKnown_ = false;
  float margin_ = 0.0f;
  double holdingSince_ = -1.0;
  double leftEndAt_ = -1.0;
};
