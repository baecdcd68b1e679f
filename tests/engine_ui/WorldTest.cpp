/*
 * Checks what World::Collect hands over for drawing and how a camera maps world points to the
 * viewport and back. Scene objects are built by hand, and the resulting primitives are compared by
 * position, colour, texture and order.
 */
#include "engine/World.h"

#include <gtest/gtest.h>

#include "engine/App.h"
#include "engine/GameObject.h"
#include "engine/TestEngine.h"

namespace engine {
namespace {

// Rotation and scaling leave small rounding errors, so points are compared with a tolerance.
void ExpectNear(Vector2 actual, Vector2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4);
  EXPECT_NEAR(actual.y, expected.y, 1e-4);
}

TEST(WorldTest, DrawablesBecomePrimitivesInWorldCoordinates) {
  TestEngine engine;
  GameObject* field = GameObject::Create("Field");
  field->transform.position = {10, 0, 0};
  field->transform.localScale = {2, 2, 1};
  GameObject* ball = GameObject::Create("Ball", field);
  ball->transform.position = {1, 1, 0};
  auto* circle = ball->AddComponent<CircleShape>();
  circle->radius = 0.5f;
  circle->color = Color(1, 0.5f, 0, 1);

  GameObject* pole = GameObject::Create("MiddlePole");
  pole->transform.rotation = Quaternion::Euler(0, 0, 90);
  auto* rect = pole->AddComponent<RectShape>();
  rect->size = {4, 1};
  rect->material = std::make_shared<Material>("ground", Color(0.5f, 1, 1, 1));
  rect->material->mainTexture = std::make_shared<Texture2D>(4, 4);
  rect->material->SetTextureOffset("_MainTex", {0.25f, 0});
  rect->color = Color(1, 0.5f, 1, 1);

  std::vector<WorldPrimitive> all = World::Collect();
  ASSERT_EQ(all.size(), 2u);
  const WorldPrimitive& b = all[0];
  EXPECT_EQ(b.kind, WorldPrimitive::Kind::Polygon);
  EXPECT_EQ(b.source, ball);
  // Centre (10 + 2, 2), radius 0.5 scaled by 2: the first outline point is to the right.
  ExpectNear(b.points[0], {13, 2});
  // The outline runs counter-clockwise, so a quarter of the way round is the top: 2 + 0.5 * 2 = 3.
  ExpectNear(b.points[b.points.size() / 4], {12, 3});

  const WorldPrimitive& p = all[1];
  EXPECT_EQ(p.kind, WorldPrimitive::Kind::Quad);
  EXPECT_EQ(p.color, Color(0.5f, 0.5f, 1, 1));  // own colour times the material's
  ExpectNear(p.uvOffset, {0.25f, 0});
  EXPECT_EQ(p.texture, rect->material->mainTexture);
  // Turned a quarter: the 4-wide bar stands upright.
  ExpectNear(p.points[0], {0.5f, -2});
  // Point 2 is the corner opposite point 0: (2, 0.5) turned by 90 degrees becomes (-0.5, 2).
  ExpectNear(p.points[2], {-0.5f, 2});
}

TEST(WorldTest, OrderFollowsObjectsThenSortingOrderAndSkipsHidden) {
  TestEngine engine;
  auto make = [](const char* name, int order) {
    auto* text = GameObject::Create(name)->AddComponent<TextMesh>();
    text->text = name;
    text->sortingOrder = order;
    return text;
  };
  make("sky", 0);
  make("score", 5);
  make("ground", 0);
  GameObject::DontDestroyOnLoad(make("kept", 0)->gameObject());
  TextMesh* hidden = make("hidden", 0);
  hidden->gameObject()->SetActive(false);
  TextMesh* off = make("off", 0);
  off->enabled(false);
  auto* line = GameObject::Create("path")->AddComponent<LineShape>();
  line->points = {{0, 0}};  // one point draws nothing

  std::vector<std::string> order;
  for (const WorldPrimitive& p : World::Collect()) order.push_back(p.text);
  // "score" was made second but its order of 5 puts it last, while equal orders keep their object
  // order. The inactive object, the disabled component and the one-point line leave no entry.
  EXPECT_EQ(order, (std::vector<std::string>{"sky", "ground", "kept", "score"}));
}

TEST(WorldTest, CameraMapsTheVisibleWorld) {
  TestEngine engine;
  App::SetScreenSize(1920, 1080);
  GameObject* other = GameObject::Create("Other Camera");
  // An untagged camera made first shows that main() prefers the "MainCamera" tag over creation
  // order.
  other->AddComponent<Camera>();
  GameObject* eye = GameObject::Create("Main Camera");
  eye->tag = "MainCamera";
  eye->transform.position = {0, 1, -10};
  auto* camera = eye->AddComponent<Camera>();
  camera->orthographicSize = 5.0f;
  EXPECT_EQ(Camera::main(), camera);

  // orthographicSize is half the visible height, so the half width is 5 * 1920 / 1080, about 8.89.
  // With the eye at y 1, the view reaches from -4 to 6.
  float halfWidth = 5.0f * 1920 / 1080;
  ExpectNear(camera->WorldToViewportPoint({0, 1, 0}), {0.5f, 0.5f});
  ExpectNear(camera->WorldToViewportPoint({halfWidth, 6, 0}), {1, 1});
  Vector3 corner = camera->ViewportToWorldPoint({0, 0});
  ExpectNear({corner.x, corner.y}, {-halfWidth, -4});

  eye->SetActive(false);
  // Once the tagged camera is inactive, the remaining one takes over.
  EXPECT_EQ(Camera::main(), other->GetComponent<Camera>());
}

}  // namespace
}  // namespace engine
