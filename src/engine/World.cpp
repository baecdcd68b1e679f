/*
 * Turns the drawable components of active objects into a flat list of primitives in world
 * coordinates, and holds the material and camera code that goes with them. World::Collect walks
 * the object trees scene by scene, passes each enabled drawable to World::PrimitivesOf, then sorts
 * the results by sortingOrder. PrimitivesOf composes the object's position, rotation and scale
 * into a Placement and runs the shape's local points through it. Cameras register themselves in
 * one shared list on construction and leave it on destruction; Camera::main searches that list.
 */
#include "engine/World.h"

#include <algorithm>
#include <cmath>

#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "engine/detail/EngineState.h"

namespace engine {

namespace {

// The list is built on first use, so a camera created during static initialisation still finds it
// ready.
std::vector<Camera*>& Cameras() {
  static std::vector<Camera*> all;
  return all;
}

constexpr std::string_view MAIN_TEX = "_MainTex";
constexpr std::string_view MAIN_COLOR = "_Color";

// Local (x, y) to world (x, y) through the object's composed transform.
struct Placement {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale;
  // Scales first, then rotates, then moves; z is dropped at the end. Without rotation, local (1,
  // 1) at scale (2, 3) and position (10, 0) becomes (12, 3).
  Vector2 operator()(Vector2 local) const {
    Vector3 p = rotation * Vector3{local.x * scale.x, local.y * scale.y, 0.0f};
    return {position.x + p.x, position.y + p.y};
  }
};

Placement PlacementOf(const GameObject& o) { return {o.worldPosition(), o.worldRotation(), o.worldScale()}; }

// More segments for larger circles, within 24 to 96: a radius of 0.5 gives 12 and is raised to 24,
// a radius of 2 gives 48, and from 4 upwards it stays at 96.
int CircleSegments(float worldRadius) { return std::clamp(static_cast<int>(worldRadius * 24.0f), 24, 96); }

// A line has one width even under uneven scale, so the two axes are averaged: scale (2, 1) widens
// lines by 1.5. Absolute values keep a mirrored object from getting a negative width.
float MeanScale(const Placement& at) { return (std::fabs(at.scale.x) + std::fabs(at.scale.y)) / 2; }

// Appends a parent's primitives before its children's. The early return also skips the whole
// subtree, so children of an inactive or dying object are not drawn.
void CollectObject(const GameObject* o, std::vector<WorldPrimitive>& out) {
  if (!o->activeInHierarchy() || o->isDestroyPending()) return;
  for (const auto& c : o->components())
    if (auto* d = dynamic_cast<const WorldDrawable*>(c.get()); d && d->enabled()) {
      std::vector<WorldPrimitive> p = World::PrimitivesOf(*d);
      out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
    }
  for (const GameObject* child : o->children()) CollectObject(child, out);
}

}  // namespace

// The main texture's offset lives in the public field that PrimitivesOf reads; other names go to a
// map, where setting a name again overwrites its value.
void Material::SetTextureOffset(std::string_view property, Vector2 offset) {
  if (property == MAIN_TEX)
    mainTextureOffset = offset;
  else
    offsets_[std::string(property)] = offset;
}

// A name that was never set gives a zero offset, and the lookup adds no entry. The scale and
// colour getters work the same way, with one and white as their neutral values.
Vector2 Material::GetTextureOffset(std::string_view property) const {
  if (property == MAIN_TEX) return mainTextureOffset;
  auto it = offsets_.find(property);
  return it != offsets_.end() ? it->second : Vector2{};
}

void Material::SetTextureScale(std::string_view property, Vector2 scale) {
  if (property == MAIN_TEX)
    mainTextureScale = scale;
  else
    scales_[std::string(property)] = scale;
}

Vector2 Material::GetTextureScale(std::string_view property) const {
  if (property == MAIN_TEX) return mainTextureScale;
  auto it = scales_.find(property);
  return it != scales_.end() ? it->second : Vector2::one();
}

void Material::SetColor(std::string_view property, Color value) {
  if (property == MAIN_COLOR)
    color = value;
  else
    colors_[std::string(property)] = value;
}

Color Material::GetColor(std::string_view property) const {
  if (property == MAIN_COLOR) return color;
  auto it = colors_.find(property);
  return it != colors_.end() ? it->second : Color::white();
}

Camera::Camera() { Cameras().push_back(this); }

Camera::~Camera() { std::erase(Cameras(), this); }

float Camera::aspect() const {
  // With no usable screen size the reference shape stands in, which also avoids a division by
  // zero.
  int w = App::screenWidth(), h = App::screenHeight();
  return h > 0 && w > 0 ? static_cast<float>(w) / h : REFERENCE_WIDTH / REFERENCE_HEIGHT;
}

// Shifts the point by half the view and divides by the full view. With size 5, aspect 2 and the
// camera at the origin, halfW is 10, so world (5, 0) maps to (0.75, 0.5). A size of zero or less
// would divide by zero, so it yields the centre.
Vector2 Camera::WorldToViewportPoint(Vector3 world) const {
  Vector3 eye = gameObject() ? gameObject()->worldPosition() : Vector3{};
  float halfH = orthographicSize, halfW = orthographicSize * aspect();
  if (halfH <= 0.0f) return {0.5f, 0.5f};
  return {(world.x - eye.x + halfW) / (2 * halfW), (world.y - eye.y + halfH) / (2 * halfH)};
}

// Inverse of WorldToViewportPoint for a positive size: viewport x 0.75 becomes 0.5 of halfW 10,
// which is world x 5. The result lies on the z = 0 plane.
Vector3 Camera::ViewportToWorldPoint(Vector2 viewport) const {
  Vector3 eye = gameObject() ? gameObject()->worldPosition() : Vector3{};
  float halfH = orthographicSize, halfW = orthographicSize * aspect();
  return {eye.x + (viewport.x * 2 - 1) * halfW, eye.y + (viewport.y * 2 - 1) * halfH, 0.0f};
}

// Several matches are settled by construction order, as that is the order of the list. The first
// enabled camera is remembered while the search for a tagged one goes on.
Camera* Camera::main() {
  Camera* first = nullptr;
  for (Camera* c : Cameras()) {
    if (!c->isActiveAndEnabled()) continue;
    if (c->gameObject()->tag == "MainCamera") return c;
    if (!first) first = c;
  }
  return first;
}

const std::vector<Camera*>& Camera::All() { return Cameras(); }

Color WorldDrawable::EffectiveColor() const {
  if (!material) return color;
  const Color& m = material->color;
  return {color.r * m.r, color.g * m.g, color.b * m.b, color.a * m.a};
}

// Fills in what the kinds share, then picks the branch by the drawable's dynamic type. A branch
// with nothing to draw returns an empty list, as does a type not handled here.
std::vector<WorldPrimitive> World::PrimitivesOf(const WorldDrawable& d) {
  const GameObject* o = d.gameObject();
  if (!o) return {};
  Placement at = PlacementOf(*o);
  WorldPrimitive p;
  p.color = d.EffectiveColor();
  p.source = o;
  p.sortingOrder = d.sortingOrder;
  if (d.material) {
    p.texture = d.material->mainTexture;
    p.uvOffset = d.material->mainTextureOffset;
    p.uvScale = d.material->mainTextureScale;
  }
  float lineScale = MeanScale(at);

  if (auto* c = dynamic_cast<const CircleShape*>(&d)) {
    if (c->radius <= 0.0f) return {};
    int n = CircleSegments(c->radius * lineScale);
    for (int i = 0; i < n; ++i) {
      float a = 2.0f * Mathf::PI * static_cast<float>(i) / static_cast<float>(n);
      // Scale is applied per point, so an unevenly scaled circle comes out as an ellipse.
      p.points.push_back(at({c->radius * std::cos(a), c->radius * std::sin(a)}));
    }
    p.kind = c->filled ? WorldPrimitive::Kind::Polygon : WorldPrimitive::Kind::Polyline;
    p.closed = true;
    p.lineWidth = c->lineWidth * lineScale;
  } else if (auto* r = dynamic_cast<const RectShape*>(&d)) {
    float hw = r->size.x / 2, hh = r->size.y / 2;
    if (hw <= 0.0f || hh <= 0.0f) return {};
    // A radius above half the shorter side would make the corner arcs overlap, so it is cut there:
    // a 4 by 2 rectangle rounds by at most 1.
    float cr = std::clamp(r->cornerRadius, 0.0f, std::min(hw, hh));
    if (cr <= 0.0f) {
      p.points = {at({-hw, -hh}), at({hw, -hh}), at({hw, hh}), at({-hw, hh})};
    } else {
      // Rounded corners as arcs, counter-clockwise from the bottom right corner.
      const Vector2 centres[4] = {
          {hw - cr, -hh + cr}, {hw - cr, hh - cr}, {-hw + cr, hh - cr}, {-hw + cr, -hh + cr}};
      constexpr int ARC = 6;
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= ARC; ++i) {
          // Corner k sweeps the quarter turn from (k - 1) * 90 degrees: k = 0 runs from -90 to 0
          // round the bottom right centre. Both ends are included, giving 7 points a corner and 28
          // in all.
          float a = Mathf::PI * 0.5f * (static_cast<float>(k) - 1.0f + static_cast<float>(i) / ARC);
          p.points.push_back(at(centres[k] + Vector2{cr * std::cos(a), cr * std::sin(a)}));
        }
    }
    p.kind = r->filled ? (p.texture ? WorldPrimitive::Kind::Quad : WorldPrimitive::Kind::Polygon)
                       : WorldPrimitive::Kind::Polyline;
    // A Quad has exactly four corners, so a textured filled rectangle gives up its arcs for the
    // plain outline.
    if (p.kind == WorldPrimitive::Kind::Quad && cr > 0.0f)
      p.points = {at({-hw, -hh}), at({hw, -hh}), at({hw, hh}), at({-hw, hh})};
    p.closed = true;
    p.lineWidth = r->lineWidth * lineScale;
  } else if (auto* l = dynamic_cast<const LineShape*>(&d)) {
    if (l->points.size() < 2) return {};
    for (Vector2 q : l->points) p.points.push_back(at(q));
    p.kind = WorldPrimitive::Kind::Polyline;
    p.closed = l->loop;
    p.lineWidth = l->width * lineScale;
  } else if (auto* g = dynamic_cast<const PolygonShape*>(&d)) {
    if (g->points.size() < 3) return {};
    for (Vector2 q : g->points) p.points.push_back(at(q));
    p.kind = g->filled ? WorldPrimitive::Kind::Polygon : WorldPrimitive::Kind::Polyline;
    p.closed = true;
    p.lineWidth = g->lineWidth * lineScale;
  } else if (auto* s = dynamic_cast<const SpriteRenderer*>(&d)) {
    if (!s->sprite || s->size.x <= 0.0f || s->size.y <= 0.0f) return {};
    // A flip negates the half extent, which swaps corners while their slots keep their meaning.
    // With size (2, 1) and flipX, the bottom left slot holds local (1, -0.5), so the image is
    // mirrored.
    float hw = s->size.x / 2 * (s->flipX ? -1.0f : 1.0f);
    float hh = s->size.y / 2 * (s->flipY ? -1.0f : 1.0f);
    p.points = {at({-hw, -hh}), at({hw, -hh}), at({hw, hh}), at({-hw, hh})};
    p.kind = WorldPrimitive::Kind::Quad;
    // The sprite's own texture wins over the material's, which stays in place when the sprite has
    // none.
    if (s->sprite->texture) p.texture = s->sprite->texture;
    p.shape = s->sprite->name;
  } else if (auto* t = dynamic_cast<const TextMesh*>(&d)) {
    if (t->text.empty() || t->characterSize <= 0.0f) return {};
    p.kind = WorldPrimitive::Kind::Text;
    p.points = {at({0, 0})};
    p.text = t->text;
    p.textHeight = t->characterSize * std::fabs(at.scale.y);
    p.anchor = t->anchor;
    // Clears the texture that the shared part may have taken from the material.
    p.texture = nullptr;
  } else {
    return {};
  }
  return {std::move(p)};
}

std::vector<WorldPrimitive> World::Collect() {
  std::vector<WorldPrimitive> out;
  // Each loaded scene in order, then the objects kept across scene changes (as the UI does).
  for (int i = 0; i < SceneManager::sceneCount(); ++i) {
    Scene scene = SceneManager::GetSceneAt(i);
    for (const GameObject* root : scene.GetRootGameObjects()) CollectObject(root, out);
  }
  for (const GameObject* root : Scene{detail::DONT_DESTROY_ON_LOAD_SCENE, ""}.GetRootGameObjects())
    CollectObject(root, out);
  // The sort must be stable: orders 1, 0, 1 become 0, 1, 1 with the two 1s still in object order.
  std::stable_sort(out.begin(), out.end(), [](const WorldPrimitive& a, const WorldPrimitive& b) {
    return a.sortingOrder < b.sortingOrder;
  });
  return out;
}

}  // namespace engine
