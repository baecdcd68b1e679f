#pragma once
// The contrast of every text on screen, measured on drawn frames: the frame as it is, and the same
// moment drawn again with every text hidden. Inside each text's box the pixels that changed are
// its glyphs; the cores of the glyphs (the pixels that changed most) are set against the same
// pixels without the text. Header-only; needs the front end (orvel_render).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/Texture2D.h"
#include "render/Letterbox.h"
#include "render/UiPainter.h"
#include "support/Contrast.h"

namespace orveltest {

// WCAG's large text (18 pt, or 14 pt bold, beside a 12 pt body) in the app's sizes: half as
// large again as the 36-unit body text, or bold and a sixth larger.
constexpr int LARGE_TEXT = 54;
constexpr int LARGE_BOLD_TEXT = 42;
constexpr double LEAST_LARGE_TEXT_CONTRAST = 3.0;

struct TextReading {
  std::string name;
  std::string words;
  double contrast = 0;
  double least = 0;
  int glyphPixels = 0;
};

inline double LeastContrastFor(const engine::Text& text) {
  const bool bold =
      text.fontStyle == engine::FontStyle::Bold || text.fontStyle == engine::FontStyle::BoldAndItalic;
  const bool large = text.fontSize >= LARGE_TEXT || (bold && text.fontSize >= LARGE_BOLD_TEXT);
  return large ? LEAST_LARGE_TEXT_CONTRAST : LEAST_TEXT_CONTRAST;
}

// The texts a reader sees now, in draw order: shown, with words, and not under a dimming cover
// (what a dialog or an enlarged picture puts over the screen it stands on).
inline std::vector<engine::Text*> ReadableTexts(const render::Letterbox& box) {
  const std::vector<engine::UiBehaviour*> drawn = render::UiPainter::VisibleInDrawOrder(box);
  std::size_t from = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto* image = dynamic_cast<const engine::Image*>(drawn[i]);
    if (!image || !image->IsShown() || image->color.a < 0.3f || image->color.a >= 0.9f) continue;
    const engine::Rect r = engine::RectTransform::Of(image->gameObject())->WorldRect();
    if (r.x <= 0.5f && r.y <= 0.5f && r.xMax() >= 1919.5f && r.yMax() >= 1079.5f) from = i + 1;
  }
  std::vector<engine::Text*> texts;
  for (std::size_t i = from; i < drawn.size(); ++i) {
    auto* text = dynamic_cast<engine::Text*>(drawn[i]);
    if (text && text->enabled() && text->IsShown() && text->color.a > 0.05f &&
        text->PlainText().find_first_not_of(" \n") != std::string::npos)
      texts.push_back(text);
  }
  return texts;
}

// Each text's contrast from the two frames (`with` its texts, `without` them), drawn in a window
// of `box`'s size.
inline std::vector<TextReading> ReadTexts(const std::vector<engine::Text*>& texts,
                                          const engine::Texture2D& with, const engine::Texture2D& without,
                                          const render::Letterbox& box) {
  std::vector<TextReading> readings;
  for (const engine::Text* text : texts) {
    TextReading reading{text->gameObject()->name, text->PlainText(), 21.0, LeastContrastFor(*text), 0};
    const engine::Rect r = box.ToWindow(engine::RectTransform::Of(text->gameObject())->WorldRect());
    const int x0 = std::max(0, static_cast<int>(std::floor(r.x))),
              y0 = std::max(0, static_cast<int>(std::floor(r.y)));
    const int x1 = std::min(with.width(), static_cast<int>(std::ceil(r.xMax())));
    const int y1 = std::min(with.height(), static_cast<int>(std::ceil(r.yMax())));
    if (x1 <= x0 || y1 <= y0) continue;  // outside the window
    struct Pixel {
      float change;
      engine::Color ink, ground;
    };
    std::vector<Pixel> changed;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const engine::Color a = with.GetPixel(x, y), b = without.GetPixel(x, y);
        const float change = std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
        if (change > 0.02f) changed.push_back({change, a, b});
      }
    reading.glyphPixels = static_cast<int>(changed.size());
    if (changed.empty()) {
      reading.contrast = 1.0;  // drawn in the colour under it
    } else {
      std::sort(changed.begin(), changed.end(),
                [](const Pixel& a, const Pixel& b) { return a.change > b.change; });
      // The glyphs' cores: the fifth of the changed pixels that changed most (at least a few);
      // the worst of them counts.
      const std::size_t cores = std::min(changed.size(), std::max<std::size_t>(4, changed.size() / 5));
      for (std::size_t i = 0; i < cores; ++i)
        reading.contrast = std::min(reading.contrast, Contrast(changed[i].ink, changed[i].ground));
    }
    readings.push_back(reading);
  }
  return readings;
}

// Hides the texts for one frame drawn by `draw` (which returns that frame's picture), then shows
// them again.
template <class Draw>
std::shared_ptr<engine::Texture2D> WithoutTexts(const std::vector<engine::Text*>& texts, Draw draw) {
  std::vector<engine::Text*> hidden;
  for (engine::Text* text : texts)
    if (text->enabled()) {
      text->enabled(false);
      hidden.push_back(text);
    }
  std::shared_ptr<engine::Texture2D> picture = draw();
  for (engine::Text* text : hidden) text->enabled(true);
  return picture;
}

inline void ExpectReadable(const std::vector<TextReading>& readings, const std::string& screen) {
  for (const TextReading& r : readings)
    EXPECT_GE(r.contrast, r.least) << screen << ": " << r.name << " \"" << r.words << "\" reads at "
                                   << r.contrast << " : 1 (" << r.glyphPixels << " glyph pixels)";
}

}  // namespace orveltest
