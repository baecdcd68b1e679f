/*
 * Replays Dear ImGui's draw data through an SDL_Renderer, turning axis-aligned pairs of triangles
 * into rectangle fills or texture copies and sending the rest as triangle runs. Render sets up the
 * frame, decides whether the picture up to a large see-through box can come from a kept layer, and
 * passes what remains through DrawRange and DrawCommands to DrawBox or a triangle draw. Each draw
 * is noted in drawn_ in drawing order, so a later see-through fill can work out its result from
 * the colour beneath. Scaled pictures, colour tiles and the layer are kept between frames; Forget
 * must be told of a texture that goes away, because the kept pictures are found by its address.
 */
#include "render/DrawDataRenderer.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "render/BytesHash.h"

namespace render {

namespace {

// Exact comparison is enough: ImGui gives solid shapes the atlas's white pixel as their texture
// coordinate, so a vertex there needs only its colour.
bool IsWhite(const ImDrawVert& v, ImVec2 white) { return v.uv.x == white.x && v.uv.y == white.y; }

// Position, colour and texture coordinate are interleaved in ImDrawVert, so SDL gets a pointer to
// each field of the first vertex and the vertex size as the stride. Indices count from the
// vertices pointer passed in.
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
  // Reads six indices, so the caller checks first that six are left. Indices such as 0 1 2 0 2 3
  // pass, with a, b, c, d running from top left through top right and bottom right to bottom left.
  if (idx[3] != idx[0] || idx[4] != idx[2]) return false;
  const ImDrawVert& a = v[idx[0]];
  const ImDrawVert& b = v[idx[1]];
  const ImDrawVert& c = v[idx[2]];
  const ImDrawVert& d = v[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  // The strict comparisons refuse empty and mirrored boxes. Texture coordinates may all be equal,
  // which is how solid fills qualify.
  return a.pos.y == b.pos.y && b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x &&
         a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == d.uv.y && d.uv.x == a.uv.x && a.pos.x < c.pos.x &&
         a.pos.y < c.pos.y;
}

// The narrowing cast drops the channels above the wanted one.
std::uint8_t Channel(ImU32 col, int shift) { return static_cast<std::uint8_t>(col >> shift); }

// Packs to 0xRRGGBB with the top byte zero, the form shared by the clear colour, the tiles and the
// record of drawn boxes: 255, 128, 0 gives 0xFF8000.
std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

// SDL's blend of a see-through fill over an opaque pixel, to the same integer.
std::uint32_t BlendOver(std::uint32_t under, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // The two products are divided apart, each rounding down. Colour 100 at alpha 128 over 50 gives
  // 50 + 24 = 74, where a single division of the sum would give 75.
  auto mix = [a](unsigned c, unsigned d) { return (c * a) / 255 + (d * (255u - a)) / 255; };
  return (mix(r, (under >> 16) & 0xFF) << 16) | (mix(g, (under >> 8) & 0xFF) << 8) | mix(b, under & 0xFF);
}

}  // namespace

// The renderer is borrowed, not owned, and has to outlive this object, whose destructor still
// destroys textures made on it.
DrawDataRenderer::DrawDataRenderer(SDL_Renderer* renderer, Options options)
    : renderer_(renderer), options_(options) {}

DrawDataRenderer::~DrawDataRenderer() {
  // An entry without a copy is a glyph seen once and not yet prepared.
  for (auto& [key, p] : prepared_)
    if (p.copy) SDL_DestroyTexture(p.copy);
  for (Prepared& p : spare_) SDL_DestroyTexture(p.copy);
  for (auto& [rgb, tile] : tiles_) SDL_DestroyTexture(tile);
  if (layer_.texture) SDL_DestroyTexture(layer_.texture);
}

// Removes the texture's entries at whatever size and tint, and gives their pixels back to the
// budget. Spare copies can stay: they are drawn over completely before they are used again.
void DrawDataRenderer::Forget(SDL_Texture* texture) {
  // The layer may hold its pixels; a new texture at its address is another picture.
  DropLayer();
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
  // Spares that the previous frame did not take up go now, so a spare lasts one frame at most.
  for (Prepared& p : spare_) SDL_DestroyTexture(p.copy);
  spare_.clear();
  // Kept while drawn in consecutive frames; anything left out of the last frame goes, its
  // texture kept for this frame's new copies (a picture that changes every frame).
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    // Render has already advanced frame_. In frame 10, entries last drawn in frame 9 stay and
    // those from frame 8 go.
    if (it->second.lastFrame + 1 >= frame_) {
      ++it;
      continue;
    }
    // Spares no longer count towards the pixel budget, which covers only the copies in prepared_.
    preparedPixels_ -= it->second.pixels;
    if (it->second.copy) spare_.push_back(it->second);
    it = prepared_.erase(it);
  }
}

