#include "game/Playfield.h"

#include <cmath>

#include "game/Physics.h"

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

namespace {

// The drawn part of each box of a pole layout, by its place in the layout after the gate.
const char* const POLE_ART[] = {"art:hoop-rim-front", "art:hoop-board", "art:hoop-post"};

// Adds a box that is DEPTH thick in z, so objects at slightly different z still touch. The
// collider is returned for settings such as friction or the trigger flag.
Collider* AddBox(GameObject* go, Vector2 size, float bounciness = 0.3f) {
  auto* c = go->AddComponent<Collider>();
  c->shape = ColliderShape::BOX;
  c->size = {size.x, size.y, Playfield::DEPTH};
  c->bounciness = bounciness;
  return c;
}

// A drawn picture over a body, of the body's size.
engine::SpriteRenderer* AddArt(GameObject* go, const char* art, Vector2 size, int order) {
  auto* picture = go->AddComponent<engine::SpriteRenderer>();
  picture->sprite = engine::Sprite::Shape(art);
  picture->size = size;
  picture->sortingOrder = order;
  return picture;
}

}  // namespace

void OnGround::LateUpdate() {
  const GameObject* parent = gameObject()->parent();
  transform().position.y = Playfield::GROUND_TOP - (parent ? parent->worldPosition().y : 0.0f);
}

std::vector<PolePart> Playfield::Layout(int layout) {
  // Gate width shrinks with the layout; rims sit at the gate's top corners, the backboard behind.
  const float widths[3] = {1.5f, 1.2f, 0.95f};
  float w = widths[std::clamp(layout, 0, 2)];
  float half = w * 0.5f;
  std::vector<PolePart> parts;
  parts.push_back({{0.0f, -1.0f}, {w, 0.5f}, true});                 // the gate
  parts.push_back({{-half - 0.1f, -0.75f}, {0.16f, 0.12f}, false});  // front rim
  parts.push_back({{half + 0.16f, -0.4f}, {0.12f, 1.5f}, false});    // backboard
  parts.push_back({{half + 0.32f, -5.2f}, {0.2f, 8.0f}, false});     // post
  return parts;
}

ObjectTemplate Playfield::PoleTemplate(int layout) {
  return [layout]() -> GameObject* {
    GameObject* pole = GameObject::Create("PoleTemplate" + std::to_string(layout));
    pole->AddComponent<PoleInfo>()->layout = layout;
    int index = 0;
    const std::vector<PolePart> parts = Layout(layout);
    for (const PolePart& part : parts) {
      GameObject* child = GameObject::Create(part.isGate ? "Gate" : "Part" + std::to_string(index), pole);
      child->transform.position = {part.centre.x, part.centre.y, 0.0f};
      Collider* c = AddBox(child, part.size, 0.4f);
      if (part.isGate) {
        child->tag = "Gate";
        c->isTrigger = true;
        // The rim along the gate's top with the net under it: the rim's line sits 0.25 above the
        // gate's centre and reaches 0.1 beyond it on each side, the net hangs 0.6 below.
        AddArt(child, "art:hoop-net", {part.size.x + 0.2f, 0.7f}, 12);
      } else {
        AddArt(child, POLE_ART[index - 1], part.size, index == 3 ? 4 : 11);
      }
      ++index;
    }
    // A soft shadow on the ground at the post's foot, wherever the pole stands.
    const PolePart& post = parts.back();
    GameObject* shadow = GameObject::Create("PoleShadow", pole);
    shadow->transform.position = {post.centre.x + 0.08f, 0.0f, 0.0f};
    shadow->AddComponent<OnGround>();
    AddArt(shadow, "art:shadow", {0.9f, 0.22f}, 32);
    return pole;
  };
}

std::vector<ObjectTemplate> Playfield::PoleTemplates() {
  return {PoleTemplate(0), PoleTemplate(1), PoleTemplate(2)};
}

GameObject* Playfield::CreatePhysics() {
  GameObject* go = GameObject::Create("Physics");
  auto* world = go->AddComponent<PhysicsWorld>();
  world->gravity = {0.0f, GRAVITY, 0.0f};
  return go;
}

GameObject* Playfield::CreateField() {
  GameObject* go = GameObject::Create("Field");
  go->tag = "Field";
  go->transform.position = {0.0f, GROUND_TOP - 1.0f, 0.0f};
  AddBox(go, {60.0f, 2.0f}, 0.5f)->friction = 0.6f;
  struct Bound {
    const char* name;
    Vector2 centre, size;
  };
  const Bound bounds[3] = {{"Ceiling", {0.0f, VIEW_TOP + 1.0f}, {60.0f, 2.0f}},
                           {"LeftWall", {-VIEW_HALF_WIDTH - 1.0f, 0.0f}, {2.0f, 30.0f}},
                           {"RightWall", {VIEW_HALF_WIDTH + 1.0f, 0.0f}, {2.0f, 30.0f}}};
  for (const Bound& b : bounds) {
    GameObject* wall = GameObject::Create(b.name);
    wall->tag = "Wall";
    wall->transform.position = {b.centre.x, b.centre.y, 0.0f};
    AddBox(wall, b.size, 0.5f);
  }
  return go;
}

