#pragma once
// Pictures of the engine's current frame as the desktop front end draws it (off screen, software
// renderer), written to test-output/<folder>/<name>.png under the build folder and checked at a
// few places: each sample names an element, a point inside it as fractions of its width and
// height, and the colour expected there; and every text shown in it is measured for contrast. Header-only;
// needs the front end (orvel_render) and ORVEL_BINARY_DIR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Texture2D.h"
#include "render/DesktopFrontEnd.h"
#include "render/Letterbox.h"
#include "support/TextContrast.h"

namespace orveltest {

struct PixelSample {
  const char* element;
  float fx, fy;
  engine::Color expected;
};

inline bool ColourNear(engine::Color a, engine::Color b, float tolerance) {
  return std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance &&
         std::fabs(a.b - b.b) <= tolerance;
}

// How a picture is taken: the window's size, and what to do before each drawn frame (a figure
// held at a pose, say).
struct ShotOptions {
  int width = 1280;
  int height = 720;
  std::function<void()> beforeFrame;
  // Every text shown is measured on the frame for its contrast (see TextContrast.h).
  bool readTexts = true;
};

// Draws a few frames of the manual clock in an offscreen window and writes the last one to
// test-output/<folder>/<name>.png; returns the picture read back, or nullptr (with a failure)
// when the window, the capture or the file fails.
inline std::shared_ptr<engine::Texture2D> CaptureScreen(engine::TestEngine& engine, const std::string& folder,
                                                        const std::string& name,
                                                        const ShotOptions& shot = {}) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  render::DesktopFrontEnd frontEnd(engine.engine());
  render::FrontEndOptions options;
  options.width = shot.width;
  options.height = shot.height;
  options.hidden = true;
  options.softwareRenderer = true;
  options.vsync = false;
  options.audio = false;
  if (!frontEnd.Open(options)) {
    ADD_FAILURE() << "no offscreen window for " << name;
    return nullptr;
  }
  const std::filesystem::path dir = std::filesystem::path(ORVEL_BINARY_DIR) / "test-output" / folder;
  std::filesystem::create_directories(dir);
  const std::string path = (dir / (name + ".png")).string();
  std::filesystem::remove(path);
  auto frame = [&] {
    if (shot.beforeFrame) shot.beforeFrame();
    engine.clock().Advance(1.0 / 60);
    frontEnd.Step();
  };
  for (int i = 0; i < 3; ++i) frame();
  if (!frontEnd.CaptureNextFrame(path)) {
    ADD_FAILURE() << path;
    return nullptr;
  }
  frame();
  if (!frontEnd.lastCaptureSucceeded()) {
    ADD_FAILURE() << path;
    return nullptr;
  }
  auto picture = engine::Texture2D::FromFile(path);
  EXPECT_NE(picture, nullptr) << path;
  if (picture) {
    EXPECT_EQ(shot.width, picture->width()) << path;
    EXPECT_EQ(shot.height, picture->height()) << path;
  }
  if (picture && shot.readTexts) {
    // The same moment again without the texts: the clock stands still.
    const render::Letterbox box = render::Letterbox::For(shot.width, shot.height);
    const std::vector<engine::Text*> texts = ReadableTexts(box);
    const std::string bare = (dir / (name + "-without-text.png")).string();
    auto without = WithoutTexts(texts, [&]() -> std::shared_ptr<engine::Texture2D> {
      if (shot.beforeFrame) shot.beforeFrame();
      if (!frontEnd.CaptureNextFrame(bare)) return nullptr;
      frontEnd.Step();
      return frontEnd.lastCaptureSucceeded() ? engine::Texture2D::FromFile(bare) : nullptr;
    });
    EXPECT_NE(without, nullptr) << bare;
    if (without) ExpectReadable(ReadTexts(texts, *picture, *without, box), name);
    std::filesystem::remove(bare);
  }
  return picture;
}

// Draws a few frames of the manual clock, captures one and checks the samples in it.
inline void ShootScreen(engine::TestEngine& engine, const std::string& folder, const std::string& name,
                        const std::vector<PixelSample>& samples, float tolerance = 10.0f / 255) {
  const ShotOptions options;
  auto shot = CaptureScreen(engine, folder, name, options);
  ASSERT_NE(shot, nullptr) << name;
  const render::Letterbox box = render::Letterbox::For(options.width, options.height);
  for (const PixelSample& s : samples) {
    engine::GameObject* object = engine::GameObject::Find(s.element);
    ASSERT_NE(object, nullptr) << s.element;
    const engine::Rect r = engine::RectTransform::Of(object)->WorldRect();
    const engine::Vector2 p = box.ToWindow(engine::Vector2{r.x + r.width * s.fx, r.y + r.height * s.fy});
    const engine::Color got = shot->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    EXPECT_TRUE(ColourNear(got, s.expected, tolerance))
        << name << ": " << s.element << " at " << s.fx << "," << s.fy << " got " << got.r * 255 << ","
        << got.g * 255 << "," << got.b * 255;
  }
}
inline void ShootScreen(engine::TestEngine& engine, const std::string& folder, const std::string& name,
                        std::initializer_list<PixelSample> samples, float tolerance = 10.0f / 255) {
  ShootScreen(engine, folder, name, std::vector<PixelSample>(samples), tolerance);
}

}  // namespace orveltest
