/*
 * Adds to a running offset each frame and writes it to the material.
 */
#include "game/TextureScroller.h"

#include <algorithm>
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "engine/World.h"

void TextureScroller::Update() {
  auto* drawable = gameObject()->GetComponent<engine::WorldDrawable>();
  if (!drawable || !drawable->material) return;
  float c = std::clamp(coef, 1.0f, 4.0f);
  engine::Material& m = *drawable->material;
  // With damper 0.1, coef 2 and a texture scale of 1.5, the offset grows by 0.2 a second.
  offset += damper * engine::Time::deltaTime() * c * (m.GetTextureScale("_MainTex").x / 1.5f);
  m.SetTextureOffset("_MainTex", {offset, 0.0f});
}
