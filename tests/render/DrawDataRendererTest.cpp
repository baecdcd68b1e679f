#include "render/DrawDataRenderer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace render {
namespace {

constexpr int W = 640;
constexpr int H = 360;
constexpr std::uint32_t CLEAR = 0x204050;

// A software renderer on a hidden offscreen window, with ImGui's font atlas as a texture.
class DrawDataRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("test", 0, 0, W, H, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {static_cast<float>(W), static_cast<float>(H)};
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    SDL_UpdateTexture(atlas, nullptr, pixels, w * 4);
    SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
    io.Fonts->SetTexID(atlas);
  }
  void TearDown() override {
    for (SDL_Texture* t : pictures) SDL_DestroyTexture(t);
    if (atlas) SDL_DestroyTexture(atlas);
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // A picture with soft edges and colours that change across it.
  static std::vector<std::uint32_t> PicturePixels(int w, int h, int seed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t r = (x * 255 / w + seed * 70) & 0xFF, g = (y * 255 / h) & 0xFF, b = (seed * 97) & 0xFF;
        std::uint32_t a = x < 4 || y < 4 ? 60 : (x + y) % 7 == 0 ? 0 : 255;
        pixels[static_cast<std::size_t>(y) * w + x] = r | (g << 8) | (b << 16) | (a << 24);
      }
    return pixels;
  }
  SDL_Texture* Picture(int w, int h, int seed) {
    std::vector<std::uint32_t> pixels = PicturePixels(w, h, seed);
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    pictures.push_back(t);
    return t;
  }

  // One frame drawn by `paint` into ImGui's background list, rendered and read back.
  std::vector<std::uint32_t> Frame(DrawDataRenderer& drawer, const std::function<void(ImDrawList*)>& paint) {
    ImGui::NewFrame();
    paint(ImGui::GetBackgroundDrawList());
    ImGui::Render();
    // What the last frame left: the renderer clears it.
    SDL_SetRenderDrawColor(renderer, 250, 0, 250, 255);
    SDL_RenderClear(renderer);
    drawer.Render(ImGui::GetDrawData(), CLEAR);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(W) * H);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), W * 4);
    return out;
  }

  static int Largest(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                             static_cast<int>((b[i] >> shift) & 0xFF)));
    return largest;
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* atlas = nullptr;
  std::vector<SDL_Texture*> pictures;
};

// Stripes of changing colours: nothing plain under a box laid across them.
void Stripes(ImDrawList* list) {
  for (int x = 0; x < W; x += 20)
    list->AddRectFilled({static_cast<float>(x), 0}, {static_cast<float>(x + 10), static_cast<float>(H)},
                        IM_COL32(x % 255, 200 - x % 150, 90, 255));
}

