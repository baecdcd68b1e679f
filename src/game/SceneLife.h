#pragma once
// The small motions and shading that make the playfield live: a backdrop drawn as gentle
// horizontal bands of its colour (light at the top, as the light comes from above), clouds that
// drift across the sky and come round again, and a crowd that sways. Each acts only on its own
// object. Main thread only.

#include <vector>

#include "engine/Behaviour.h"
#include "engine/World.h"

// Draws its object's rectangle as `bands` bands from a lighter to a darker shade of the colour
// the rectangle has (with its material), in its place; the rectangle itself is no longer drawn.
class GradientBands : public engine::Behaviour {
 public:
  int bands = 12;
  engine::RectShape* mesh = nullptr;
  float lighter = 0.18f;
  float darker = 0.14f;

  void Start() override;
  void LateUpdate() override;

 private:
  std::vector<engine::RectShape*> bands_;
};

// Moves its object along x at `speed` units a second of game time, from `fromX` to `toX` and
// round again. It holds still while the game is paused or over, as the rest of the scene does.
class Drift : public engine::Behaviour {
 public:
  float speed = 0.3f;
  float fromX = -11.0f;
  float toX = 11.0f;
  void Update() override;
};

// Sways its object side to side around its starting place: `amplitude` units, one sway every
// `periodSeconds`, starting at `phase` (0..1) of it.
class Sway : public engine::Behaviour {
 public:
  float amplitude = 0.06f;
  float periodSeconds = 2.4f;
  float phase = 0.0f;
  void Start() override;
  void Update() override;

 private:
  engine::Vector3 home_;
};
