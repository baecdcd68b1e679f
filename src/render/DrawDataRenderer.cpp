#include "render/DrawDataRenderer.h"

#include <SDL.h>
#include <imgui.h>

#include <cstddef>

namespace render {

namespace {

bool IsWhite(const ImDrawVert& v, ImVec2 white) { return v.uv.x == white.x && v.uv.y == white.y; }

void Draw(SDL_Renderer* renderer, SDL_Texture* texture, const ImDrawVert* vertices, int vertexCount,
          const ImDrawIdx* indices, int indexCount) {
  if (indexCount <= 0) return;
  const char* base = reinterpret_cast<const char*>(vertices);
  SDL_RenderGeometryRaw(renderer, texture,
                        reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                        reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                        reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), sizeof(ImDrawVert),
                        vertexCount, indices, indexCount, sizeof(ImDrawIdx));
}

}  // namespace

void RenderDrawData(SDL_Renderer* renderer, ImDrawData* drawData) {
  float rsx = 1.0f, rsy = 1.0f;
  SDL_RenderGetScale(renderer, &rsx, &rsy);
  ImVec2 scale{rsx == 1.0f ? drawData->FramebufferScale.x : 1.0f, rsy == 1.0f ? drawData->FramebufferScale.y : 1.0f};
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
      if (cmd.GetTexID() != atlas) {
        Draw(renderer, texture, vertices, vertexCount, indices, count);
        continue;
      }
      // Runs of triangles of one kind, in order: opaque solid ones are written without blending.
      enum Kind { OPAQUE = 0, TRANSLUCENT = 1, TEXTURED = 2 };
      auto kindOf = [&](int t) {
        const ImDrawVert& a = vertices[indices[t]];
        const ImDrawVert& b = vertices[indices[t + 1]];
        const ImDrawVert& c = vertices[indices[t + 2]];
        if (!IsWhite(a, white) || !IsWhite(b, white) || !IsWhite(c, white)) return TEXTURED;
        bool opaque = (a.col & IM_COL32_A_MASK) == IM_COL32_A_MASK && (b.col & IM_COL32_A_MASK) == IM_COL32_A_MASK &&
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
      for (int t = 0; t < count; t += 3) {
        Kind k = kindOf(t);
        if (t == 0) {
          kind = k;
        } else if (k != kind) {
          flush(kind, start, t);
          start = t;
          kind = k;
        }
      }
      if (count > 0) flush(kind, start, count);
    }
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_RenderSetViewport(renderer, &oldViewport);
  SDL_RenderSetClipRect(renderer, oldClipOn ? &oldClip : nullptr);
}

}  // namespace render
