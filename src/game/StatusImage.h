#pragma once
// One avatar's two faces: the normal one and the one shown briefly when the ball hits the player.

#include <memory>

#include "engine/ui/Texture2D.h"

struct StatusImage {
  std::shared_ptr<engine::Texture2D> normal;
  std::shared_ptr<engine::Texture2D> hit;
};
