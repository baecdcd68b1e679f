#include "render/DrawDataRenderer.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace render {

namespace {

bool IsWhite(const ImDrawVert& v, ImVec2 white) { return v.uv.x == white.x && v.uv.y == white.y; }

void Draw(SDL_Renderer* renderer, SDL_Texture* texture, const ImDrawVert* vertices, int vertexCount,
          const ImDrawIdx* indices, int indexCount) {
  if (indexCount <= 0) return;
  const char* base = reinterpret_cast<const char*>(vertices);
  SDL_RenderGeometryRaw(renderer, texture, reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)),
                        sizeof(ImDrawVert),
                        reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)),
                        sizeof(ImDrawVert), reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)),
                        sizeof(ImDrawVert), vertexCount, indices, indexCount, sizeof(ImDrawIdx));
}

// Two triangles (a b c)(a c d) over an axis-aligned box of one colour, with texture coordinates
// aligned to it: drawn as a rectangle (filled or copied), which a software renderer does in spans.
bool IsBoxQuad(const ImDrawVert* v, const ImDrawIdx* idx) {
  if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
  const ImDrawVert& a = v[idx[0]];
  const ImDrawVert& b = v[idx[1]];
  const ImDrawVert& c = v[idx[2]];
  const ImDrawVert& d = v[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  return a.pos.y == b.pos.y && b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x &&
         a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == d.uv.y && d.uv.x == a.uv.x && a.pos.x < c.pos.x &&
         a.pos.y < c.pos.y;
}

std::uint8_t Channel(ImU32 col, int shift) { return static_cast<std::uint8_t>(col >> shift); }

std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

// SDL's blend of a see-through fill over an opaque pixel, to the same integer.
std::uint32_t BlendOver(std::uint32_t under, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mix = [a](unsigned c, unsigned d) { return (c * a) / 255 + (d * (255u - a)) / 255; };
  return (mix(r, (under >> 16) & 0xFF) << 16) | (mix(g, (under >> 8) & 0xFF) << 8) | mix(b, under & 0xFF);
}

}  // namespace

DrawDataRenderer::DrawDataRenderer(SDL_Renderer* renderer, Options options)
    : renderer_(renderer), options_(options) {}

DrawDataRenderer::~DrawDataRenderer() {
  for (auto& [key, p] : prepared_)
    if (p.copy) SDL_DestroyTexture(p.copy);
  for (Prepared& p : spare_) SDL_DestroyTexture(p.copy);
  for (auto& [rgb, tile] : tiles_) SDL_DestroyTexture(tile);
}

void DrawDataRenderer::Forget(SDL_Texture* texture) {
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    if (std::get<0>(it->first) != texture) {
      ++it;
      continue;
    }
    if (it->second.copy) SDL_DestroyTexture(it->second.copy);
    preparedPixels_ -= it->second.pixels;
    it = prepared_.erase(it);
  }
}

void DrawDataRenderer::DropUnused() {
  for (Prepared& p : spare_) SDL_DestroyTexture(p.copy);
  spare_.clear();
  // Kept while drawn in consecutive frames; anything left out of the last frame goes, its
  // texture kept for this frame's new copies (a picture that changes every frame).
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    if (it->second.lastFrame + 1 >= frame_) {
      ++it;
      continue;
    }
    preparedPixels_ -= it->second.pixels;
    if (it->second.copy) spare_.push_back(it->second);
    it = prepared_.erase(it);
  }
}

void DrawDataRenderer::Record(const Box& box, bool plain, std::uint32_t rgb) {
  if (!box.Empty()) drawn_.push_back({box, plain, rgb});
}

bool DrawDataRenderer::PlainUnder(const Box& box, std::uint32_t* rgb) const {
  for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
    const Box& d = it->box;
    if (d.x1 <= box.x0 || d.x0 >= box.x1 || d.y1 <= box.y0 || d.y0 >= box.y1) continue;
    if (!it->plain || d.x0 > box.x0 || d.y0 > box.y0 || d.x1 < box.x1 || d.y1 < box.y1) return false;
    *rgb = it->rgb;
    return true;
  }
  *rgb = clear_;
  return true;
}

