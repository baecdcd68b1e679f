/*
 * Sprites are looked up by name in one process-wide table, shapes are drawn as vector commands
 * scaled to their box, and textures are copied to the renderer on demand. The texture cache keeps
 * a full-size copy per texture and, for pictures much larger than their box, filtered copies per
 * size; both kinds go through Upload, which compares the source and its version to decide between
 * reuse, rewriting in place and a new texture. Collect is meant to run once per frame, as its
 * calls are the clock by which idle filtered copies age.
 */
#include "render/SpriteRegistry.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/DrawHelpers.h"

namespace render {

namespace {

// Built on first use, so registration does not depend on the order of static initialisation. The
// transparent comparison lets a string_view be looked up without making a string.
std::map<std::string, std::shared_ptr<engine::Sprite>, std::less<>>& Sprites() {
  static std::map<std::string, std::shared_ptr<engine::Sprite>, std::less<>> sprites;
  return sprites;
}

constexpr std::array<std::string_view, 18> SHAPES = {
    "rounded",    "rect",        "circle", "ring",  "spinner", "check", "cross", "arrow-up", "arrow-down",
    "arrow-left", "arrow-right", "play",   "pause", "plus",    "minus", "star",  "speaker",  "speaker-off"};

// Maps fractions of the box to a point, each axis on its own: in a box from (10, 10) to (110, 60),
// the fractions 0.5 and 0.2 give (60, 20).
ImVec2 Lerp(ImVec2 a, ImVec2 b, float tx, float ty) {
  return {a.x + (b.x - a.x) * tx, a.y + (b.y - a.y) * ty};
}

}  // namespace

void SpriteRegistry::Register(std::string name, std::shared_ptr<engine::Sprite> sprite) {
  Sprites()[std::move(name)] = std::move(sprite);
}

std::shared_ptr<engine::Sprite> SpriteRegistry::Get(std::string_view name) {
  auto& all = Sprites();
  if (auto it = all.find(name); it != all.end()) return it->second;
  // A name that was never registered becomes a shape sprite and is remembered, so later calls
  // return the same object until Clear or a Register under that name.
  auto shape = engine::Sprite::Shape(std::string(name));
  all.emplace(std::string(name), shape);
  return shape;
}

std::shared_ptr<engine::Sprite> SpriteRegistry::LoadFile(const std::string& path) {
  return engine::Sprite::Create(engine::Texture2D::FromFile(path), path);
}

void SpriteRegistry::Clear() { Sprites().clear(); }

bool SpriteRegistry::IsKnownShape(std::string_view name) {
  // Art names count as known by their form alone; whether a file is behind them is not looked at
  // here.
  if (ArtCache::IsArtName(name)) return true;
  for (std::string_view s : SHAPES)
    if (s == name) return true;
  return false;
}

void DrawShape(ImDrawList* list, std::string_view name, ImVec2 min, ImVec2 max, unsigned int color,
               float rounding, double seconds) {
  // A drawn picture whose file is missing: the nearest shape stands in for it.
  if (ArtCache::IsArtName(name)) {
    static const std::map<std::string_view, std::string_view> STAND_INS = {
        {"art:icon-pause", "pause"},
        {"art:icon-speaker", "speaker"},
        {"art:icon-speaker-off", "speaker-off"},
        {"art:icon-back", "arrow-left"},
        {"art:icon-previous", "arrow-left"},
        {"art:icon-next", "arrow-right"},
        {"art:icon-kick", "arrow-up"},
        {"art:ball", "circle"},
        {"art:shadow", "circle"}};
    auto it = STAND_INS.find(name);
    // Art without an entry in the table draws nothing at all, not the rounded box that other
    // unknown names get.
    if (it == STAND_INS.end()) return;
    name = it->second;
  }
  ImVec2 c{(min.x + max.x) / 2, (min.y + max.y) / 2};
  float r = std::min(max.x - min.x, max.y - min.y) / 2;
  // Lines thicken with the shape but never fall below 1.5 pixels: a 40 pixel box has r = 20 and a
  // stroke of 3.6, while a 10 pixel box would get 0.9 and is raised to 1.5.
  float stroke = std::max(1.5f, r * 0.18f);
  if (name == "rect") {
    list->AddRectFilled(min, max, color);
  } else if (name == "circle") {
    list->AddCircleFilled(c, r, color, 48);
  } else if (name == "ring") {
    // A stroke is centred on its path, so the radius is pulled in by half of it to keep the outer
    // edge inside the box.
    list->AddCircle(c, r - stroke / 2, color, 48, stroke);
  } else if (name == "spinner") {
    // A three-quarter arc turning once a second.
    float start = static_cast<float>(std::fmod(seconds, 1.0) * 2.0 * engine::Mathf::PI);
    list->PathArcTo(c, r - stroke / 2, start, start + 1.5f * engine::Mathf::PI, 32);
    list->PathStroke(color, 0, stroke);
  } else if (name == "check") {
    list->AddPolyline(std::array<ImVec2, 3>{Lerp(min, max, 0.18f, 0.52f), Lerp(min, max, 0.42f, 0.76f),
                                            Lerp(min, max, 0.84f, 0.26f)}
                          .data(),
                      3, color, 0, stroke);
  } else if (name == "cross") {
    list->AddLine(Lerp(min, max, 0.22f, 0.22f), Lerp(min, max, 0.78f, 0.78f), color, stroke);
    list->AddLine(Lerp(min, max, 0.78f, 0.22f), Lerp(min, max, 0.22f, 0.78f), color, stroke);
  } else if (name == "arrow-up" || name == "arrow-down" || name == "arrow-left" || name == "arrow-right" ||
             name == "play") {
    // The corners of all the triangles below run clockwise on screen, the winding ImGui expects
    // for its smoothed edges.
    ImVec2 a, b, d;
    if (name == "arrow-up") {
      a = Lerp(min, max, 0.5f, 0.2f), b = Lerp(min, max, 0.85f, 0.75f), d = Lerp(min, max, 0.15f, 0.75f);
    } else if (name == "arrow-down") {
      a = Lerp(min, max, 0.5f, 0.8f), b = Lerp(min, max, 0.15f, 0.25f), d = Lerp(min, max, 0.85f, 0.25f);
    } else if (name == "arrow-left") {
      a = Lerp(min, max, 0.2f, 0.5f), b = Lerp(min, max, 0.75f, 0.15f), d = Lerp(min, max, 0.75f, 0.85f);
    } else {
      a = Lerp(min, max, 0.8f, 0.5f), b = Lerp(min, max, 0.25f, 0.85f), d = Lerp(min, max, 0.25f, 0.15f);
    }
    list->AddTriangleFilled(a, b, d, color);
  } else if (name == "pause") {
    list->AddRectFilled(Lerp(min, max, 0.25f, 0.2f), Lerp(min, max, 0.42f, 0.8f), color, 2);
    list->AddRectFilled(Lerp(min, max, 0.58f, 0.2f), Lerp(min, max, 0.75f, 0.8f), color, 2);
  } else if (name == "plus" || name == "minus") {
    list->AddLine(Lerp(min, max, 0.2f, 0.5f), Lerp(min, max, 0.8f, 0.5f), color, stroke);
    if (name == "plus") list->AddLine(Lerp(min, max, 0.5f, 0.2f), Lerp(min, max, 0.5f, 0.8f), color, stroke);
  } else if (name == "speaker" || name == "speaker-off") {
    // A loudspeaker facing right: sound waves when on, a cross where they would be when off.
    FillPolygon(list,
                {Lerp(min, max, 0.12f, 0.38f), Lerp(min, max, 0.28f, 0.38f), Lerp(min, max, 0.5f, 0.16f),
                 Lerp(min, max, 0.5f, 0.84f), Lerp(min, max, 0.28f, 0.62f), Lerp(min, max, 0.12f, 0.62f)},
                color);
    float thin = std::max(1.5f, r * 0.12f);
    if (name == "speaker") {
      // The waves are arcs around a point inside the horn, open about 46 degrees up and down. In a
      // 100 pixel square their radii are 20 and 36.
      ImVec2 o = Lerp(min, max, 0.46f, 0.5f);
      for (float k : {0.2f, 0.36f}) {
        list->PathArcTo(o, r * 2 * k, -0.8f, 0.8f, 16);
        list->PathStroke(color, 0, thin);
      }
    } else {
      list->AddLine(Lerp(min, max, 0.62f, 0.36f), Lerp(min, max, 0.88f, 0.64f), color, thin);
      list->AddLine(Lerp(min, max, 0.88f, 0.36f), Lerp(min, max, 0.62f, 0.64f), color, thin);
    }
  } else if (name == "star") {
    std::array<ImVec2, 10> points;
    for (int i = 0; i < 10; ++i) {
      // Starts at the top and steps 36 degrees; even points lie on the outer radius and odd ones
      // at 0.45 of it, which gives five tips.
      float a = -engine::Mathf::PI / 2 + static_cast<float>(i) * engine::Mathf::PI / 5;
      float rr = i % 2 == 0 ? r : r * 0.45f;
      points[static_cast<std::size_t>(i)] = {c.x + rr * std::cos(a), c.y + rr * std::sin(a)};
    }
    // A star is not convex: filled as one triangulated outline.
    FillPolygon(list, std::vector<ImVec2>(points.begin(), points.end()), color);
  } else {
    FillRoundedRect(list, min, max, color, rounding);
  }
}

TextureCache::TextureCache(SDL_Renderer* renderer) : renderer_(renderer), art_(renderer) {}

void TextureCache::Destroy(SDL_Texture* texture) {
  if (!texture) return;
  // The hook runs while the texture still exists, so that whoever recorded its pointer can drop it
  // first.
  if (onDestroy_) onDestroy_(texture);
  SDL_DestroyTexture(texture);
}

TextureCache::~TextureCache() {
  for (auto& [key, e] : entries_)
    if (e.texture) Destroy(e.texture);
  for (auto& [key, e] : sized_)
    if (e.texture) Destroy(e.texture);
}

// Brings one entry up to date and returns its texture. The source identifies the entry and
// supplies the version, while the pixels may be a resampled version of it, as the sized Get
// passes. If no texture can be created the entry stays without one and the next call tries again.
SDL_Texture* TextureCache::Upload(Entry& e, const std::shared_ptr<engine::Texture2D>& source,
                                  const engine::Texture2D& pixels) {
  e.lastUse = frame_;
  // The maps are keyed by address, which a new texture may inherit from a dead one; comparing the
  // locked weak pointer tells them apart.
  const bool same = e.texture && e.source.lock() == source;
  if (same && e.version == source->version()) return e.texture;
  // In the window's own order with alpha on top, which SDL's software renderer blends fastest.
  const std::vector<std::uint8_t>& rgba = pixels.pixels();
  // Bytes R, G, B, A are packed into one number with alpha on top: 10, 20, 30, 255 becomes
  // 0xFF0A141E. The buffer is a member so that its memory is reused between uploads.
  argb_.resize(rgba.size() / 4);
  for (std::size_t i = 0; i < argb_.size(); ++i)
    argb_[i] = (static_cast<std::uint32_t>(rgba[i * 4 + 3]) << 24) |
               (static_cast<std::uint32_t>(rgba[i * 4]) << 16) |
               (static_cast<std::uint32_t>(rgba[i * 4 + 1]) << 8) | rgba[i * 4 + 2];
  int w = 0, h = 0;
  if (same) SDL_QueryTexture(e.texture, nullptr, nullptr, &w, &h);
  if (same && w == pixels.width() && h == pixels.height()) {
    // A picture redrawn at the same size (one that moves): its pixels change in place, and what
    // was made from the old ones is let go.
    if (onDestroy_) onDestroy_(e.texture);
  } else {
    // A new texture at the address of a freed one is a different texture.
    if (e.texture) Destroy(e.texture);
    e.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                  pixels.width(), pixels.height());
    if (!e.texture) return nullptr;
    SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    // Blended between pixels when drawn larger or smaller, never blocks of repeated pixels.
    SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeLinear);
  }
  // The pitch is in bytes, four for each pixel of a row.
  SDL_UpdateTexture(e.texture, nullptr, argb_.data(), pixels.width() * 4);
  // Set for rewritten pixels as well as new textures, since the same draw commands then give a
  // different picture.
  changed_ = true;
  e.source = source;
  e.version = source->version();
  return e.texture;
}

