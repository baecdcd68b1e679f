/*
 * Turns simple shapes into ImGui draw-list primitives: fans, polygons, repeating pictures, rounded
 * boxes and shadows. Untextured shapes point at the atlas's white pixel, so they need no texture
 * change. FillPolygon chooses between one rectangle and the triangles Triangulate finds,
 * DrawShadow is built on FillRoundedRect, and that on DrawFan. The drawing functions append to the
 * list they are given, so call order is paint order: a shadow has to be drawn before its box.
 */
#include "render/DrawHelpers.h"

#include <algorithm>
#include <cmath>

#include "render/Theme.h"

namespace render {

void DrawFan(ImDrawList* list, ImVec2 centre, float radius, float fromAngle, float toAngle, ImU32 color,
             ImTextureID texture, ImVec2 boxMin, ImVec2 boxMax) {
  float sweep = toAngle - fromAngle;
  if (std::fabs(sweep) < 1e-4f || radius <= 0.0f) return;
  // A full turn gets 72 triangles, one per 5 degrees, so a half turn gets about 36; a tiny sweep
  // still gets two.
  int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * engine::Mathf::PI) * 72)));
  // The texture is set before space is reserved, so that the triangles land in a draw command that
  // uses it.
  if (texture) list->PushTextureID(texture);
  ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  // The lower bound keeps an empty box, which is also the default, from dividing by zero.
  float bw = std::max(1e-3f, boxMax.x - boxMin.x), bh = std::max(1e-3f, boxMax.y - boxMin.y);
  auto uv = [&](ImVec2 p) { return texture ? ImVec2{(p.x - boxMin.x) / bw, (p.y - boxMin.y) / bh} : white; };
  // PrimVtx writes one vertex and one index, and no corners are shared, so both counts are three
  // per triangle. The loop must write exactly what is reserved.
  list->PrimReserve(n * 3, n * 3);
  for (int i = 0; i < n; ++i) {
    float a0 = fromAngle + sweep * static_cast<float>(i) / n;
    float a1 = fromAngle + sweep * static_cast<float>(i + 1) / n;
    ImVec2 p0{centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0)};
    ImVec2 p1{centre.x + radius * std::cos(a1), centre.y + radius * std::sin(a1)};
    list->PrimVtx(centre, uv(centre), color);
    list->PrimVtx(p0, uv(p0), color);
    list->PrimVtx(p1, uv(p1), color);
  }
  if (texture) list->PopTextureID();
}

