/*
 * Limits the fill used for drawing to 0..1 and wraps textures as sprites.
 */
#include "engine/ui/Image.h"

#include <cmath>

namespace engine {

float Image::FillFraction() const {
  if (type != Type::Filled) return 1.0f;
  // NaN counts as empty, decided before the clamp.
  if (std::isnan(fillAmount)) return 0.0f;
  return Mathf::Clamp01(fillAmount);
}

void Image::SetTexture(std::shared_ptr<Texture2D> texture) {
  sprite = texture ? Sprite::Create(std::move(texture)) : nullptr;
}

}  // namespace engine