// The order of calls is the drawing order, which PlainUnder depends on. A box that is not plain
// says only that its pixels have no single known colour.
void DrawDataRenderer::Record(const Box& box, bool plain, std::uint32_t rgb) {
  if (!box.Empty()) drawn_.push_back({box, plain, rgb});
}

// Finds the one colour lying under the whole box, if there is one. The newest recorded box that
// touches it decides, and older ones are hidden or irrelevant; with no overlap at all, the clear
// colour is what lies there.
bool DrawDataRenderer::PlainUnder(const Box& box, std::uint32_t* rgb) const {
  for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
    const Box& d = it->box;
    // Right and bottom edges are exclusive: a box ending at x 10 does not touch one starting at x
    // 10.
    if (d.x1 <= box.x0 || d.x0 >= box.x1 || d.y1 <= box.y0 || d.y0 >= box.y1) continue;
    // A partial overlap means at least two sources of colour under the box, so the search gives up
    // instead of looking further down.
    if (!it->plain || d.x0 > box.x0 || d.y0 > box.y0 || d.x1 < box.x1 || d.y1 < box.y1) return false;
    *rgb = it->rgb;
    return true;
  }
  *rgb = clear_;
  return true;
}

// Returns a texture filled with one colour, kept for later frames, or null when it cannot be made.
// The pointer is good only until another colour is asked for, since that may empty the whole
// cache.
SDL_Texture* DrawDataRenderer::Tile(std::uint32_t rgb) {
  if (auto it = tiles_.find(rgb); it != tiles_.end()) return it->second;
  // The cache holds 16 colours; a seventeenth throws them all out before it is added.
  if (tiles_.size() >= 16) {
    for (auto& [key, tile] : tiles_) SDL_DestroyTexture(tile);
    tiles_.clear();
  }
  SDL_Texture* tile =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, TILE_WIDTH, TILE_HEIGHT);
  if (!tile) return nullptr;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(TILE_WIDTH) * TILE_HEIGHT, rgb);
  SDL_UpdateTexture(tile, nullptr, pixels.data(), TILE_WIDTH * 4);
  // The pixel format carries no alpha, so how much shows through is set entirely by the alpha mod
  // applied before each copy.
  SDL_SetTextureBlendMode(tile, SDL_BLENDMODE_BLEND);
  tiles_[rgb] = tile;
  return tile;
}

// Overwrites the pixels without blending. The renderer's clip rectangle still applies, so a box
// may reach beyond it.
void DrawDataRenderer::FillOpaque(const Box& box, std::uint32_t rgb) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                         static_cast<Uint8>(rgb), 255);
  SDL_Rect fill{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
  SDL_RenderFillRect(renderer_, &fill);
}

// Tries three ways in turn: one computed opaque colour, copies of a colour tile, and a blended
// rectangle. The first box is the part inside the clip and dst is the unclipped one.
void DrawDataRenderer::FillSeeThrough(const Box& box, std::uint32_t rgb, std::uint8_t alpha, const Box& dst) {
  std::uint8_t r = static_cast<std::uint8_t>(rgb >> 16), g = static_cast<std::uint8_t>(rgb >> 8),
               b = static_cast<std::uint8_t>(rgb);
  std::uint32_t under = 0;
  if (options_.shortcuts && PlainUnder(box, &under)) {
    // One colour under the whole box: the blend gives one colour too.
    std::uint32_t out = BlendOver(under, r, g, b, alpha);
    // Recording the result as plain lets another see-through box on top take the same short way.
    FillOpaque(box, out);
    Record(box, true, out);
    return;
  }
  Record(box);
  long pixels = static_cast<long>(box.x1 - box.x0) * (box.y1 - box.y0);
  // Tiles are used only for areas of at least TILE_MIN_PIXELS; a smaller area, or a tile that
  // could not be made, falls to the blended fill.
  SDL_Texture* tile = options_.shortcuts && pixels >= TILE_MIN_PIXELS ? Tile(rgb) : nullptr;
  if (!tile) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, r, g, b, alpha);
    SDL_Rect fill{dst.x0, dst.y0, dst.x1 - dst.x0, dst.y1 - dst.y0};
    SDL_RenderFillRect(renderer_, &fill);
    return;
  }
  SDL_SetTextureAlphaMod(tile, alpha);
  // The last tile of each row and column is cut to what is left of the box, so no pixel is blended
  // twice or outside it.
  for (int y = box.y0; y < box.y1; y += TILE_HEIGHT)
    for (int x = box.x0; x < box.x1; x += TILE_WIDTH) {
      SDL_Rect part{x, y, std::min(TILE_WIDTH, box.x1 - x), std::min(TILE_HEIGHT, box.y1 - y)};
      SDL_Rect from{0, 0, part.w, part.h};
      SDL_RenderCopy(renderer_, tile, &from, &part);
    }
}