namespace {

// Twice the signed area of the triangle; the sign tells on which side of the line a-b the point c
// lies.
float Cross(ImVec2 a, ImVec2 b, ImVec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Works for either winding: a point is outside only when the three signs disagree. A point on an
// edge gives zero and counts as inside.
bool InTriangle(ImVec2 p, ImVec2 a, ImVec2 b, ImVec2 c) {
  float d1 = Cross(a, b, p), d2 = Cross(b, c, p), d3 = Cross(c, a, p);
  bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

}  // namespace

std::vector<int> Triangulate(const std::vector<ImVec2>& polygon) {
  std::vector<int> out;
  int n = static_cast<int>(polygon.size());
  if (n < 3) return out;
  float area = 0;
  for (int i = 0; i < n; ++i) {
    const ImVec2& a = polygon[static_cast<std::size_t>(i)];
    const ImVec2& b = polygon[static_cast<std::size_t>((i + 1) % n)];
    area += a.x * b.y - b.x * a.y;
  }
  // The sign of the summed area tells which way the corners run. Multiplying Cross by it makes
  // convex corners positive in both cases.
  float orientation = area >= 0 ? 1.0f : -1.0f;
  std::vector<int> idx(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) idx[static_cast<std::size_t>(i)] = i;
  // Each pass removes one corner or breaks, so n - 3 passes are enough and the guard is only a
  // backstop.
  int guard = n * n;
  while (idx.size() > 3 && guard-- > 0) {
    bool clipped = false;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      int ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i], ic = idx[(i + 1) % idx.size()];
      ImVec2 a = polygon[static_cast<std::size_t>(ia)], b = polygon[static_cast<std::size_t>(ib)],
             c = polygon[static_cast<std::size_t>(ic)];
      // Zero is skipped too, so a corner in the middle of a straight edge is not cut off as a
      // triangle without area.
      if (Cross(a, b, c) * orientation <= 0) continue;  // reflex corner
      bool empty = true;
      for (int j : idx)
        if (j != ia && j != ib && j != ic && InTriangle(polygon[static_cast<std::size_t>(j)], a, b, c)) {
          empty = false;
          break;
        }
      if (!empty) continue;
      // The triples index the caller's polygon, not idx, so they stay valid after the erase. The
      // scan then starts again because the neighbours have changed.
      out.insert(out.end(), {ia, ib, ic});
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // not a simple polygon: draw what was found
  }
  if (idx.size() == 3) out.insert(out.end(), {idx[0], idx[1], idx[2]});
  return out;
}

// Compares coordinates exactly, so a box turned even slightly is refused. For a box without area
// the corners are written although the result is false.
bool IsAxisAlignedBox(const std::vector<ImVec2>& p, ImVec2* min, ImVec2* max) {
  if (p.size() != 4) return false;
  // Either corner order: edges alternate between horizontal and vertical.
  bool startsHorizontal = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  bool startsVertical = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  if (!startsHorizontal && !startsVertical) return false;
  *min = {std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y)};
  *max = {std::max(p[0].x, p[2].x), std::max(p[0].y, p[2].y)};
  return max->x > min->x && max->y > min->y;
}

void FillPolygon(ImDrawList* list, const std::vector<ImVec2>& polygon, ImU32 color) {
  // An axis-aligned box goes as ImGui's rectangle (two triangles over the box), which the draw
  // data renderer hands to the software renderer as one rectangle fill.
  ImVec2 min, max;
  if (IsAxisAlignedBox(polygon, &min, &max)) {
    list->AddRectFilled(min, max, color);
    return;
  }
  std::vector<int> tris = Triangulate(polygon);
  if (tris.empty()) return;
  ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  list->PrimReserve(static_cast<int>(tris.size()), static_cast<int>(tris.size()));
  for (int i : tris) list->PrimVtx(polygon[static_cast<std::size_t>(i)], white, color);
}

