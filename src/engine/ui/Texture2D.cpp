/*
 * Keeps pictures as packed RGBA bytes and moves version_ on when they change, so that a holder can
 * tell its copy is stale. Loading passes through checks in a fixed order: byte count, Huffman
 * tables, header dimensions, then the decode; a failure at one of them leaves the placeholder's
 * pixels instead. Resampling builds weight lists for the columns and the rows, then runs two
 * passes through a float buffer. The sprite functions pair a name with a texture or with none.
 */
#include "engine/ui/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/Log.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace engine {

namespace {

// Adding 0.5 before the cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
std::uint8_t Channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The JPEG decoder builds each Huffman table into arrays of 256 codes and writes past them when
// a table claims more; such a file is refused before it reaches the decoder. The markers are
// walked as the decoder walks them (segments by their length, scans up to the next marker
// other than a restart), so every table it would read is checked here first.
bool JpegHuffmanTablesFit(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // Reads past the end give 0, so truncated input needs no separate bounds check at each lookup
  // below.
  auto at = [&](std::size_t i) -> unsigned { return i < size ? static_cast<std::uint8_t>(bytes[i]) : 0u; };
  // The decoder takes fill bytes before the start-of-image marker too.
  std::size_t pos = 1;
  while (pos < size && at(pos) == 0xFF) ++pos;
  if (at(0) != 0xFF || pos >= size || at(pos) != 0xD8) return true;  // not a JPEG
  ++pos;
  while (pos < size) {
    // The next marker: 0xFF, any fill bytes, then its code.
    while (pos < size && at(pos) != 0xFF) ++pos;
    while (pos < size && at(pos) == 0xFF) ++pos;
    if (pos >= size) return true;
    const unsigned marker = at(pos++);
    if (marker == 0xD9) return true;  // end of image
    // These markers stand alone with no length field, so the next two bytes must not be read as
    // one.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const std::size_t segment = pos;
    const std::size_t length = at(pos) << 8 | at(pos + 1);
    if (marker == 0xC4) {
      // The length counts its own two bytes, so a segment holding one table of 12 symbols has
      // length 31 and leaves 29 here.
      long left = static_cast<long>(length) - 2;
      pos += 2;
      while (left > 0 && pos < size) {
        const unsigned tableClass = at(pos) >> 4, tableId = at(pos) & 15;
        if (tableClass > 1 || tableId > 3) break;  // the decoder stops here
        std::size_t symbols = 0;
        // Sixteen counts follow the class and id byte, one for each code length; their sum is the
        // number of symbol bytes after them, hence the step of 17 + symbols.
        for (std::size_t i = 1; i <= 16; ++i) symbols += at(pos + i);
        if (symbols > 256) return false;
        pos += 17 + symbols;
        left -= static_cast<long>(17 + symbols);
      }
      continue;
    }
    pos = segment + std::max<std::size_t>(length, 2);
    if (marker == 0xDA) {
      // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart inside it.
      while (pos < size) {
        if (at(pos) != 0xFF) {
          ++pos;
          continue;
        }
        std::size_t next = pos + 1;
        while (next < size && at(next) == 0xFF) ++next;
        const unsigned code = at(next);
        // Leaves pos on the 0xFF, so that the outer loop reads this marker and checks tables
        // placed between scans.
        if (next < size && code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) break;
        pos = next + 1;
      }
    }
  }
  return true;
}

}  // namespace

Texture2D::Texture2D(int width, int height, Color fill)
    : width_(std::clamp(width, 0, MAX_DIMENSION)), height_(std::clamp(height, 0, MAX_DIMENSION)) {
  pixels_.resize(static_cast<std::size_t>(width_) * height_ * 4);
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = Channel(fill.r);
    pixels_[i + 1] = Channel(fill.g);
    pixels_[i + 2] = Channel(fill.b);
    pixels_[i + 3] = Channel(fill.a);
  }
}