// Draws the source part into a texture of exactly the destination's size, tint included, so that
// later frames can copy it one to one. The caller owns the result; null means the picture must be
// drawn directly.
SDL_Texture* DrawDataRenderer::Prepare(SDL_Texture* texture, const Box& src, const Box& dst,
                                       std::uint32_t tint) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  SDL_Texture* copy = nullptr;
  // A spare of the same size saves creating a texture. Its old pixels do not matter, because the
  // copy below replaces them all.
  for (auto it = spare_.begin(); it != spare_.end(); ++it)
    if (it->width == w && it->height == h) {
      copy = it->copy;
      spare_.erase(it);
      break;
    }
  if (!copy) copy = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return nullptr;
  SDL_Rect clip;
  // Changing the target can lose the clip rectangle, notably when the frame itself is going to the
  // layer's texture, so clip and target are saved here and put back below.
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
  // With blending off, the source's own alpha lands in the copy instead of being mixed with
  // whatever the target held.
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_SetTextureColorMod(texture, static_cast<Uint8>(tint >> IM_COL32_R_SHIFT),
                         static_cast<Uint8>(tint >> IM_COL32_G_SHIFT),
                         static_cast<Uint8>(tint >> IM_COL32_B_SHIFT));
  SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(tint >> IM_COL32_A_SHIFT));
  SDL_Rect from{src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0};
  // The result is checked only after the state is restored, so a failed copy leaves the renderer
  // ready to draw directly.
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
  // Blending happens now, when the copy is drawn into the frame, using the alpha stored in it.
  SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_BLEND);
  return copy;
}

// Returns a ready copy, or null when the picture should be drawn directly this time. The key holds
// the source part, size and tint but not the position, so a picture that only moves keeps its
// copy.
SDL_Texture* DrawDataRenderer::PreparedCopy(SDL_Texture* texture, const Box& src, const Box& dst,
                                            std::uint32_t tint) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  Key key{texture, src.x0, src.y0, src.x1, src.y1, w, h, tint};
  auto it = prepared_.find(key);
  // Worked out before lastFrame is overwritten below, otherwise the entry would look as if it had
  // been drawn only now.
  bool seenLastFrame = it != prepared_.end() && it->second.lastFrame + 1 == frame_;
  if (it != prepared_.end()) {
    it->second.lastFrame = frame_;
    // An entry without a copy goes on to be prepared only if it was last seen in the previous
    // frame. A glyph first seen in frame 7 gets null again if it is repeated in frame 7, and is
    // prepared in frame 8.
    if (it->second.copy || !seenLastFrame) return it->second.copy;
  }
  // A glyph waits for a second frame at the same size: text that grows and shrinks (a beating
  // count-down) would otherwise be prepared anew every frame.
  if (texture == atlas_ && it == prepared_.end()) {
    // Leaves a marker with no copy, which costs nothing from the pixel budget.
    prepared_[key].lastFrame = frame_;
    return nullptr;
  }
  long pixels = static_cast<long>(w) * h;
  // Over the budget nothing is evicted; the picture is drawn directly until unused copies have
  // been dropped.
  if (preparedPixels_ + pixels > PREPARED_MAX_PIXELS) return nullptr;
  SDL_Texture* copy = Prepare(texture, src, dst, tint);
  if (!copy) return nullptr;
  // Replaces the marker a waiting glyph may have left under the same key.
  prepared_[key] = {copy, frame_, pixels, w, h};
  preparedPixels_ += pixels;
  return copy;
}