SDL_Texture* DrawDataRenderer::Tile(std::uint32_t rgb) {
  if (auto it = tiles_.find(rgb); it != tiles_.end()) return it->second;
  if (tiles_.size() >= 16) {
    for (auto& [key, tile] : tiles_) SDL_DestroyTexture(tile);
    tiles_.clear();
  }
  SDL_Texture* tile =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, TILE_WIDTH, TILE_HEIGHT);
  if (!tile) return nullptr;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(TILE_WIDTH) * TILE_HEIGHT, rgb);
  SDL_UpdateTexture(tile, nullptr, pixels.data(), TILE_WIDTH * 4);
  SDL_SetTextureBlendMode(tile, SDL_BLENDMODE_BLEND);
  tiles_[rgb] = tile;
  return tile;
}

void DrawDataRenderer::FillSeeThrough(const Box& box, std::uint32_t rgb, std::uint8_t alpha, const Box& dst) {
  std::uint8_t r = static_cast<std::uint8_t>(rgb >> 16), g = static_cast<std::uint8_t>(rgb >> 8),
               b = static_cast<std::uint8_t>(rgb);
  std::uint32_t under = 0;
  if (options_.shortcuts && PlainUnder(box, &under)) {
    // One colour under the whole box: the blend gives one colour too.
    std::uint32_t out = BlendOver(under, r, g, b, alpha);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(out >> 16), static_cast<Uint8>(out >> 8),
                           static_cast<Uint8>(out), 255);
    SDL_Rect fill{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
    SDL_RenderFillRect(renderer_, &fill);
    Record(box, true, out);
    return;
  }
  Record(box);
  long pixels = static_cast<long>(box.x1 - box.x0) * (box.y1 - box.y0);
  SDL_Texture* tile = options_.shortcuts && pixels >= TILE_MIN_PIXELS ? Tile(rgb) : nullptr;
  if (!tile) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, r, g, b, alpha);
    SDL_Rect fill{dst.x0, dst.y0, dst.x1 - dst.x0, dst.y1 - dst.y0};
    SDL_RenderFillRect(renderer_, &fill);
    return;
  }
  SDL_SetTextureAlphaMod(tile, alpha);
  for (int y = box.y0; y < box.y1; y += TILE_HEIGHT)
    for (int x = box.x0; x < box.x1; x += TILE_WIDTH) {
      SDL_Rect part{x, y, std::min(TILE_WIDTH, box.x1 - x), std::min(TILE_HEIGHT, box.y1 - y)};
      SDL_Rect from{0, 0, part.w, part.h};
      SDL_RenderCopy(renderer_, tile, &from, &part);
    }
}

SDL_Texture* DrawDataRenderer::Prepare(SDL_Texture* texture, const Box& src, const Box& dst,
                                       std::uint32_t tint) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  SDL_Texture* copy = nullptr;
  for (auto it = spare_.begin(); it != spare_.end(); ++it)
    if (it->width == w && it->height == h) {
      copy = it->copy;
      spare_.erase(it);
      break;
    }
  if (!copy) copy = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return nullptr;
  SDL_Rect clip;
  SDL_RenderGetClipRect(renderer_, &clip);
  bool clipped = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  if (SDL_SetRenderTarget(renderer_, copy) != 0) {
    SDL_DestroyTexture(copy);
    return nullptr;
  }
  // The picture's pixels, scaled and tinted as the frame would draw them, alpha and all: the
  // copy covers the whole texture.
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  SDL_GetTextureBlendMode(texture, &mode);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(texture, static_cast<Uint8>(tint >> IM_COL32_R_SHIFT),
                         static_cast<Uint8>(tint >> IM_COL32_G_SHIFT),
                         static_cast<Uint8>(tint >> IM_COL32_B_SHIFT));
  SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(tint >> IM_COL32_A_SHIFT));
  SDL_Rect from{src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0};
  int drawn = SDL_RenderCopy(renderer_, texture, &from, nullptr);
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetTextureBlendMode(texture, mode);
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
  if (drawn != 0) {
    SDL_DestroyTexture(copy);
    return nullptr;
  }
  SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_BLEND);
  return copy;
}

SDL_Texture* DrawDataRenderer::PreparedCopy(SDL_Texture* texture, const Box& src, const Box& dst,
                                            std::uint32_t tint) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  Key key{texture, src.x0, src.y0, src.x1, src.y1, w, h, tint};
  auto it = prepared_.find(key);
  bool seenLastFrame = it != prepared_.end() && it->second.lastFrame + 1 == frame_;
  if (it != prepared_.end()) {
    it->second.lastFrame = frame_;
    if (it->second.copy || !seenLastFrame) return it->second.copy;
  }
  // A glyph waits for a second frame at the same size: text that grows and shrinks (a beating
  // count-down) would otherwise be prepared anew every frame.
  if (texture == atlas_ && it == prepared_.end()) {
    prepared_[key].lastFrame = frame_;
    return nullptr;
  }
  long pixels = static_cast<long>(w) * h;
  if (preparedPixels_ + pixels > PREPARED_MAX_PIXELS) return nullptr;
  SDL_Texture* copy = Prepare(texture, src, dst, tint);
  if (!copy) return nullptr;
  prepared_[key] = {copy, frame_, pixels, w, h};
  preparedPixels_ += pixels;
  return copy;
}

