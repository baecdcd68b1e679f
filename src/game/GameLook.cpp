#include <algorithm>
#include <cmath>
#include <string>

#include "game/GameScene.h"

using engine::Color;
using engine::Material;
using engine::Texture2D;

namespace {

constexpr int FACE = 64;

// Loops over the disc's bounding box, widened a little to make up for truncation and clipped to
// FACE, then keeps the pixels within r of the centre. The texture must be at least FACE on each
// side.
void Disc(Texture2D& t, float cx, float cy, float r, Color c) {
  for (int y = std::max(0, int(cy - r) - 1); y < std::min(FACE, int(cy + r) + 2); ++y)
    for (int x = std::max(0, int(cx - r) - 1); x < std::min(FACE, int(cx + r) + 2); ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) t.SetPixel(x, y, c);
}

// The x1 and y1 edges are exclusive: x0 = 8 and x1 = 56 fill 48 columns.
void Bar(Texture2D& t, int x0, int y0, int x1, int y1, Color c) {
  for (int y = std::max(0, y0); y < std::min(FACE, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(FACE, x1); ++x) t.SetPixel(x, y, c);
}

// A round face: skin, hair, eyes and a smile; the hit face squints with an open mouth.
std::shared_ptr<Texture2D> Face(Color skin, Color hair, int hairStyle, bool hit) {
  auto t = std::make_shared<Texture2D>(FACE, FACE, Color::clear());
  Disc(*t, 32, 34, 27, skin);
  if (hairStyle == 0) Bar(*t, 8, 4, 56, 16, hair);
  if (hairStyle == 1) {
    Disc(*t, 32, 14, 20, hair);
    Bar(*t, 6, 14, 58, 20, hair);
  }
  if (hairStyle == 2)
    for (int k = 0; k < 5; ++k) Disc(*t, 12.0f + 10 * k, 10, 7, hair);
  if (hairStyle == 3) {
    Bar(*t, 6, 6, 58, 16, hair);
    Bar(*t, 4, 12, 12, 46, hair);
    Bar(*t, 52, 12, 60, 46, hair);
  }
  Color ink = Color::FromRgba32(30, 30, 40);
  if (hit) {
    Bar(*t, 17, 30, 27, 33, ink);
    Bar(*t, 37, 30, 47, 33, ink);
    Disc(*t, 32, 47, 6, Color::FromRgba32(120, 20, 30));
  } else {
    Disc(*t, 22, 31, 4, ink);
    Disc(*t, 42, 31, 4, ink);
    for (int x = 22; x <= 42; ++x) {
      float u = (x - 32) / 10.0f;
      int y = int(46 + 4 * (1 - u * u));
      Bar(*t, x, y, x + 1, y + 2, ink);
    }
  }
  return t;
}

std::shared_ptr<Material> Look(const char* name, Color colour) {
  // Plain colours: the software renderer fills them as rectangles, where a textured quad of the
  // whole sky would cost most of a frame.
  auto m = std::make_shared<Material>(name, colour);
  m->mainTextureScale = {1.5f, 1.0f};
  return m;
}

}  // namespace

const std::vector<StatusImage>& GameScene::Avatars() {
  static const std::vector<StatusImage> avatars = [] {
    struct Kind {
      Color skin, hair;
      int style;
    };
    const Kind kinds[4] = {{Color::FromRgba32(245, 205, 170), Color::FromRgba32(120, 70, 30), 0},
                           {Color::FromRgba32(140, 90, 60), Color::FromRgba32(20, 20, 20), 2},
                           {Color::FromRgba32(250, 220, 190), Color::FromRgba32(230, 190, 80), 3},
                           {Color::FromRgba32(200, 150, 110), Color::FromRgba32(90, 90, 95), 1}};
    // Each face is the drawn picture "avatar-N" (and "avatar-N-hit") where the front end draws
    // pictures; these small pixel faces stand in for it elsewhere.
    std::vector<StatusImage> list;
    for (std::size_t i = 0; i < 4; ++i) {
      const Kind& k = kinds[i];
      StatusImage face{Face(k.skin, k.hair, k.style, false), Face(k.skin, k.hair, k.style, true)};
      face.normal->name = "art:avatar-" + std::to_string(i);
      face.hit->name = "art:avatar-" + std::to_string(i) + "-hit";
      list.push_back(face);
    }
    return list;
  }();
  return avatars;
}

const std::vector<std::shared_ptr<Material>>& GameScene::Grounds() {
  static const std::vector<std::shared_ptr<Material>> list{
      Look("ground-grass", Color::FromRgba32(70, 150, 60)),
      Look("ground-clay", Color::FromRgba32(190, 95, 55)),
      Look("ground-parquet", Color::FromRgba32(200, 160, 100))};
  return list;
}

const std::vector<std::shared_ptr<Material>>& GameScene::Skys() {
  static const std::vector<std::shared_ptr<Material>> list{
      Look("sky-day", Color::FromRgba32(120, 190, 240)), Look("sky-sunset", Color::FromRgba32(240, 140, 90)),
      Look("sky-night", Color::FromRgba32(20, 30, 70))};
  return list;
}

const std::vector<std::shared_ptr<Material>>& GameScene::Stadiums() {
  static const std::vector<std::shared_ptr<Material>> list{
      Look("stadium-day", Color::FromRgba32(90, 100, 120)),
      Look("stadium-sunset", Color::FromRgba32(110, 70, 80)),
      Look("stadium-night", Color::FromRgba32(35, 40, 60))};
  return list;
}

std::shared_ptr<Texture2D> GameScene::Picture(const Material& look) {
  // The menu shows each choice as the drawn picture "theme-<look>" (a small scene of that sky or
  // ground) where the front end draws pictures; this swatch with lighter bands stands in for it
  // elsewhere.
  auto t = std::make_shared<Texture2D>(64, 40, look.color);
  Color light = Color::Lerp(look.color, Color::white(), 0.2f);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x / 8) % 2 == 0) t->SetPixel(x, y, light);
  t->name = "art:theme-" + look.name;
  return t;
}

int GameScene::ClampIndex(int index, std::size_t count) {
  // An empty list is handled apart, because std::clamp needs an upper bound not below the lower
  // and here it would be -1. The 0 returned is then no valid index. With 3 entries, 7 becomes 2
  // and -2 becomes 0.
  if (count == 0) return 0;
  return std::clamp(index, 0, static_cast<int>(count) - 1);
}