// Each way of drawing gives the picture SDL gives when it draws every box directly, to within
// the rounding of its blends: scaled and tinted pictures (through their prepared copies, made
// in the first frame and kept), see-through boxes over one colour (filled opaque) and over
// anything (tiles).
TEST_F(DrawDataRendererTest, TheShortcutsDrawThePictureOfTheDirectWay) {
  SDL_Texture* picture = Picture(100, 80, 1);
  struct Case {
    std::string name;
    std::function<void(ImDrawList*)> paint;
    // The largest difference allowed in any channel of any pixel.
    int tolerance;
    bool prepares;
  };
  const std::vector<Case> cases{
      {"a picture scaled up and tinted",
       [&](ImDrawList* l) {
         Stripes(l);
         l->AddImage(picture, {33, 21}, {263, 191}, {0, 0}, {1, 1}, IM_COL32(200, 180, 255, 200));
       },
       3, true},
      {"a picture scaled down, not tinted",
       [&](ImDrawList* l) {
         Stripes(l);
         l->AddImage(picture, {300, 40}, {390, 112});
       },
       3, true},
      {"a part of a picture at its own size, tinted",
       [&](ImDrawList* l) {
         Stripes(l);
         l->AddImage(picture, {10, 200}, {90, 264}, {0.1f, 0.1f}, {0.9f, 0.9f}, IM_COL32(255, 255, 255, 128));
       },
       3, true},
      {"a see-through box over one colour",
       [&](ImDrawList* l) {
         l->AddRectFilled({20, 20}, {400, 300}, IM_COL32(240, 240, 240, 255));
         l->AddRectFilled({60, 60}, {300, 200}, IM_COL32(10, 120, 200, 90));
       },
       0, false},
      {"a see-through box on the cleared window",
       [&](ImDrawList* l) {
         l->AddRectFilled({0, 0}, {W, H}, IM_COL32(5, 20, 26, 140));
       },
       0, false},
      {"see-through boxes over see-through boxes over one colour",
       [&](ImDrawList* l) {
         l->AddRectFilled({20, 20}, {600, 340}, IM_COL32(200, 100, 50, 255));
         l->AddRectFilled({40, 40}, {500, 300}, IM_COL32(255, 255, 255, 30));
         l->AddRectFilled({80, 80}, {300, 200}, IM_COL32(0, 0, 0, 100));
       },
       0, false},
      {"a see-through box larger than a tile over stripes",
       [&](ImDrawList* l) {
         Stripes(l);
         l->AddRectFilled({7, 9}, {633, 350}, IM_COL32(5, 20, 26, 140));
       },
       3, false},
      {"an opaque ground over the whole window, which needs no clear",
       [&](ImDrawList* l) {
         l->AddRectFilled({-2, -2}, {W + 2, H + 2}, IM_COL32(22, 64, 72, 255));
         l->AddRectFilled({40, 40}, {200, 200}, IM_COL32(244, 247, 246, 255));
       },
       0, false},
      {"an opaque ground a pixel short of the window's edge",
       [&](ImDrawList* l) {
         l->AddRectFilled({0, 0}, {W, H - 1}, IM_COL32(22, 64, 72, 255));
       },
       0, false},
      {"an opaque ground cut by a clip rectangle",
       [&](ImDrawList* l) {
         l->PushClipRect({0, 0}, {W - 1, H}, false);
         l->AddRectFilled({0, 0}, {W, H}, IM_COL32(22, 64, 72, 255));
         l->PopClipRect();
       },
       0, false},
      {"a see-through ground over the whole window",
       [&](ImDrawList* l) {
         l->AddRectFilled({0, 0}, {W, H}, IM_COL32(22, 64, 72, 254));
       },
       0, false},
      {"a see-through box half over a picture, cut by a clip rectangle",
       [&](ImDrawList* l) {
         l->AddRectFilled({0, 0}, {W, H}, IM_COL32(90, 90, 90, 255));
         l->AddImage(picture, {100, 100}, {200, 180});
         l->PushClipRect({50, 50}, {260, 220});
         l->AddRectFilled({150, 0}, {400, 300}, IM_COL32(255, 200, 0, 77));
         l->PopClipRect();
       },
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawDataRenderer direct(renderer, {true, false});
    DrawDataRenderer fast(renderer, {true, true});
    std::vector<std::uint32_t> expected = Frame(direct, c.paint);
    for (int frame = 0; frame < 3; ++frame) {
      std::vector<std::uint32_t> got = Frame(fast, c.paint);
      EXPECT_LE(Largest(expected, got), c.tolerance) << "frame " << frame;
    }
    EXPECT_EQ(fast.preparedCount() > 0, c.prepares);
  }
}

// A texture forgotten (as one is just before it is destroyed, when a new one may take its
// address) is drawn as it is now, never from a copy of what it was.
TEST_F(DrawDataRendererTest, AForgottenTextureIsNeverDrawnFromItsOldCopy) {
  DrawDataRenderer direct(renderer, {true, false});
  DrawDataRenderer fast(renderer, {true, true});
  SDL_Texture* picture = Picture(64, 64, 1);
  auto paint = [&picture](ImDrawList* l) { l->AddImage(picture, {10, 10}, {210, 190}); };
  for (int frame = 0; frame < 3; ++frame) Frame(fast, paint);
  ASSERT_EQ(fast.preparedCount(), 1u);

  // New pixels in the same texture stand for a new texture at the old one's address.
  fast.Forget(picture);
  SDL_UpdateTexture(picture, nullptr, PicturePixels(64, 64, 2).data(), 64 * 4);
  std::vector<std::uint32_t> expected = Frame(direct, paint);
  for (int frame = 0; frame < 3; ++frame) EXPECT_LE(Largest(expected, Frame(fast, paint)), 3) << frame;
}

// Copies are kept only while their picture is drawn: a frame without it drops them.
TEST_F(DrawDataRendererTest, CopiesGoWhenTheirPictureIsNoLongerDrawn) {
  DrawDataRenderer fast(renderer, {true, true});
  SDL_Texture* picture = Picture(64, 64, 1);
  for (int frame = 0; frame < 3; ++frame)
    Frame(fast, [&](ImDrawList* l) { l->AddImage(picture, {10, 10}, {210, 190}); });
  EXPECT_EQ(fast.preparedCount(), 1u);
  Frame(fast, [](ImDrawList* l) { l->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE); });
  Frame(fast, [](ImDrawList* l) { l->AddRectFilled({0, 0}, {10, 10}, IM_COL32_WHITE); });
  EXPECT_EQ(fast.preparedCount(), 0u);
}