SDL_Texture* TextureCache::Get(const std::shared_ptr<engine::Texture2D>& texture) {
  if (!texture || texture->width() <= 0 || texture->height() <= 0) return nullptr;
  return Upload(entries_[texture.get()], texture, *texture);
}

SDL_Texture* TextureCache::Get(const std::shared_ptr<engine::Texture2D>& texture, float widthPx,
                               float heightPx) {
  if (!texture || texture->width() <= 0 || texture->height() <= 0) return nullptr;
  auto stepUp = [](float px) {
    // Rounding up to a step lets a box that grows smoothly share copies: 33.2 becomes 34 and then
    // 48. Zero or less is raised to 1 and ends up as 16.
    const int whole = std::max(1, static_cast<int>(std::ceil(px)));
    return (whole + SIZE_STEP - 1) / SIZE_STEP * SIZE_STEP;
  };
  // The test below compares the stepped size with two thirds of the texture. For a 300 pixel wide
  // one, a 200 pixel box steps to 208 and passes on width (624 against 600), but a 180 pixel box
  // steps to 192 and fails (576), so a filtered copy is used. Both axes must pass.
  const int width = stepUp(widthPx), height = stepUp(heightPx);
  // Up to about one and a half times its box, the renderer's smooth sampling draws it well.
  if (width * 3 >= texture->width() * 2 && height * 3 >= texture->height() * 2) return Get(texture);
  Entry& e = sized_[SizedKey{texture.get(), width, height}];
  // Checked here although Upload checks too, because the resampling in the last line would
  // otherwise run on each call, before Upload could refuse it.
  if (e.texture && e.source.lock() == texture && e.version == texture->version()) {
    e.lastUse = frame_;
    return e.texture;
  }
  return Upload(e, texture, *texture->Resampled(width, height));
}

void TextureCache::Collect() {
  art_.EndFrame();
  ++frame_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Full-size copies live as long as their source, however long they go undrawn.
    if (it->second.source.expired()) {
      if (it->second.texture) Destroy(it->second.texture);
      changed_ = true;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = sized_.begin(); it != sized_.end();) {
    // A copy last used at frame 10 is still kept at frame 130 and freed at 131. Fetching it again
    // sets lastUse and restarts the count.
    if (it->second.source.expired() || frame_ - it->second.lastUse > UNUSED_FRAMES) {
      if (it->second.texture) Destroy(it->second.texture);
      changed_ = true;
      it = sized_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render