Vector2 Playfield::CanvasToWorld(Vector2 canvas) {
  return {(canvas.x - 960.0f) / CANVAS_UNITS_PER_WORLD,
          CAMERA_Y + (540.0f - canvas.y) / CANVAS_UNITS_PER_WORLD};
}

GameObject* Playfield::CreateCornerWall(engine::Rect canvas) {
  Vector2 a = CanvasToWorld({canvas.x, canvas.y});
  Vector2 b = CanvasToWorld({canvas.xMax(), canvas.yMax()});
  GameObject* wall = GameObject::Create("CornerWall");
  wall->tag = "Wall";
  wall->transform.position = {(a.x + b.x) / 2, (a.y + b.y) / 2, 0.0f};
  AddBox(wall, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}, 0.5f);
  return wall;
}

GameObject* Playfield::CreateMiddlePole() {
  GameObject* go = GameObject::Create("MiddlePole");
  go->tag = "MiddlePole";
  go->transform.position = {MIDDLE_POLE_CENTRE.x, MIDDLE_POLE_CENTRE.y, 0.0f};
  AddBox(go, MIDDLE_POLE_SIZE, 0.5f);
  AddArt(go, "art:middle-pole", MIDDLE_POLE_SIZE, 10);
  GameObject* shadow = GameObject::Create("MiddlePoleShadow", go);
  shadow->transform.position = {0.1f, GROUND_TOP - MIDDLE_POLE_CENTRE.y, 0.0f};
  AddArt(shadow, "art:shadow", {0.7f, 0.2f}, 32);
  return go;
}

GameObject* Playfield::CreateBall() {
  GameObject* ball = GameObject::Create("Ball");
  ball->tag = "Ball";
  ball->transform.position = {-5.2f, -2.5f, 0.0f};
  auto* c = ball->AddComponent<Collider>();
  c->shape = ColliderShape::SPHERE;
  c->radius = BALL_RADIUS;
  c->bounciness = BALL_BOUNCINESS;
  c->friction = 0.4f;
  auto* rb = ball->AddComponent<RigidBody>();
  rb->mass = BALL_MASS;
  rb->drag = 0.0f;
  rb->angularDrag = 0.3f;
  rb->continuous = true;
  ball->AddComponent<engine::AudioSource>();
  // The drawn ball turns with its body, so its seams show the spin.
  auto* picture = ball->AddComponent<engine::SpriteRenderer>();
  picture->sprite = engine::Sprite::Shape("art:ball");
  picture->size = {2 * BALL_RADIUS, 2 * BALL_RADIUS};
  picture->sortingOrder = 20;

  // The aiming arrow turns about the ball's centre and starts just outside it.
  GameObject* arrow = GameObject::Create("ArrowPivot", ball);
  GameObject* pointer = GameObject::Create("Arrow", arrow);
  pointer->transform.position = {1.15f, 0.0f, 0.0f};
  AddArt(pointer, "art:aim-arrow", {1.4f, 0.36f}, 22);
  return ball;
}

GameObject* Playfield::CreatePlayer() {
  GameObject* player = GameObject::Create("Player");
  player->tag = "PlayerHead";
  player->transform.position = {-6.6f, -1.5f, 0.0f};
  AddBox(player, PLAYER_SIZE, 0.2f)->friction = 0.8f;
  auto* rb = player->AddComponent<RigidBody>();
  rb->mass = PLAYER_MASS;
  rb->angularFactor = Vector3::zero();
  rb->drag = 0.5f;
  // Body and sportswear, drawn; the head above it wears the avatar's face.
  GameObject* body = GameObject::Create("Body", player);
  body->transform.position = {0.0f, -0.6f, 0.0f};
  auto* kit = body->AddComponent<engine::SpriteRenderer>();
  kit->sprite = engine::Sprite::Shape("art:player-body");
  kit->size = {1.0f, 1.8f};
  kit->sortingOrder = 15;
  GameObject* shadow = GameObject::Create("PlayerShadow", player);
  shadow->transform.position = {0.1f, -1.38f, 0.0f};
  auto* shade = shadow->AddComponent<engine::SpriteRenderer>();
  shade->sprite = engine::Sprite::Shape("art:shadow");
  shade->size = {1.3f, 0.35f};
  shade->sortingOrder = 14;
  GameObject* head = GameObject::Create("Head", player);
  head->transform.position = {0.0f, 0.82f, 0.0f};
  auto* face = head->AddComponent<engine::SpriteRenderer>();
  face->size = {1.3f, 1.3f};
  face->sortingOrder = 16;
  // The shoe's pose is given relative to the feet.
  GameObject* feet = GameObject::Create("Feet", player);
  feet->transform.position = {0.15f, -1.3f, 0.0f};
  GameObject* shoe = GameObject::Create("Shoe", feet);
  shoe->transform.position = {0.0f, 0.1f, -0.85f};
  shoe->transform.rotation = engine::Quaternion::Euler(0.0f, 0.0f, 180.0f);
  shoe->transform.localScale = {1.0f, 0.01f, 0.6f};
  return player;
}