// Draws a picture at its own size and colours straight from its texture; a scaled or tinted one
// goes through a prepared copy when it is large enough.
void DrawDataRenderer::CopyPicture(SDL_Texture* texture, const Box& src, const Box& dst, std::uint32_t tint,
                                   const Box& clip) {
  int w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  // A picture's pixels are not known here, so its visible part is recorded as not plain.
  Record({std::max(dst.x0, clip.x0), std::max(dst.y0, clip.y0), std::min(dst.x1, clip.x1),
          std::min(dst.y1, clip.y1)});
  SDL_Rect to{dst.x0, dst.y0, w, h};
  bool scaled = src.x1 - src.x0 != w || src.y1 - src.y0 != h;
  if (options_.shortcuts && (scaled || tint != IM_COL32_WHITE) && w * h >= PREPARED_MIN_PIXELS) {
    if (SDL_Texture* copy = PreparedCopy(texture, src, dst, tint)) {
      // Scale and tint are already in the copy, so no colour or alpha mod is set.
      SDL_RenderCopy(renderer_, copy, nullptr, &to);
      return;
    }
  }
  SDL_Rect from{src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0};
  SDL_SetTextureColorMod(texture, Channel(tint, IM_COL32_R_SHIFT), Channel(tint, IM_COL32_G_SHIFT),
                         Channel(tint, IM_COL32_B_SHIFT));
  SDL_SetTextureAlphaMod(texture, Channel(tint, IM_COL32_A_SHIFT));
  SDL_RenderCopy(renderer_, texture, &from, &to);
  // The mods belong to the texture and outlast this draw, so they go back to neutral for its next
  // user.
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
}

// Takes the top left and bottom right vertices; a null texture means a solid fill in the colour of
// the first.
void DrawDataRenderer::DrawBox(SDL_Texture* texture, const ImDrawVert& a, const ImDrawVert& c,
                               const Box& clip) {
  // Edges snapped to whole pixels, so that boxes that meet leave no seam between them.
  Box dst{static_cast<int>(std::round(a.pos.x)), static_cast<int>(std::round(a.pos.y)),
          static_cast<int>(std::round(c.pos.x)), static_cast<int>(std::round(c.pos.y))};
  // Snapping can leave nothing: a box from 10.6 to 11.4 has both edges at 11.
  if (dst.Empty()) return;
  Box shown{std::max(dst.x0, clip.x0), std::max(dst.y0, clip.y0), std::min(dst.x1, clip.x1),
            std::min(dst.y1, clip.y1)};
  if (shown.Empty()) return;
  if (!texture) {
    std::uint8_t alpha = Channel(a.col, IM_COL32_A_SHIFT);
    std::uint32_t rgb = Rgb(Channel(a.col, IM_COL32_R_SHIFT), Channel(a.col, IM_COL32_G_SHIFT),
                            Channel(a.col, IM_COL32_B_SHIFT));
    // An invisible fill is not recorded either, so a plain colour beneath it stays usable.
    if (alpha == 0) return;
    if (alpha < 255) {
      FillSeeThrough(shown, rgb, alpha, dst);
      return;
    }
    // The whole box is filled and the renderer's clip trims it, but only the visible part may be
    // recorded, as the rest was never painted.
    FillOpaque(dst, rgb);
    Record(shown, true, rgb);
    return;
  }
  int w = 0, h = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  Box src{static_cast<int>(std::lround(a.uv.x * static_cast<float>(w))),
          static_cast<int>(std::lround(a.uv.y * static_cast<float>(h))), 0, 0};
  // The size comes from rounding the difference, not each edge, so it does not depend on where the
  // picture sits in the texture. Texels 10.4 to 20.6 give a width of 10, where rounded edges would
  // give 11.
  src.x1 = src.x0 + static_cast<int>(std::lround((c.uv.x - a.uv.x) * static_cast<float>(w)));
  src.y1 = src.y0 + static_cast<int>(std::lround((c.uv.y - a.uv.y) * static_cast<float>(h)));
  if (src.Empty()) return;
  CopyPicture(texture, src, dst, a.col, clip);
}