void DrawDataRenderer::CopyPicture(SDL_Texture* texture, const Box& src, const Box& dst, std::uint32_t tint,
                                   const Box& clip) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  Record({std::max(dst.x0, clip.x0), std::max(dst.y0, clip.y0), std::min(dst.x1, clip.x1),
          std::min(dst.y1, clip.y1)});
  SDL_Rect to{dst.x0, dst.y0, w, h};
  bool scaled = src.x1 - src.x0 != w || src.y1 - src.y0 != h;
  if (options_.shortcuts && (scaled || tint != IM_COL32_WHITE) && w * h >= PREPARED_MIN_PIXELS) {
    if (SDL_Texture* copy = PreparedCopy(texture, src, dst, tint)) {
      SDL_RenderCopy(renderer_, copy, nullptr, &to);
      return;
    }
  }
  SDL_Rect from{src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0};
  SDL_SetTextureColorMod(texture, Channel(tint, IM_COL32_R_SHIFT), Channel(tint, IM_COL32_G_SHIFT),
                         Channel(tint, IM_COL32_B_SHIFT));
  SDL_SetTextureAlphaMod(texture, Channel(tint, IM_COL32_A_SHIFT));
  SDL_RenderCopy(renderer_, texture, &from, &to);
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
}

void DrawDataRenderer::DrawBox(SDL_Texture* texture, const ImDrawVert& a, const ImDrawVert& c,
                               const Box& clip) {
  // Edges snapped to whole pixels, so that boxes that meet leave no seam between them.
  Box dst{static_cast<int>(std::round(a.pos.x)), static_cast<int>(std::round(a.pos.y)),
          static_cast<int>(std::round(c.pos.x)), static_cast<int>(std::round(c.pos.y))};
  if (dst.Empty()) return;
  Box shown{std::max(dst.x0, clip.x0), std::max(dst.y0, clip.y0), std::min(dst.x1, clip.x1),
            std::min(dst.y1, clip.y1)};
  if (shown.Empty()) return;
  if (!texture) {
    std::uint8_t alpha = Channel(a.col, IM_COL32_A_SHIFT);
    std::uint32_t rgb = Rgb(Channel(a.col, IM_COL32_R_SHIFT), Channel(a.col, IM_COL32_G_SHIFT),
                            Channel(a.col, IM_COL32_B_SHIFT));
    if (alpha == 0) return;
    if (alpha < 255) {
      FillSeeThrough(shown, rgb, alpha, dst);
      return;
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                           static_cast<Uint8>(rgb), 255);
    SDL_Rect fill{dst.x0, dst.y0, dst.x1 - dst.x0, dst.y1 - dst.y0};
    SDL_RenderFillRect(renderer_, &fill);
    Record(shown, true, rgb);
    return;
  }
  int w = 0, h = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  Box src{static_cast<int>(std::lround(a.uv.x * static_cast<float>(w))),
          static_cast<int>(std::lround(a.uv.y * static_cast<float>(h))), 0, 0};
  src.x1 = src.x0 + static_cast<int>(std::lround((c.uv.x - a.uv.x) * static_cast<float>(w)));
  src.y1 = src.y0 + static_cast<int>(std::lround((c.uv.y - a.uv.y) * static_cast<float>(h)));
  if (src.Empty()) return;
  CopyPicture(texture, src, dst, a.col, clip);
}