void Texture2D::MakePlaceholder() {
  width_ = height_ = PLACEHOLDER_SIZE;
  pixels_.assign(PLACEHOLDER_SIZE * PLACEHOLDER_SIZE * 4, 0);
  // A grey and white check, visibly not a real picture.
  for (int y = 0; y < PLACEHOLDER_SIZE; ++y)
    for (int x = 0; x < PLACEHOLDER_SIZE; ++x) {
      // Halving the coordinates makes squares two pixels wide: x 0 and 1 on the top row are grey,
      // 2 and 3 white.
      std::uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 160;
      std::size_t i = (static_cast<std::size_t>(y) * PLACEHOLDER_SIZE + x) * 4;
      pixels_[i] = pixels_[i + 1] = pixels_[i + 2] = v;
      pixels_[i + 3] = 255;
    }
  ++version_;
}

bool Texture2D::LoadImage(std::string_view bytes) {
  // The decoder takes its length as an int, so a larger count could not be passed on.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    MakePlaceholder();
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!JpegHuffmanTablesFit(bytes)) {
    MakePlaceholder();
    return false;
  }
  // Reads the dimensions without decoding the picture, so one over the limit is turned away before
  // its pixels are allocated.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp) || w <= 0 || h <= 0 || w > MAX_DIMENSION ||
      h > MAX_DIMENSION) {
    MakePlaceholder();
    return false;
  }
  // The final 4 asks for RGBA whatever the file holds; comp still reports the file's own channel
  // count.
  stbi_uc* decoded = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!decoded) {
    MakePlaceholder();
    return false;
  }
  width_ = w;
  height_ = h;
  pixels_.assign(decoded, decoded + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(decoded);
  ++version_;
  return true;
}

namespace {

// The source pixels that make up each pixel of a resampled line, with their weights.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

// Places each new pixel's centre among the source pixels and gives the neighbours weights that
// fall off linearly to 0 at support. Shrinking 4 to 2, pixel 0 has centre 0.5 and support 2, so
// source pixels 0, 1 and 2 weigh 0.75, 0.75 and 0.25 before scaling. Growing 2 to 4, pixel 1 has
// centre 0.25 and support 1, giving 0.75 and 0.25. Both sizes must be at least 1.
std::vector<Tap> Taps(int from, int to) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  const float scale = static_cast<float>(from) / static_cast<float>(to);
  const float support = std::max(1.0f, scale);
  for (int i = 0; i < to; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
    // The + 1 here and the - 1 below leave out pixels exactly support away, whose weight would be
    // 0.
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + support)) - 1);
    Tap& tap = taps[static_cast<std::size_t>(i)];
    tap.first = first;
    float total = 0;
    for (int k = first; k <= last; ++k) {
      const float w = std::max(0.0f, 1.0f - std::fabs(static_cast<float>(k) - centre) / support);
      tap.weights.push_back(w);
      total += w;
    }
    if (total <= 0) {  // a pixel between two source pixels' reach: the nearest one
      tap.first = std::clamp(static_cast<int>(std::lround(centre)), 0, from - 1);
      tap.weights.assign(1, 1.0f);
      total = 1;
    }
    // Weights cut off at the picture's edge are scaled back to a sum of 1, or its borders would
    // fade.
    for (float& w : tap.weights) w /= total;
  }
  return taps;
}

}  // namespace