// Draws the indices from one offset up to, not including, another within a single command. Both
// count from the command's first index and fall between triangles.
void DrawDataRenderer::DrawCommands(const Frame& frame, const ImDrawList* list, int cmdIndex, int from,
                                    int to) {
  SDL_Renderer* renderer = renderer_;
  const ImDrawCmd& cmd = list->CmdBuffer[cmdIndex];
  if (cmd.UserCallback) {
    // ImDrawCallback_ResetRenderState is a marker value, not a function, and must not be called.
    if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
    return;
  }
  ImVec2 off = frame.data->DisplayPos;
  // The clip rectangle is moved from ImGui's display space to frame pixels, then limited to the
  // frame.
  ImVec2 cmin{(cmd.ClipRect.x - off.x) * frame.scaleX, (cmd.ClipRect.y - off.y) * frame.scaleY};
  ImVec2 cmax{(cmd.ClipRect.z - off.x) * frame.scaleX, (cmd.ClipRect.w - off.y) * frame.scaleY};
  cmin.x = std::max(cmin.x, 0.0f);
  cmin.y = std::max(cmin.y, 0.0f);
  cmax.x = std::min(cmax.x, static_cast<float>(frame.width));
  cmax.y = std::min(cmax.y, static_cast<float>(frame.height));
  if (cmax.x <= cmin.x || cmax.y <= cmin.y) return;
  SDL_Rect clip{static_cast<int>(cmin.x), static_cast<int>(cmin.y), static_cast<int>(cmax.x - cmin.x),
                static_cast<int>(cmax.y - cmin.y)};
  SDL_RenderSetClipRect(renderer, &clip);
  const Box clipBox{clip.x, clip.y, clip.x + clip.w, clip.y + clip.h};

  ImTextureID atlas = atlas_;
  ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  bool boxes = options_.boxes;
  // The command's indices count from its own vertex offset, so the vertex count handed to SDL
  // shrinks by the same amount.
  const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
  int vertexCount = list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset);
  const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
  auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
  bool isAtlas = cmd.GetTexID() == atlas;
  // Runs of triangles of one kind, in order: opaque solid ones are written without blending.
  enum Kind { OPAQUE = 0, TRANSLUCENT = 1, TEXTURED = 2 };
  // A triangle is solid only if it uses the atlas and all three corners sit on the white pixel;
  // other textures may have ordinary content at that coordinate.
  auto kindOf = [&](int t) {
    const ImDrawVert& a = vertices[indices[t]];
    const ImDrawVert& b = vertices[indices[t + 1]];
    const ImDrawVert& c = vertices[indices[t + 2]];
    if (!isAtlas || !IsWhite(a, white) || !IsWhite(b, white) || !IsWhite(c, white)) return TEXTURED;
    // One see-through corner is enough to need blending, since the colour fades across the
    // triangle.
    bool opaque = (a.col & IM_COL32_A_MASK) == IM_COL32_A_MASK &&
                  (b.col & IM_COL32_A_MASK) == IM_COL32_A_MASK &&
                  (c.col & IM_COL32_A_MASK) == IM_COL32_A_MASK;
    return opaque ? OPAQUE : TRANSLUCENT;
  };
  // Draws one run of triangles with a single call, after recording where it may have painted.
  auto flush = [&](Kind kind, int first, int last) {
    if (boxes) {
      // Where the triangles fall, for the boxes drawn after them.
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      for (int i = first; i < last; ++i) {
        const ImVec2& p = vertices[indices[i]].pos;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
      // The bounds are rounded outwards on purpose: x from 10.2 to 20.5 is recorded as 10 to 22.
      // Too large a box only loses a shortcut, while too small a one would let PlainUnder report a
      // colour that has been painted over.
      Record({std::max(clipBox.x0, static_cast<int>(std::floor(x0))),
              std::max(clipBox.y0, static_cast<int>(std::floor(y0))),
              std::min(clipBox.x1, static_cast<int>(std::ceil(x1)) + 1),
              std::min(clipBox.y1, static_cast<int>(std::ceil(y1)) + 1)});
    }
    if (kind == TEXTURED) {
      Draw(renderer, texture, vertices, vertexCount, indices + first, last - first);
      return;
    }
    // Geometry without a texture follows the renderer's draw blend mode, while textured geometry
    // follows the texture's.
    SDL_SetRenderDrawBlendMode(renderer, kind == OPAQUE ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    Draw(renderer, nullptr, vertices, vertexCount, indices + first, last - first);
  };
  int start = from;
  Kind kind = OPAQUE;
  // The range from start to t holds triangles not drawn yet, and is flushed before a box or a
  // change of kind so the painting order holds. With a box at 0 to 5, solid triangles at 6 and 9
  // and a textured one at 12, the box is drawn, then 6 to 11 as one run, then the last triangle.
  for (int t = from; t < to;) {
    if (boxes && t + 6 <= to && IsBoxQuad(vertices, indices + t)) {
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
  if (to > start) flush(kind, start, to);
}

// Draws from one place up to another, across lists and commands; the element of the end place is
// exclusive. Calls ending and starting at the same cover therefore draw each triangle once.
void DrawDataRenderer::DrawRange(const Frame& frame, Place from, Place to) {
  const ImDrawData* data = frame.data;
  for (int n = from.list; n < data->CmdListsCount && n <= to.list; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    int firstCmd = n == from.list ? from.cmd : 0;
    int lastCmd = n == to.list ? std::min(to.cmd, list->CmdBuffer.Size - 1) : list->CmdBuffer.Size - 1;
    for (int c = firstCmd; c <= lastCmd; ++c) {
      int count = static_cast<int>(list->CmdBuffer[c].ElemCount);
      int first = n == from.list && c == from.cmd ? from.elem : 0;
      int last = n == to.list && c == to.cmd ? std::min(to.elem, count) : count;
      // A callback has no elements of its own, so it is let through separately.
      if (first < last || (first == 0 && list->CmdBuffer[c].UserCallback))
        DrawCommands(frame, list, c, first, last);
    }
  }
}

// Looks for the last see-through solid box that covers at least COVER_MIN_SHARE of the frame, and
// gives the place just after it. All up to there is what DrawLayer may keep.
bool DrawDataRenderer::FindCover(const Frame& frame, Place* cover) const {
  const ImDrawData* data = frame.data;
  const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  const ImVec2 off = data->DisplayPos;
  const double minPixels = COVER_MIN_SHARE * frame.width * frame.height;
  bool found = false;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list->CmdBuffer[c];
      // A callback draws what no fingerprint of the commands can tell: nothing before it is kept.
      if (cmd.UserCallback) {
        // Forgets a cover found earlier, so a cover can only come after the last callback.
        found = false;
        continue;
      }
      if (static_cast<SDL_Texture*>(cmd.GetTexID()) != atlas_) continue;
      float cx0 = std::max(0.0f, (cmd.ClipRect.x - off.x) * frame.scaleX);
      float cy0 = std::max(0.0f, (cmd.ClipRect.y - off.y) * frame.scaleY);
      float cx1 = std::min(static_cast<float>(frame.width), (cmd.ClipRect.z - off.x) * frame.scaleX);
      float cy1 = std::min(static_cast<float>(frame.height), (cmd.ClipRect.w - off.y) * frame.scaleY);
      // A box cannot show more than its clip rectangle, so a small clip rules out the whole
      // command without reading its triangles.
      if (static_cast<double>(cx1 - cx0) * static_cast<double>(cy1 - cy0) < minPixels) continue;
      const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
      int count = static_cast<int>(cmd.ElemCount);
      // The same walk as the drawing's, so that the cover is one of the boxes it draws.
      for (int t = 0; t < count;) {
        if (t + 6 > count || !IsBoxQuad(vertices, indices + t)) {
          t += 3;
          continue;
        }
        const ImDrawVert& a = vertices[indices[t]];
        const ImDrawVert& d = vertices[indices[t + 2]];
        std::uint8_t alpha = Channel(a.col, IM_COL32_A_SHIFT);
        if (IsWhite(a, white) && alpha > 0 && alpha < 255) {
          // Only the part of the box inside the clip counts towards the share.
          float w = std::min(cx1, d.pos.x) - std::max(cx0, a.pos.x);
          float h = std::min(cy1, d.pos.y) - std::max(cy0, a.pos.y);
          if (w > 0 && h > 0 && static_cast<double>(w) * h >= minPixels) {
            *cover = {n, c, t + 6};
            // The search goes on, and a later match replaces this one, so the kept part is as long
            // as possible.
            found = true;
          }
        }
        t += 6;
      }
    }
  }
  return found;
}

// Mixes in what decides the picture up to the end place: size, clear colour, clips, texture ids,
// indices and vertices. Textures count by id only, which is why Forget also drops the layer.
std::uint64_t DrawDataRenderer::PrefixHash(const Frame& frame, Place end) const {
  BytesHash hash;
  const ImDrawData* data = frame.data;
  const int header[3] = {frame.width, frame.height, static_cast<int>(clear_)};
  hash.Mix(header, sizeof header);
  hash.Mix(&data->DisplayPos, sizeof data->DisplayPos);
  hash.Mix(&data->FramebufferScale, sizeof data->FramebufferScale);
  for (int n = 0; n <= end.list && n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    int cmds = n < end.list ? list->CmdBuffer.Size : end.cmd + 1;
    std::size_t indexCount = 0, vertexCount = 0;
    for (int c = 0; c < cmds; ++c) {
      const ImDrawCmd& cmd = list->CmdBuffer[c];
      // The last command counts only up to the cover, so changes drawn after it do not alter the
      // hash.
      const unsigned count = n == end.list && c == end.cmd ? static_cast<unsigned>(end.elem) : cmd.ElemCount;
      hash.Mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      hash.Mix(&cmd.TextureId, sizeof cmd.TextureId);
      hash.Mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      hash.Mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      hash.Mix(&count, sizeof count);
      indexCount = std::max(indexCount, static_cast<std::size_t>(cmd.IdxOffset) + count);
      if (n < end.list) continue;
      // The vertices the commands use lie below the largest index they draw with.
      const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
      // With a vertex offset of 100 and a largest index of 7, the first 108 vertices are hashed.
      // Vertices past that belong to what is drawn on top and may change freely.
      for (unsigned i = 0; i < count; ++i)
        vertexCount = std::max(vertexCount, static_cast<std::size_t>(cmd.VtxOffset) + indices[i] + 1);
    }
    // Lists before the last one are drawn completely, so their whole vertex buffer is taken
    // without a scan of the indices.
    if (n < end.list) vertexCount = static_cast<std::size_t>(list->VtxBuffer.Size);
    hash.Mix(list->IdxBuffer.Data, indexCount * sizeof(ImDrawIdx));
    hash.Mix(list->VtxBuffer.Data, vertexCount * sizeof(ImDrawVert));
  }
  return hash.value();
}

// Clearing the last hash as well means the picture must stand still for two frames before a layer
// is made again.
void DrawDataRenderer::DropLayer() {
  if (layer_.texture) SDL_DestroyTexture(layer_.texture);
  layer_ = {};
  lastCoverHash_ = 0;
}

// SDL clears the whole target here, whatever the clip rectangle.
void DrawDataRenderer::Clear() {
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(clear_ >> 16), static_cast<Uint8>(clear_ >> 8),
                         static_cast<Uint8>(clear_), 255);
  SDL_RenderClear(renderer_);
}

