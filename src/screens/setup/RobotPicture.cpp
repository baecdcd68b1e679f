/*
 * Rasterises a figure on the CPU into a texture. Draw gathers the world primitives from the
 * figure's parts, sorts them by drawing order and maps their points to pixels. Polygons are then
 * filled by counting samples in CoverRow, and polylines are drawn by measuring distances with
 * SegmentDistance. Both go through Canvas::Blend into one pixel buffer that starts fully clear,
 * and the texture receives that buffer once, after the last shape. Later shapes therefore cover
 * earlier ones.
 */
#include "screens/setup/RobotPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/GameObject.h"
#include "engine/World.h"
#include "screens/setup/RobotFigure.h"

namespace OrvelConnect {

using engine::Color;
using engine::Vector2;

namespace {

struct Canvas {
  engine::Texture2D& texture;
  std::vector<Color> pixels;
  int width, height;

  // Lays a colour over the pixel with straight (not premultiplied) alpha, hence the division by
  // the resulting alpha. An opaque red at coverage 0.5 on a clear pixel gives alpha 0.5 and still
  // full red, so soft edges don't darken. Positions outside the canvas are ignored.
  void Blend(int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0f) return;
    const float a = c.a * std::min(coverage, 1.0f);
    Color& d = pixels[static_cast<std::size_t>(y) * width + x];
    const float out = a + d.a * (1.0f - a);
    if (out <= 0.0f) return;
    d = {(c.r * a + d.r * d.a * (1.0f - a)) / out, (c.g * a + d.g * d.a * (1.0f - a)) / out,
         (c.b * a + d.b * d.a * (1.0f - a)) / out, out};
  }
};

// Projects p onto the line through a and b and clamps to the ends, which gives lines round caps
// and joints. A segment of no length counts as the point a, avoiding a division by zero.
float SegmentDistance(Vector2 p, Vector2 a, Vector2 b) {
  const Vector2 ab{b.x - a.x, b.y - a.y};
  const float length2 = ab.x * ab.x + ab.y * ab.y;
  float t = length2 > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return Vector2::Distance(p, {a.x + ab.x * t, a.y + ab.y * t});
}

// Adds to `cover` (one count per pixel from x0 on) the samples at x + 0.25 and x + 0.75 of the
// sample row at height `py` that lie inside the polygon (even-odd rule): between the 1st and 2nd
// edge crossing, the 3rd and 4th, and so on.
void CoverRow(const std::vector<Vector2>& polygon, float py, int x0, std::vector<int>& cover,
              std::vector<float>& crossings) {
  crossings.clear();
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Vector2 a = polygon[i], b = polygon[j];
    // The strict test on both ends counts a corner lying exactly on the row once for a passing
    // outline, and skips level edges, so the division never meets zero and the crossings come in
    // pairs.
    if ((a.y > py) != (b.y > py)) crossings.push_back((b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x);
  }
  std::sort(crossings.begin(), crossings.end());
  const int width = static_cast<int>(cover.size());
  // For a span from 2.3 to 4.6, the samples at 0.25 hit pixels 3 and 4 and those at 0.75 hit
  // pixels 2 and 3, so pixel 3 gains two counts from this row.
  for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
    for (float sx : {0.25f, 0.75f}) {
      // Pixels whose sample x + sx lies in [from, to).
      const int first = std::max(0, static_cast<int>(std::ceil(crossings[k] - sx)) - x0);
      const int last = std::min(width, static_cast<int>(std::ceil(crossings[k + 1] - sx)) - x0);
      for (int x = first; x < last; ++x) ++cover[static_cast<std::size_t>(x)];
    }
}

// The bounding box of points, widened by `margin`, clipped to the canvas.
void Bounds(const std::vector<Vector2>& points, float margin, const Canvas& canvas, int& x0, int& y0, int& x1,
            int& y1) {
  // Needs at least one point. For a shape wholly off the canvas the result can be an empty range
  // (x1 below x0 or y1 below y0), which the callers' loops pass over.
  float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const Vector2& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  x0 = std::max(0, static_cast<int>(std::floor(minX - margin)));
  y0 = std::max(0, static_cast<int>(std::floor(minY - margin)));
  x1 = std::min(canvas.width - 1, static_cast<int>(std::ceil(maxX + margin)));
  y1 = std::min(canvas.height - 1, static_cast<int>(std::ceil(maxY + margin)));
}

}  // namespace