void DrawDataRenderer::Render(ImDrawData* drawData, std::uint32_t clear) {
  ++frame_;
  DropUnused();
  drawn_.clear();
  clear_ = clear;
  SDL_Renderer* renderer = renderer_;
  float rsx = 1.0f, rsy = 1.0f;
  SDL_RenderGetScale(renderer, &rsx, &rsy);
  ImVec2 scale{rsx == 1.0f ? drawData->FramebufferScale.x : 1.0f,
               rsy == 1.0f ? drawData->FramebufferScale.y : 1.0f};
  int fbWidth = static_cast<int>(drawData->DisplaySize.x * scale.x);
  int fbHeight = static_cast<int>(drawData->DisplaySize.y * scale.y);
  if (fbWidth <= 0 || fbHeight <= 0) return;

  SDL_Rect oldViewport, oldClip;
  bool oldClipOn = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
  SDL_RenderGetViewport(renderer, &oldViewport);
  SDL_RenderGetClipRect(renderer, &oldClip);
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_RenderSetClipRect(renderer, nullptr);

  ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  atlas_ = static_cast<SDL_Texture*>(atlas);
  ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  ImVec2 off = drawData->DisplayPos;
  bool boxes = options_.boxes;
  for (int n = 0; n < drawData->CmdListsCount; ++n) {
    const ImDrawList* list = drawData->CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      ImVec2 cmin{(cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y};
      ImVec2 cmax{(cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y};
      cmin.x = std::max(cmin.x, 0.0f);
      cmin.y = std::max(cmin.y, 0.0f);
      cmax.x = std::min(cmax.x, static_cast<float>(fbWidth));
      cmax.y = std::min(cmax.y, static_cast<float>(fbHeight));
      if (cmax.x <= cmin.x || cmax.y <= cmin.y) continue;
      SDL_Rect clip{static_cast<int>(cmin.x), static_cast<int>(cmin.y), static_cast<int>(cmax.x - cmin.x),
                    static_cast<int>(cmax.y - cmin.y)};
      SDL_RenderSetClipRect(renderer, &clip);
      const Box clipBox{clip.x, clip.y, clip.x + clip.w, clip.y + clip.h};

      const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
      int vertexCount = list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
      const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
      auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
      int count = static_cast<int>(cmd.ElemCount);
      bool isAtlas = cmd.GetTexID() == atlas;
      // Runs of triangles of one kind, in order: opaque solid ones are written without blending.
      enum Kind { OPAQUE = 0, TRANSLUCENT = 1, TEXTURED = 2 };
      auto kindOf = [&](int t) {
        const ImDrawVert& a = vertices[indices[t]];
        const ImDrawVert& b = vertices[indices[t + 1]];
        const ImDrawVert& c = vertices[indices[t + 2]];
        if (!isAtlas || !IsWhite(a, white) || !IsWhite(b, white) || !IsWhite(c, white)) return TEXTURED;
        bool opaque = (a.col & IM_COL32_A_MASK) == IM_COL32_A_MASK &&
                      (b.col & IM_COL32_A_MASK) == IM_COL32_A_MASK &&
                      (c.col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
        return opaque ? OPAQUE : TRANSLUCENT;
      };
      auto flush = [&](Kind kind, int from, int to) {
        if (boxes) {
          // Where the triangles fall, for the boxes drawn after them.
          float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
          for (int i = from; i < to; ++i) {
            const ImVec2& p = vertices[indices[i]].pos;
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
          }
          Record({std::max(clipBox.x0, static_cast<int>(std::floor(x0))),
                  std::max(clipBox.y0, static_cast<int>(std::floor(y0))),
                  std::min(clipBox.x1, static_cast<int>(std::ceil(x1)) + 1),
                  std::min(clipBox.y1, static_cast<int>(std::ceil(y1)) + 1)});
        }
        if (kind == TEXTURED) {
          Draw(renderer, texture, vertices, vertexCount, indices + from, to - from);
          return;
        }
        SDL_SetRenderDrawBlendMode(renderer, kind == OPAQUE ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        Draw(renderer, nullptr, vertices, vertexCount, indices + from, to - from);
      };
      int start = 0;
      Kind kind = OPAQUE;
      for (int t = 0; t < count;) {
        if (boxes && t + 6 <= count && IsBoxQuad(vertices, indices + t)) {
          if (t > start) flush(kind, start, t);
          const ImDrawVert& a = vertices[indices[t]];
          DrawBox(isAtlas && IsWhite(a, white) ? nullptr : texture, a, vertices[indices[t + 2]], clipBox);
          t += 6;
          start = t;
          continue;
        }
        Kind k = kindOf(t);
        if (t == start) {
          kind = k;
        } else if (k != kind) {
          flush(kind, start, t);
          start = t;
          kind = k;
        }
        t += 3;
      }
      if (count > start) flush(kind, start, count);
    }
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_RenderSetViewport(renderer, &oldViewport);
  SDL_RenderSetClipRect(renderer, oldClipOn ? &oldClip : nullptr);
}

}  // namespace render
