#pragma once
// What the ball asks of the player figure: the hit face when the ball strikes it, and going
// back to its place at each reset. The player controller is one; the ball knows only this, so
// the ball and the player do not depend on each other both ways. Main thread only.

class PlayerFigure {
 public:
  virtual ~PlayerFigure() = default;
  // The ball struck the figure: it shows the hit face for a moment.
  virtual void ShowHit() = 0;
  virtual void resetPosition() = 0;
};