void RobotPicture::Draw(const RobotFigure& figure, engine::Texture2D& target) {
  const int width = target.width(), height = target.height();
  // With no area to draw on or no object behind the figure, the target keeps its old content.
  if (width <= 0 || height <= 0 || !figure.gameObject()) return;
  Canvas canvas{target, std::vector<Color>(static_cast<std::size_t>(width) * height, Color::clear()), width,
                height};

  // Shapes in drawing order, in the figure's own units (undoing its placement in the world).
  const engine::GameObject& root = *figure.gameObject();
  const engine::Vector3 origin = root.worldPosition();
  const engine::Vector3 scale = root.worldScale();
  std::vector<engine::WorldPrimitive> primitives;
  for (const engine::GameObject* part : root.children())
    for (auto* drawable : part->GetComponents<engine::WorldDrawable>())
      for (auto& p : engine::World::PrimitivesOf(*drawable)) primitives.push_back(std::move(p));
  // Stable, so that parts with equal sorting order keep the order in which they were collected.
  std::stable_sort(primitives.begin(), primitives.end(),
                   [](const auto& a, const auto& b) { return a.sortingOrder < b.sortingOrder; });

  // Six percent more than the figure's height leaves a narrow margin above and below; the shorter
  // side of the picture sets the scale.
  const float unitsHigh = RobotFigure::HEIGHT * 1.06f;
  const float pixelsPerUnit = std::min(static_cast<float>(width), static_cast<float>(height)) / unitsHigh;
  // World y grows upwards and picture rows run downwards, so y is subtracted: the figure's origin
  // lands in the middle and a point above it in a smaller row. An axis scaled to zero collapses
  // onto the middle instead of dividing by zero.
  auto toPixels = [&](Vector2 world) {
    const float x = scale.x != 0.0f ? (world.x - origin.x) / scale.x : 0.0f;
    const float y = scale.y != 0.0f ? (world.y - origin.y) / scale.y : 0.0f;
    return Vector2{width / 2.0f + x * pixelsPerUnit, height / 2.0f - y * pixelsPerUnit};
  };
  // A line has one width but the figure two scales, so their mean size is used to bring the width
  // back to the figure's units.
  const float lineScale = (std::fabs(scale.x) + std::fabs(scale.y)) / 2.0f;

  std::vector<float> crossings;
  for (const engine::WorldPrimitive& p : primitives) {
    if (p.points.empty()) continue;
    std::vector<Vector2> points;
    for (const Vector2& q : p.points) points.push_back(toPixels(q));
    int x0, y0, x1, y1;
    if (p.kind == engine::WorldPrimitive::Kind::Polygon) {
      Bounds(points, 1.0f, canvas, x0, y0, x1, y1);
      // Four samples a pixel for smooth edges, counted a row of samples at a time.
      std::vector<int> cover(static_cast<std::size_t>(std::max(0, x1 - x0 + 1)));
      for (int y = y0; y <= y1; ++y) {
        std::fill(cover.begin(), cover.end(), 0);
        for (float sy : {0.25f, 0.75f}) CoverRow(points, static_cast<float>(y) + sy, x0, cover, crossings);
        for (int x = x0; x <= x1; ++x) {
          const int hits = cover[static_cast<std::size_t>(x - x0)];
          // Three of the four samples inside give coverage 0.75.
          if (hits > 0) canvas.Blend(x, y, p.color, static_cast<float>(hits) / 4.0f);
        }
      }
    } else if (p.kind == engine::WorldPrimitive::Kind::Polyline) {
      // Half the line width in pixels, at least 0.5, so that thin lines stay visible in a small
      // picture.
      const float half =
          std::max(0.5f, p.lineWidth / (lineScale > 0.0f ? lineScale : 1.0f) * pixelsPerUnit / 2.0f);
      Bounds(points, half + 1.0f, canvas, x0, y0, x1, y1);
      // A closed line gets one more segment, from the last point back to the first through the
      // modulo below.
      const std::size_t segments = p.closed ? points.size() : points.size() - 1;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const Vector2 centre{x + 0.5f, y + 0.5f};
          float nearest = 1e9f;
          for (std::size_t i = 0; i < segments; ++i)
            nearest = std::min(nearest, SegmentDistance(centre, points[i], points[(i + 1) % points.size()]));
          // Coverage falls from 1 to 0 across one pixel around the edge: with half = 2 it is full
          // up to distance 1.5, 0.5 at 2 and gone at 2.5. Blending once with the nearest segment
          // keeps joints of see-through lines from being painted twice.
          canvas.Blend(x, y, p.color, half + 0.5f - nearest);
        }
    }
  }
  target.SetPixels(canvas.pixels);
}

}  // namespace OrvelConnect
