#pragma once
// A picture in memory: 8-bit RGBA pixels, rows from the top. Decodes PNG and JPEG files; a picture
// that does not decode becomes the 8x8 placeholder, which callers recognise by its size. Sprites
// name either such a picture or a shape the front end draws by code. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Texture2D {
 public:
  static constexpr int PLACEHOLDER_SIZE = 8;
  // Larger pictures are refused before decoding (a hostile file must not exhaust memory).
  static constexpr int MAX_DIMENSION = 8192;

  Texture2D() = default;
  Texture2D(int width, int height, Color fill = Color::white());

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // Grows by one on every change, so that a front end knows when to upload again.
  std::uint64_t version() const { return version_; }

  // Decodes PNG or JPEG bytes. On failure the texture becomes the placeholder and false returns.
  bool LoadImage(std::string_view bytes);
  // Never null; a file that is missing or not a picture gives the placeholder.
  static std::shared_ptr<Texture2D> FromFile(const std::string& path);
  static std::shared_ptr<Texture2D> Placeholder();

  // The picture at another size, filtered so that neither way it turns blocky: each new pixel
  // is the tent-weighted mean of the source pixels under it (as wide as one new pixel when
  // shrinking, bilinear when growing), in premultiplied alpha so that see-through edges keep
  // their colour. Sizes are clamped to 1..MAX_DIMENSION.
  std::shared_ptr<Texture2D> Resampled(int width, int height) const;

  bool IsPlaceholder() const { return width_ == PLACEHOLDER_SIZE && height_ == PLACEHOLDER_SIZE; }
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color color);
  // Every pixel at once, row by row from the top (width x height colours; any other count
  // changes nothing): one change, where SetPixel makes one per pixel.
  void SetPixels(const std::vector<Color>& colors);

  std::string name;

 private:
  void MakePlaceholder();

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 0;
};

// What an image shows: a texture, or (without one) the shape the front end draws under `name`
// ("rounded", "circle", "spinner", "check", "arrow-up", …).
class Sprite {
 public:
  std::string name;
  std::shared_ptr<Texture2D> texture;

  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, std::string name = "");
  static std::shared_ptr<Sprite> Shape(std::string name);
  bool isShape() const { return texture == nullptr; }
  float aspect() const;
};

}  // namespace engine
