#pragma once
// Draws a robot figure's world shapes into a picture, so that the figure can stand in a UI view
// over any screen (the world is drawn under every screen's UI). Filled shapes and lines of the
// figure, in their drawing order, with soft line edges; the rest of the picture is clear.
// Main thread only.
#include "engine/ui/Texture2D.h"

namespace OrvelConnect {

class RobotFigure;

class RobotPicture {
 public:
  // Draws the figure, centred and scaled so that its whole height fits, into `target`.
  static void Draw(const RobotFigure& figure, engine::Texture2D& target);
};

}  // namespace OrvelConnect
