#include "render/ArtCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "render/Screenshot.h"

namespace render {
namespace {

namespace fs = std::filesystem;

// The share of a picture's pixels that are not (nearly) see-through.
double Covered(const engine::Texture2D& t) {
  int solid = 0;
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) solid += t.GetPixel(x, y).a > 0.1f ? 1 : 0;
  return static_cast<double>(solid) / (t.width() * t.height());
}

// Every drawing of the art folder is an SVG that librsvg draws into something visible at the
// sizes the game uses; all of them side by side go to a contact sheet for a look.
TEST(ArtTest, EveryDrawingRastersAndTheSheetShowsThemAll) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ArtCache::Folder()))
    if (entry.path().extension() == ".svg") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 15u);
  constexpr int CELL = 160;
  const int columns = 6, rows = static_cast<int>((files.size() + columns - 1) / columns);
  std::vector<unsigned char> sheet(static_cast<std::size_t>(columns * CELL) * rows * CELL * 4, 200);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (int size : {24, 96}) {
      auto small = ArtCache::Rasterise(files[i].string(), size, size);
      ASSERT_NE(small, nullptr) << files[i];
      EXPECT_GT(Covered(*small), 0.04) << files[i] << " at " << size;
    }
    auto picture = ArtCache::Rasterise(files[i].string(), CELL, CELL);
    ASSERT_NE(picture, nullptr);
    int ox = static_cast<int>(i % columns) * CELL, oy = static_cast<int>(i / columns) * CELL;
    for (int y = 0; y < CELL; ++y)
      for (int x = 0; x < CELL; ++x) {
        engine::Color c = picture->GetPixel(x, y);
        unsigned char* p = &sheet[(static_cast<std::size_t>(oy + y) * columns * CELL + ox + x) * 4];
        for (int k = 0; k < 3; ++k) {
          float channel = k == 0 ? c.r : k == 1 ? c.g : c.b;
          p[k] = static_cast<unsigned char>((channel * c.a + (200.0f / 255) * (1 - c.a)) * 255 + 0.5f);
        }
        p[3] = 255;
      }
  }
  fs::path out = fs::path(ORVEL_BINARY_DIR) / "test-output" / "art";
  fs::create_directories(out);
  EXPECT_TRUE(WritePng((out / "sheet.png").string(), columns * CELL, rows * CELL, sheet));
}

// Each avatar has a normal and a hit face, and the two read differently.
TEST(ArtTest, EveryAvatarHasANormalAndADifferentHitFace) {
  for (int i = 0; i < 4; ++i) {
    std::string base = ArtCache::Folder() + "/avatar-" + std::to_string(i);
    auto normal = ArtCache::Rasterise(base + ".svg", 64, 64);
    auto hit = ArtCache::Rasterise(base + "-hit.svg", 64, 64);
    ASSERT_NE(normal, nullptr) << i;
    ASSERT_NE(hit, nullptr) << i;
    int differing = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        engine::Color a = normal->GetPixel(x, y), b = hit->GetPixel(x, y);
        differing += std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) > 0.3f ? 1 : 0;
      }
    EXPECT_GT(differing, 64 * 64 / 50) << "avatar " << i;
  }
  EXPECT_EQ(ArtCache::Rasterise(ArtCache::Folder() + "/no-such-drawing.svg", 64, 64), nullptr);
}

}  // namespace
}  // namespace render
