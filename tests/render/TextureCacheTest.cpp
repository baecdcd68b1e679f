#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/ui/Texture2D.h"
#include "render/SpriteRegistry.h"

namespace render {
namespace {

std::uint32_t Rgb(engine::Color c) {
  auto channel = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
  return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// A software renderer on a hidden offscreen window.
class TextureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // No GL framebuffer: the offscreen driver would load EGL for it and unload it at quit.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("test", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    cache.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // The texture copied unblended to the window's top left, read back as (r, g, b) per pixel.
  std::vector<engine::Color> Shown(SDL_Texture* texture, int w, int h) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_Rect to{0, 0, w, h};
    SDL_RenderCopy(renderer, texture, nullptr, &to);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h);
    SDL_RenderReadPixels(renderer, &to, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4);
    std::vector<engine::Color> out;
    for (std::uint32_t p : argb)
      out.push_back(engine::Color::FromRgba32((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return out;
  }
  // Colours that differ in every channel across the picture.
  static std::vector<engine::Color> Colours(int w, int h, int seed) {
    std::vector<engine::Color> colours;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        colours.push_back(engine::Color::FromRgba32(static_cast<std::uint8_t>(x * 30 + seed * 40),
                                                    static_cast<std::uint8_t>(y * 20 + seed),
                                                    static_cast<std::uint8_t>(200 - seed * 50 - x)));
    return colours;
  }
  static void ExpectSame(const std::vector<engine::Color>& shown, const std::vector<engine::Color>& colours) {
    ASSERT_EQ(shown.size(), colours.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(Rgb(shown[i]), Rgb(colours[i])) << "pixel " << i;
      if (Rgb(shown[i]) != Rgb(colours[i])) return;
    }
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // Textures the cache said it destroys or changes, in order.
  std::vector<SDL_Texture*> letGo;
  std::unique_ptr<TextureCache> cache;
};

// A picture shows its own colours, channel for channel; redrawn at its size (a moving figure)
// it keeps its renderer texture, whose pixels change in place and whose copies elsewhere are let
// go; at another size it gets a new texture.
TEST_F(TextureCacheTest, APictureRedrawnAtItsSizeChangesItsTextureInPlace) {
  cache = std::make_unique<TextureCache>(renderer);
  cache->OnDestroy([this](SDL_Texture* t) { letGo.push_back(t); });
  auto picture = std::make_shared<engine::Texture2D>(6, 4);
  picture->SetPixels(Colours(6, 4, 0));
  SDL_Texture* first = cache->Get(picture);
  ASSERT_NE(first, nullptr);
  ExpectSame(Shown(first, 6, 4), Colours(6, 4, 0));
  EXPECT_EQ(cache->Get(picture), first);
  EXPECT_TRUE(letGo.empty());

  picture->SetPixels(Colours(6, 4, 1));
  EXPECT_EQ(cache->Get(picture), first);
  EXPECT_EQ(letGo, std::vector<SDL_Texture*>{first});
  ExpectSame(Shown(first, 6, 4), Colours(6, 4, 1));

  *picture = engine::Texture2D(8, 5);
  picture->SetPixels(Colours(8, 5, 2));
  SDL_Texture* second = cache->Get(picture);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(letGo.size(), 2u);
  ExpectSame(Shown(second, 8, 5), Colours(8, 5, 2));
}

// A count of colours that does not match the picture changes nothing.
TEST(TextureSetPixelsTest, OnlyAWholePictureOfColoursIsTaken) {
  engine::Texture2D picture(2, 2, engine::Color::white());
  const std::uint64_t version = picture.version();
  picture.SetPixels({engine::Color::black()});
  EXPECT_EQ(picture.version(), version);
  EXPECT_EQ(Rgb(picture.GetPixel(0, 0)), Rgb(engine::Color::white()));
  picture.SetPixels(std::vector<engine::Color>(4, engine::Color::black()));
  EXPECT_GT(picture.version(), version);
  EXPECT_EQ(Rgb(picture.GetPixel(1, 1)), Rgb(engine::Color::black()));
}

}  // namespace
}  // namespace render