void DrawTiledQuad(ImDrawList* list, ImTextureID texture, const ImVec2 corners[4], ImVec2 uvMin, ImVec2 uvMax,
                   ImU32 color) {
  // corners: bottom left, bottom right, top right, top left. u runs left to right, v top to bottom.
  auto at = [&](float s, float t) {  // s along bottom edge, t up
    ImVec2 bottom{corners[0].x + (corners[1].x - corners[0].x) * s,
                  corners[0].y + (corners[1].y - corners[0].y) * s};
    ImVec2 top{corners[3].x + (corners[2].x - corners[3].x) * s,
               corners[3].y + (corners[2].y - corners[3].y) * s};
    return ImVec2{bottom.x + (top.x - bottom.x) * t, bottom.y + (top.y - bottom.y) * t};
  };
  float du = uvMax.x - uvMin.x, dv = uvMax.y - uvMin.y;
  if (std::fabs(du) < 1e-6f || std::fabs(dv) < 1e-6f) return;
  constexpr int MAX_PIECES = 64;
  // Cuts each axis at the whole numbers between its ends: u from 0 to 2.5 gives 0, 1, 2, 2.5,
  // three pieces. An axis gets at most 64 pieces.
  std::vector<float> us{uvMin.x}, vs{uvMin.y};
  for (float k = std::floor(std::min(uvMin.x, uvMax.x)) + 1;
       k < std::max(uvMin.x, uvMax.x) && us.size() < MAX_PIECES; ++k)
    us.push_back(k);
  us.push_back(uvMax.x);
  for (float k = std::floor(std::min(uvMin.y, uvMax.y)) + 1;
       k < std::max(uvMin.y, uvMax.y) && vs.size() < MAX_PIECES; ++k)
    vs.push_back(k);
  vs.push_back(uvMax.y);
  // The cuts were collected upwards; a mirrored range needs them downwards, between ends that stay
  // in place: 2 to 0 becomes 2, 1, 0.
  if (du < 0) std::sort(us.begin() + 1, us.end() - 1, std::greater<float>());
  if (dv < 0) std::sort(vs.begin() + 1, vs.end() - 1, std::greater<float>());
  for (std::size_t i = 0; i + 1 < us.size(); ++i)
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      float u0 = us[i], u1 = us[i + 1], v0 = vs[j], v1 = vs[j + 1];
      // Moves each piece back into 0..1 by whole repeats, so 2 to 2.5 is drawn as 0 to 0.5.
      float base_u = std::floor(std::min(u0, u1)), base_v = std::floor(std::min(v0, v1));
      float s0 = (u0 - uvMin.x) / du, s1 = (u1 - uvMin.x) / du;
      // v grows downward while t grows upward.
      float t0 = 1 - (v0 - uvMin.y) / dv, t1 = 1 - (v1 - uvMin.y) / dv;
      list->AddImageQuad(texture, at(s0, t1), at(s1, t1), at(s1, t0), at(s0, t0), {u0 - base_u, v1 - base_v},
                         {u1 - base_u, v1 - base_v}, {u1 - base_u, v0 - base_v}, {u0 - base_u, v0 - base_v},
                         color);
    }
}

void FillRoundedRect(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 color, float rounding) {
  // On whole pixels, so that the corner fans meet the rectangles without a seam.
  min = {std::round(min.x), std::round(min.y)};
  max = {std::round(max.x), std::round(max.y)};
  // The radius is at most half the shorter side: a 100 by 20 box asked for 16 gets 10.
  float r = std::floor(std::min({rounding, (max.x - min.x) / 2, (max.y - min.y) / 2}));
  if (r < 1.0f) {
    list->AddRectFilled(min, max, color);
    return;
  }
  // The three rectangles and the corner fans do not overlap, so a see-through colour is not
  // blended twice.
  list->AddRectFilled({min.x, min.y + r}, {max.x, max.y - r}, color);
  list->AddRectFilled({min.x + r, min.y}, {max.x - r, min.y + r}, color);
  list->AddRectFilled({min.x + r, max.y - r}, {max.x - r, max.y}, color);
  const ImVec2 centres[4] = {
      {min.x + r, min.y + r}, {max.x - r, min.y + r}, {max.x - r, max.y - r}, {min.x + r, max.y - r}};
  for (int k = 0; k < 4; ++k) {
    // Starts at the left (PI) and goes a quarter turn clockwise per corner, matching the order of
    // the centres from the top left.
    float from = engine::Mathf::PI * (1.0f + 0.5f * static_cast<float>(k));
    DrawFan(list, centres[k], r, from, from + engine::Mathf::PI / 2, color);
  }
}

void DrawShadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, float offset) {
  // Only the band that shows below the box: the box covers the rest.
  float top = std::max(min.y, max.y - rounding * 2);
  engine::Color c = Theme::SHADOW;
  // Two boxes at half the alpha lie over each other, the second reaching half as far down, so the
  // shadow fades in two steps.
  c.a = Theme::SHADOW.a / 2;
  FillRoundedRect(list, {min.x + 1, top}, {max.x - 1, max.y + offset}, ToU32(c), rounding);
  FillRoundedRect(list, {min.x + 2, top}, {max.x - 2, max.y + offset * 0.5f}, ToU32(c), rounding);
}

}  // namespace render
