#pragma once
// The world as the game's playfield and the robot mirror describe it: an orthographic camera
// (size = half the visible height in world units) and drawable components on objects (circles,
// rectangles, lines, polygons, sprites and text) with colours and materials. World::Collect
// turns them into primitives in world coordinates, in object order, for the front end to draw
// and for tests to read. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Math.h"
#include "engine/ui/Texture2D.h"
#include "engine/ui/UiTypes.h"

namespace engine {

// Colour and texture of a surface. Texture properties by name; "_MainTex" is the main texture,
// "_Color" the main colour.
class Material {
 public:
  Material() = default;
  explicit Material(std::string materialName, Color c = Color::white())
      : name(std::move(materialName)), color(c) {}

  std::string name;
  Color color = Color::white();
  std::shared_ptr<Texture2D> mainTexture;
  Vector2 mainTextureScale = Vector2::one();
  Vector2 mainTextureOffset;

  void SetTextureOffset(std::string_view property, Vector2 offset);
  Vector2 GetTextureOffset(std::string_view property) const;
  void SetTextureScale(std::string_view property, Vector2 scale);
  Vector2 GetTextureScale(std::string_view property) const;
  void SetColor(std::string_view property, Color value);
  Color GetColor(std::string_view property) const;

 private:
  std::map<std::string, Vector2, std::less<>> offsets_;
  std::map<std::string, Vector2, std::less<>> scales_;
  std::map<std::string, Color, std::less<>> colors_;
};

class Camera : public Behaviour {
 public:
  Camera();
  ~Camera() override;

  bool orthographic = true;
  // Half the visible height, in world units.
  float orthographicSize = 5.0f;
  Color backgroundColor = Color::FromRgba32(25, 60, 70);
  // Cameras with a higher depth draw later (on top).
  float depth = 0.0f;

  // Width over height of the view (the screen's shape).
  float aspect() const;
  // World point to viewport (0,0 bottom left .. 1,1 top right), from this camera's position.
  Vector2 WorldToViewportPoint(Vector3 world) const;
  Vector3 ViewportToWorldPoint(Vector2 viewport) const;

  // The enabled camera tagged "MainCamera" on an active object, else the first enabled one.
  static Camera* main();
  static const std::vector<Camera*>& All();
};

// Base of everything that draws in the world. The colour is multiplied by the material's.
class WorldDrawable : public Behaviour {
 public:
  Color color = Color::white();
  std::shared_ptr<Material> material;
  // Drawables with a higher order are drawn later; equal orders keep object order.
  int sortingOrder = 0;

  Color EffectiveColor() const;
};

class CircleShape : public WorldDrawable {
 public:
  float radius = 0.5f;
  bool filled = true;
  float lineWidth = 0.05f;
};

class RectShape : public WorldDrawable {
 public:
  Vector2 size = Vector2::one();
  float cornerRadius = 0.0f;
  bool filled = true;
  float lineWidth = 0.05f;
};

class LineShape : public WorldDrawable {
 public:
  std::vector<Vector2> points;
  float width = 0.1f;
  bool loop = false;
};

class PolygonShape : public WorldDrawable {
 public:
  std::vector<Vector2> points;
  bool filled = true;
  float lineWidth = 0.05f;
};

class SpriteRenderer : public WorldDrawable {
 public:
  std::shared_ptr<Sprite> sprite;
  Vector2 size = Vector2::one();
  bool flipX = false;
  bool flipY = false;
};

class TextMesh : public WorldDrawable {
 public:
  std::string text;
  // Height of a line of text in world units.
  float characterSize = 0.5f;
  TextAnchor anchor = TextAnchor::MiddleCenter;
};

// One thing to draw, in world coordinates (x right, y up).
struct WorldPrimitive {
  enum class Kind { Polygon = 0, Polyline = 1, Quad = 2, Text = 3 };
  Kind kind = Kind::Polygon;
  // Polygon and Polyline: the outline. Quad: corners bottom left, bottom right, top right,
  // top left. Text: its anchor point.
  std::vector<Vector2> points;
  Color color = Color::white();
  float lineWidth = 0.0f;
  bool closed = false;
  // Quads: a texture, else the sprite's shape name; uv offset and scale from the material.
  std::shared_ptr<Texture2D> texture;
  std::string shape;
  Vector2 uvOffset;
  Vector2 uvScale = Vector2::one();
  std::string text;
  float textHeight = 0.0f;
  TextAnchor anchor = TextAnchor::MiddleCenter;
  int sortingOrder = 0;
  const GameObject* source = nullptr;
};

class World {
 public:
  // Every enabled drawable on an active object, in drawing order.
  static std::vector<WorldPrimitive> Collect();
  // The primitives of one drawable (empty when it has nothing to draw).
  static std::vector<WorldPrimitive> PrimitivesOf(const WorldDrawable& drawable);
};

}  // namespace engine
