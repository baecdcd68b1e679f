/*
 * Turns each collected world primitive into window pixels through the main camera, then hands it
 * to the ImGui draw list by kind. Corners are converted once, before the kind is looked at, while
 * line widths and text heights are scaled separately by the pixels per world unit. A quad tries
 * its sources in turn: drawn art, then a texture, then a named shape, then a plain fill.
 */
#include "render/WorldPainter.h"

#include <imgui.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/World.h"
#include "render/DrawHelpers.h"

namespace render {

bool WorldPainter::Paint(ImDrawList* list, int windowWidth, int windowHeight, double seconds) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return false;
  // The orthographic size is half the visible height in world units, so a size of 5 in a 720-pixel
  // window gives 720 / 10 = 72 pixels per unit.
  float w = static_cast<float>(windowWidth), h = static_cast<float>(windowHeight);
  // The camera's background is the window's clear colour (the front end sets it).
  float pixelsPerUnit = camera->orthographicSize > 0 ? h / (2 * camera->orthographicSize) : 1.0f;
  // Viewport y grows upwards and window y downwards, hence the flip: (0.25, 0.75) in a 1280 by 720
  // window lands at (320, 180).
  auto toWindow = [&](engine::Vector2 p) {
    engine::Vector2 v = camera->WorldToViewportPoint({p.x, p.y, 0});
    return ImVec2{v.x * w, (1 - v.y) * h};
  };
  using Kind = engine::WorldPrimitive::Kind;
  for (const engine::WorldPrimitive& p : engine::World::Collect()) {
    std::vector<ImVec2> pts;
    pts.reserve(p.points.size());
    for (engine::Vector2 q : p.points) pts.push_back(toWindow(q));
    ImU32 color = ToU32(p.color);
    switch (p.kind) {
      case Kind::Polygon:
        FillPolygon(list, pts, color);
        break;
      case Kind::Polyline:
        list->AddPolyline(pts.data(), static_cast<int>(pts.size()), color, p.closed ? ImDrawFlags_Closed : 0,
                          std::max(1.0f, p.lineWidth * pixelsPerUnit));
        break;
      case Kind::Quad: {
        // The code below indexes pts[0] to pts[3], so a quad with another number of corners is
        // skipped.
        if (pts.size() != 4) break;
        // A drawn picture, rasterised for the quad's size on screen; turned with the object.
        std::string_view art = p.texture && ArtCache::IsArtName(p.texture->name)
                                   ? std::string_view(p.texture->name)
                               : ArtCache::IsArtName(p.shape) ? std::string_view(p.shape)
                                                              : std::string_view();
        if (!art.empty()) {
          auto length = [](ImVec2 a, ImVec2 b) { return std::hypot(b.x - a.x, b.y - a.y); };
          if (SDL_Texture* picture =
                  textures_.art().Get(art, length(pts[0], pts[1]), length(pts[0], pts[3]))) {
            // The corners go in backwards so that pts[3] gets the picture's top left (0, 0) and
            // pts[0] its bottom left (0, 1).
            list->AddImageQuad(static_cast<ImTextureID>(picture), pts[3], pts[2], pts[1], pts[0], {0, 0},
                               {1, 0}, {1, 1}, {0, 1}, color);
            break;
          }
        }
        SDL_Texture* texture = p.texture ? textures_.Get(p.texture) : nullptr;
        if (texture) {
          ImVec2 uv0{p.uvOffset.x, p.uvOffset.y}, uv1{p.uvOffset.x + p.uvScale.x, p.uvOffset.y + p.uvScale.y};
          DrawTiledQuad(list, static_cast<ImTextureID>(texture), pts.data(), uv0, uv1, color);
        } else {
          ImVec2 mn{std::min({pts[0].x, pts[1].x, pts[2].x, pts[3].x}),
                    std::min({pts[0].y, pts[1].y, pts[2].y, pts[3].y})};
          ImVec2 mx{std::max({pts[0].x, pts[1].x, pts[2].x, pts[3].x}),
                    std::max({pts[0].y, pts[1].y, pts[2].y, pts[3].y})};
          if (!p.shape.empty() && SpriteRegistry::IsKnownShape(p.shape))
            DrawShape(list, p.shape, mn, mx, color, 0, seconds);
          else
            FillPolygon(list, pts, color);
        }
        break;
      }
      case Kind::Text: {
        if (pts.empty()) break;
        float px = p.textHeight * pixelsPerUnit;
        ImFont* font = fonts_.For(px);
        ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0, p.text.c_str());
        int anchor = static_cast<int>(p.anchor);
        // The anchor is a cell of a 3 by 3 grid, row by row: 5 gives column 2 and row 1, so hx = 1
        // and vy = 0.5, and the text ends at the point, centred vertically.
        float hx = static_cast<float>(anchor % 3) / 2.0f, vy = static_cast<float>(anchor / 3) / 2.0f;
        list->AddText(font, px, {pts[0].x - size.x * hx, pts[0].y - size.y * vy}, color, p.text.c_str());
        break;
      }
    }
  }
  return true;
}

}  // namespace render