// Tells whether the first thing drawn is an opaque box over the whole target, which makes clearing
// redundant. The first command with elements settles it, and any doubt answers false, so the frame
// is cleared.
bool DrawDataRenderer::OpaqueFirst(const Frame& frame) const {
  const ImDrawData* data = frame.data;
  const ImVec2 off = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
      if (cmd.UserCallback) return false;
      if (cmd.ElemCount == 0) continue;
      if (cmd.ElemCount < 6 || static_cast<SDL_Texture*>(cmd.GetTexID()) != atlas_) return false;
      // Drawn whole: the clip rectangle holds the target.
      if ((cmd.ClipRect.x - off.x) * frame.scaleX > 0.0f || (cmd.ClipRect.y - off.y) * frame.scaleY > 0.0f ||
          (cmd.ClipRect.z - off.x) * frame.scaleX < static_cast<float>(frame.width) ||
          (cmd.ClipRect.w - off.y) * frame.scaleY < static_cast<float>(frame.height))
        return false;
      const ImDrawList* list = data->CmdLists[n];
      const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* indices = list->IdxBuffer.Data + cmd.IdxOffset;
      if (!IsBoxQuad(vertices, indices)) return false;
      const ImDrawVert& a = vertices[indices[0]];
      const ImDrawVert& c = vertices[indices[2]];
      // The box's edges as DrawBox rounds them.
      return IsWhite(a, ImGui::GetFontTexUvWhitePixel()) && Channel(a.col, IM_COL32_A_SHIFT) == 255 &&
             std::round(a.pos.x) <= 0.0f && std::round(a.pos.y) <= 0.0f &&
             std::round(c.pos.x) >= static_cast<float>(frame.width) &&
             std::round(c.pos.y) >= static_cast<float>(frame.height);
    }
  return false;
}

