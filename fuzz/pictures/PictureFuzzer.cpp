// Arbitrary bytes as a picture: either it decodes to a picture within the size limit whose pixels
// match its size, or it becomes the placeholder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ui/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Texture2D texture;
  const bool loaded = texture.LoadImage(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::size_t expected = static_cast<std::size_t>(texture.width()) * texture.height() * 4;
  if (texture.pixels().size() != expected) std::abort();
  if (!loaded && !texture.IsPlaceholder()) std::abort();
  if (loaded &&
      (texture.width() < 1 || texture.height() < 1 || texture.width() > engine::Texture2D::MAX_DIMENSION ||
       texture.height() > engine::Texture2D::MAX_DIMENSION))
    std::abort();
  if (texture.version() == 0) std::abort();  // every load, good or bad, is a change
  return 0;
}