std::shared_ptr<Texture2D> Texture2D::Resampled(int width, int height) const {
  width = std::clamp(width, 1, MAX_DIMENSION);
  height = std::clamp(height, 1, MAX_DIMENSION);
  auto out = std::make_shared<Texture2D>(width, height, Color::clear());
  out->name = name;
  // Taps needs a source size of at least 1, so an empty source gives the cleared picture.
  if (width_ <= 0 || height_ <= 0) return out;
  // Premultiplied rows at the new width, then the columns at the new height.
  const std::vector<Tap> across = Taps(width_, width), down = Taps(height_, height);
  std::vector<float> rows(static_cast<std::size_t>(width) * height_ * 4);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* source = &pixels_[static_cast<std::size_t>(y) * width_ * 4];
    float* row = &rows[static_cast<std::size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      const Tap& tap = across[static_cast<std::size_t>(x)];
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const std::uint8_t* p = source + (static_cast<std::size_t>(tap.first) + k) * 4;
        const float w = tap.weights[k], alpha = static_cast<float>(p[3]) / 255.0f;
        // Colour is weighted by alpha, so a fully see-through pixel adds none of its hidden
        // colour.
        for (int c = 0; c < 3; ++c) sum[c] += w * alpha * static_cast<float>(p[c]);
        sum[3] += w * static_cast<float>(p[3]);
      }
      std::copy(sum, sum + 4, row + static_cast<std::size_t>(x) * 4);
    }
  }
  for (int y = 0; y < height; ++y) {
    const Tap& tap = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* p = &rows[((static_cast<std::size_t>(tap.first) + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * p[c];
      }
      std::uint8_t* q = &out->pixels_[(static_cast<std::size_t>(y) * width + x) * 4];
      // Undoes the premultiplying: opaque red mixed evenly with a clear pixel sums to red 127.5
      // and alpha 127.5, and 127.5 / 0.5 gives back red 255, at alpha 128.
      const float alpha = sum[3] / 255.0f;
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(alpha > 0 ? sum[c] / alpha : 0.0f, 0.0f, 255.0f) + 0.5f);
      q[3] = static_cast<std::uint8_t>(std::clamp(sum[3], 0.0f, 255.0f) + 0.5f);
    }
  }
  ++out->version_;
  return out;
}

std::shared_ptr<Texture2D> Texture2D::FromFile(const std::string& path) {
  auto texture = std::make_shared<Texture2D>();
  texture->name = path;
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  // A file that does not open leaves bytes empty, which LoadImage answers with the placeholder.
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!texture->LoadImage(bytes)) Log::Warning("Picture could not be read: " + path);
  return texture;
}

std::shared_ptr<Texture2D> Texture2D::Placeholder() {
  auto texture = std::make_shared<Texture2D>();
  texture->MakePlaceholder();
  return texture;
}

Color Texture2D::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
  std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 4;
  return {pixels_[i] / 255.0f, pixels_[i + 1] / 255.0f, pixels_[i + 2] / 255.0f, pixels_[i + 3] / 255.0f};
}

void Texture2D::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 4;
  pixels_[i] = Channel(color.r);
  pixels_[i + 1] = Channel(color.g);
  pixels_[i + 2] = Channel(color.b);
  pixels_[i + 3] = Channel(color.a);
  ++version_;
}

void Texture2D::SetPixels(const std::vector<Color>& colors) {
  // A longer list would write past the end of pixels_.
  if (colors.size() * 4 != pixels_.size()) return;
  std::uint8_t* out = pixels_.data();
  for (const Color& c : colors) {
    out[0] = Channel(c.r);
    out[1] = Channel(c.g);
    out[2] = Channel(c.b);
    out[3] = Channel(c.a);
    out += 4;
  }
  ++version_;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, std::string name) {
  auto sprite = std::make_shared<Sprite>();
  // Must run before the move below, which empties texture.
  sprite->name = name.empty() && texture ? texture->name : std::move(name);
  sprite->texture = std::move(texture);
  return sprite;
}

std::shared_ptr<Sprite> Sprite::Shape(std::string name) {
  auto sprite = std::make_shared<Sprite>();
  sprite->name = std::move(name);
  return sprite;
}

float Sprite::aspect() const {
  // Shapes and textures without rows count as square, which also avoids dividing by 0.
  if (!texture || texture->height() == 0) return 1.0f;
  return static_cast<float>(texture->width()) / texture->height();
}

}  // namespace engine