// A dialog over a dimmed screen: stripes, a scaled picture and a moving mark, a see-through
// cover over the whole window, and a card with a picture over that.
struct Dialog {
  SDL_Texture* under = nullptr;
  SDL_Texture* card = nullptr;
  float markX = 40;       // the mark under the cover
  float cardMarkX = 200;  // a mark on the card
  void operator()(ImDrawList* l) const {
    Stripes(l);
    l->AddImage(under, {30, 40}, {330, 260});
    l->AddRectFilled({markX, 280}, {markX + 30, 310}, IM_COL32(250, 250, 250, 255));
    l->AddRectFilled({0, 0}, {W, H}, IM_COL32(5, 20, 26, 140));
    l->AddRectFilled({120, 60}, {520, 300}, IM_COL32(244, 246, 245, 255));
    l->AddImage(card, {140, 80}, {240, 160});
    l->AddRectFilled({cardMarkX, 200}, {cardMarkX + 40, 240}, IM_COL32(240, 140, 40, 255));
  }
};

// What lies under a dialog's cover is drawn once into a kept layer after it has stood still for
// a frame, then copied: the pixels are those of drawing everything each frame. A change above
// the cover keeps the layer; one under it is drawn at once.
TEST_F(DrawDataRendererTest, WhatLiesUnderACoverIsCopiedFromAKeptLayerWhileItStandsStill) {
  Dialog dialog{Picture(100, 80, 1), Picture(50, 40, 2)};
  DrawDataRenderer direct(renderer, {true, false});
  DrawDataRenderer fast(renderer, {true, true});
  struct Step {
    std::string name;
    std::function<void(Dialog&)> change;
    bool copied;
  };
  const std::vector<Step> steps{
      {"first frame", [](Dialog&) {}, false},
      {"the same again: the layer is made", [](Dialog&) {}, true},
      {"the same again: the layer is copied", [](Dialog&) {}, true},
      {"the card's mark moves", [](Dialog& d) { d.cardMarkX = 260; }, true},
      {"the mark under the cover moves", [](Dialog& d) { d.markX = 90; }, false},
      {"it stands still again", [](Dialog&) {}, true},
      {"and again", [](Dialog&) {}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(dialog);
    std::vector<std::uint32_t> expected = Frame(direct, dialog);
    std::vector<std::uint32_t> drawn = Frame(fast, dialog);
    EXPECT_EQ(fast.lastFrameCopiedLayer(), step.copied);
    EXPECT_LE(Largest(expected, drawn), 3);
  }
  EXPECT_FALSE(direct.lastFrameCopiedLayer());
  // Without the cover there is no layer.
  Frame(fast, [](ImDrawList* l) { Stripes(l); });
  Frame(fast, [](ImDrawList* l) { Stripes(l); });
  EXPECT_FALSE(fast.lastFrameCopiedLayer());
}

// The kept layer draws exactly what drawing the same commands directly draws, and a texture
// under the cover that is forgotten (destroyed, its address free for another) is drawn anew.
TEST_F(DrawDataRendererTest, TheKeptLayerIsExactAndForgetsTexturesThatGo) {
  Dialog dialog{Picture(100, 80, 1), Picture(50, 40, 2)};
  DrawDataRenderer fast(renderer, {true, true});
  std::vector<std::uint32_t> first = Frame(fast, dialog);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(Largest(first, Frame(fast, dialog)), 0) << frame;
    EXPECT_TRUE(fast.lastFrameCopiedLayer());
  }
  fast.Forget(dialog.under);
  SDL_UpdateTexture(dialog.under, nullptr, PicturePixels(100, 80, 3).data(), 100 * 4);
  DrawDataRenderer direct(renderer, {true, false});
  std::vector<std::uint32_t> expected = Frame(direct, dialog);
  EXPECT_LE(Largest(expected, Frame(fast, dialog)), 3);
  EXPECT_FALSE(fast.lastFrameCopiedLayer());
  EXPECT_LE(Largest(expected, Frame(fast, dialog)), 3);
  EXPECT_TRUE(fast.lastFrameCopiedLayer());
}

}  // namespace
}  // namespace render