// Puts everything up to the cover into the frame from the layer and returns true, or returns false
// with the caller left to draw it all. For a new picture that then stays the same, the first frame
// returns false, the second makes the layer and copies it, and the third only copies.
bool DrawDataRenderer::DrawLayer(const Frame& frame, Place cover) {
  const std::uint64_t hash = PrefixHash(frame, cover);
  const bool repeated = hash == lastCoverHash_;
  lastCoverHash_ = hash;
  const bool kept =
      layer_.texture && layer_.hash == hash && layer_.width == frame.width && layer_.height == frame.height;
  if (!kept) {
    // Made only for a picture that stands still: one that changes every frame would pay for
    // the copy on top of drawing.
    if (!repeated) return false;
    if (!layer_.texture || layer_.width != frame.width || layer_.height != frame.height) {
      DropLayer();
      // DropLayer has just reset it; putting it back keeps this picture counted as repeated if the
      // texture cannot be made and the next frame tries again.
      lastCoverHash_ = hash;
      Uint32 format = SDL_PIXELFORMAT_RGB888;
      // The window's own pixel format lets the layer be copied without converting pixels.
      if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) format = SDL_GetWindowPixelFormat(window);
      layer_.texture =
          SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, frame.width, frame.height);
      if (!layer_.texture) return false;
      layer_.width = frame.width;
      layer_.height = frame.height;
    }
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, layer_.texture) != 0) {
      DropLayer();
      return false;
    }
    // The old hash is removed while the texture is being redrawn, so it never vouches for
    // half-drawn pixels.
    layer_.hash = 0;
    Clear();
    DrawRange(frame, {}, cover);
    SDL_SetRenderTarget(renderer_, target);
    layer_.hash = hash;
    // The record of what was drawn is kept with the pixels; a frame that only copies the layer
    // needs it for the see-through boxes on top.
    layer_.drawn = drawn_;
  }
  // The layer covers the whole target: nothing needs clearing under it.
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetTextureBlendMode(layer_.texture, SDL_BLENDMODE_NONE);
  SDL_RenderCopy(renderer_, layer_.texture, nullptr, nullptr);
  drawn_ = layer_.drawn;
  return true;
}

