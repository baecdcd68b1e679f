/*
 * Sets the camera's orthographic size once, on Awake, from the screen's height divided by its
 * width.
 */
#include "game/CameraSize.h"

#include <cmath>
#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/World.h"

float CameraSize::SizeFor(int width, int height) {
  if (width <= 0) return 5.0f;
  // Rounded to two decimals, ties to the even digit.
  double r = std::nearbyint(static_cast<double>(height) / width * 100.0) / 100.0;
  // 2220x1080 gives 0.486, rounded to 0.49, and so 4.8; 2160x1080 gives 0.5 and so 5.
  return r <= 0.49 ? 4.8f : 5.0f;
}

void CameraSize::Awake() {
  if (auto* camera = gameObject()->GetComponent<engine::Camera>())
    camera->orthographicSize = SizeFor(engine::App::screenWidth(), engine::App::screenHeight());
}
