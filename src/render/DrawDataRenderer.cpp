#include "render/DrawDataRenderer.h"

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstddef>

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

void DrawBox(SDL_Renderer* renderer, SDL_Texture* texture, const ImDrawVert& a, const ImDrawVert& c) {
  Uint8 r = static_cast<Uint8>(a.col >> IM_COL32_R_SHIFT), g = static_cast<Uint8>(a.col >> IM_COL32_G_SHIFT),
        b = static_cast<Uint8>(a.col >> IM_COL32_B_SHIFT), al = static_cast<Uint8>(a.col >> IM_COL32_A_SHIFT);
  // Edges snapped to whole pixels, so that boxes that meet leave no seam between them.
  float x0 = std::round(a.pos.x), y0 = std::round(a.pos.y), x1 = std::round(c.pos.x),
        y1 = std::round(c.pos.y);
  if (x1 <= x0 || y1 <= y0) return;
  SDL_FRect dst{x0, y0, x1 - x0, y1 - y0};
  if (!texture) {
    SDL_SetRenderDrawBlendMode(renderer, al == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, r, g, b, al);
    SDL_RenderFillRectF(renderer, &dst);
    return;
  }
  int w = 0, h = 0;
  SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
  SDL_Rect src{static_cast<int>(std::lround(a.uv.x * static_cast<float>(w))),
               static_cast<int>(std::lround(a.uv.y * static_cast<float>(h))),
               static_cast<int>(std::lround((c.uv.x - a.uv.x) * static_cast<float>(w))),
               static_cast<int>(std::lround((c.uv.y - a.uv.y) * static_cast<float>(h)))};
  if (src.w <= 0 || src.h <= 0) return;
  SDL_SetTextureColorMod(texture, r, g, b);
  SDL_SetTextureAlphaMod(texture, al);
  SDL_RenderCopyF(renderer, texture, &src, &dst);
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
}

}  // namespace

void RenderDrawData(SDL_Renderer* renderer, ImDrawData* drawData, bool boxes) {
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
  ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  ImVec2 off = drawData->DisplayPos;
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
          DrawBox(renderer, isAtlas && IsWhite(a, white) ? nullptr : texture, a, vertices[indices[t + 2]]);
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