// Draws one frame. The counter must advance before DropUnused, and drawn_ must be empty before the
// first draw, since both are judged against the current frame.
void DrawDataRenderer::Render(ImDrawData* drawData, std::uint32_t clear) {
  ++frame_;
  DropUnused();
  drawn_.clear();
  clear_ = clear;
  layerCopied_ = false;
  SDL_Renderer* renderer = renderer_;
  float rsx = 1.0f, rsy = 1.0f;
  SDL_RenderGetScale(renderer, &rsx, &rsy);
  Frame frame;
  frame.data = drawData;
  // The scale is applied once: a 1280 by 720 display with a framebuffer scale of 2 gives a 2560 by
  // 1440 frame at renderer scale 1, but stays 1280 by 720 when the renderer itself scales by 2.
  frame.scaleX = rsx == 1.0f ? drawData->FramebufferScale.x : 1.0f;
  frame.scaleY = rsy == 1.0f ? drawData->FramebufferScale.y : 1.0f;
  frame.width = static_cast<int>(drawData->DisplaySize.x * frame.scaleX);
  frame.height = static_cast<int>(drawData->DisplaySize.y * frame.scaleY);
  if (frame.width <= 0 || frame.height <= 0) {
    Clear();
    return;
  }

  SDL_Rect oldViewport, oldClip;
  bool oldClipOn = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
  SDL_RenderGetViewport(renderer, &oldViewport);
  SDL_RenderGetClipRect(renderer, &oldClip);
  SDL_RenderSetViewport(renderer, nullptr);
  SDL_RenderSetClipRect(renderer, nullptr);
  // Read anew each frame, because the atlas texture changes when the fonts are rebuilt.
  atlas_ = static_cast<SDL_Texture*>(ImGui::GetIO().Fonts->TexID);

  // A kept layer is drawn at the renderer's own scale only, to a target of the frame's size.
  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
  Place cover;
  // FindCover comes last, so the triangles are walked only when a layer could be used at all.
  bool layered = options_.boxes && options_.shortcuts && rsx == 1.0f && rsy == 1.0f &&
                 outWidth == frame.width && outHeight == frame.height && FindCover(frame, &cover);
  if (!layered) {
    DropLayer();
  } else if (DrawLayer(frame, cover)) {
    layerCopied_ = true;
  } else {
    // The picture has not stood still yet or the layer could not be made, so the whole frame is
    // drawn from the start.
    layered = false;
  }
  if (!layered && !(options_.boxes && options_.shortcuts && OpaqueFirst(frame))) Clear();
  // The end place is one past the last list, so everything left is drawn; with a layer, drawing
  // resumes right after the cover.
  DrawRange(frame, layered ? cover : Place{}, Place{drawData->CmdListsCount, 0, 0});
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_RenderSetViewport(renderer, &oldViewport);
  SDL_RenderSetClipRect(renderer, oldClipOn ? &oldClip : nullptr);
}

}  // namespace render
