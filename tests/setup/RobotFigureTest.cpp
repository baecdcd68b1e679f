#include "screens/setup/RobotFigure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "engine/GameObject.h"
#include "engine/TestEngine.h"
#include "engine/World.h"
#include "screens/setup/RobotPicture.h"
#include "shell/ShellLook.h"

#ifdef ORVEL_SETUP_SHEET
#include "support/ScreenShot.h"
#endif

namespace OrvelConnect {
namespace {

using engine::Vector3;

float Moved(std::initializer_list<std::pair<Vector3, Vector3>> points) {
  float most = 0.0f;
  for (const auto& [a, b] : points) most = std::max(most, Vector3::Distance(a, b));
  return most;
}

// Where the movement shows: the end of the chain below the named joint.
float NamedJointTravel(const std::string& name, const RobotSkeleton& start, const RobotSkeleton& end) {
  const int side = name.find("-L-") != std::string::npos ? 1 : 0;
  const auto& a0 = start.arms[side];
  const auto& a1 = end.arms[side];
  const auto& l0 = start.legs[side];
  const auto& l1 = end.legs[side];
  const std::string joint = name.substr(0, name.find('-'));
  if (joint == "Elbow" || joint == "Shoulder") return Moved({{a0.wrist, a1.wrist}});
  if (joint == "Wrist") return Moved({{a0.fingerTip, a1.fingerTip}, {a0.thumbTip, a1.thumbTip}});
  if (joint == "Finger") return Moved({{a0.fingerTip, a1.fingerTip}});
  if (joint == "Knee" || joint == "Hip") return Moved({{l0.ankle, l1.ankle}});
  if (joint == "Ankle") return Moved({{l0.toe, l1.toe}, {l0.heel + l0.footAcross, l1.heel + l1.footAcross}});
  if (joint == "Back") return Moved({{start.neck, end.neck}});
  // The neck: the nose.
  return Moved({{start.head + start.headForward * 0.5f, end.head + end.headForward * 0.5f}});
}

TEST(RobotFigureTest, EveryStateMovesItsNamedJointFromStartToEndAndBack) {
  ASSERT_EQ(34u, RobotFigure::StateNames().size());
  for (const std::string& name : RobotFigure::StateNames()) {
    const RobotSkeleton start = RobotSkeleton::Of(RobotPose::For(name, 0.0f));
    const RobotSkeleton end = RobotSkeleton::Of(RobotPose::For(name, 0.5f));
    const RobotSkeleton back = RobotSkeleton::Of(RobotPose::For(name, 1.0f));
    EXPECT_GT(NamedJointTravel(name, start, end), 0.25f) << name;
    EXPECT_LT(NamedJointTravel(name, start, back), 1e-4f) << name;
    // Seen in the picture, not only towards the viewer, from the side the figure is seen from.
    const float yaw =
        name.find("-R-") != std::string::npos ? -RobotFigure::VIEW_YAW_DEG : RobotFigure::VIEW_YAW_DEG;
    auto P = [yaw](engine::Vector3 p) { return RobotFigure::Project(p, yaw); };
    const float pictured = [&] {
      float most = 0.0f;
      for (int side = 0; side < 2; ++side) {
        const auto& a = start.arms[side];
        const auto& b = end.arms[side];
        most = std::max({most, engine::Vector2::Distance(P(a.fingerTip), P(b.fingerTip)),
                         engine::Vector2::Distance(P(a.thumbTip), P(b.thumbTip)),
                         engine::Vector2::Distance(P(start.legs[side].toe), P(end.legs[side].toe)),
                         engine::Vector2::Distance(P(start.legs[side].heel + start.legs[side].footAcross),
                                                   P(end.legs[side].heel + end.legs[side].footAcross))});
      }
      return std::max({most, engine::Vector2::Distance(P(start.neck), P(end.neck)),
                       engine::Vector2::Distance(P(start.head + start.headForward * 0.5f),
                                                 P(end.head + end.headForward * 0.5f))});
    }();
    EXPECT_GT(pictured, 0.2f) << name;
    // The other side holds still.
    if (name.find("-R-") != std::string::npos || name.find("-L-") != std::string::npos) {
      const int other = name.find("-R-") != std::string::npos ? 1 : 0;
      EXPECT_LT(Moved({{start.arms[other].fingerTip, end.arms[other].fingerTip},
                       {start.legs[other].toe, end.legs[other].toe}}),
                1e-5f)
          << name;
    }
  }
}

TEST(RobotFigureTest, TheFigureIsDrawnWithWorldShapesOnItsRightForTheRightSide) {
  engine::TestEngine engine;
  engine::GameObject* object = RobotFigure::Build();
  engine.RunFrames(1);
  auto* animator = object->GetComponent<engine::Animator>();
  animator->Play("Shoulder-R-Abduction-Adduction", 0, 0.0f);
  const auto primitives = engine::World::Collect();
  // Hips, trunk, neck, hair, head, face, and per side an arm with hand, thumb and fingers and a leg with a
  // foot.
  EXPECT_EQ(9u + 2u * 11u, primitives.size());
  const engine::GameObject* hand = object->FindChild("RightHand");
  ASSERT_NE(hand, nullptr);
  // Raised sideways at the start: the right hand is right of the right shoulder and high.
  const RobotFigure& figure = *object->GetComponent<RobotFigure>();
  const auto& k = RobotSkeleton::Of(figure.pose());
  // Seen from its right, the side that moves.
  EXPECT_EQ(-RobotFigure::VIEW_YAW_DEG, figure.viewYaw());
  EXPECT_GT(RobotFigure::Project(k.arms[0].wrist, figure.viewYaw()).x,
            RobotFigure::Project(k.arms[0].shoulder, figure.viewYaw()).x + 1.5f);
  EXPECT_GT(k.arms[0].wrist.y, k.arms[0].shoulder.y);
  EXPECT_LT(RobotFigure::Project(k.arms[1].wrist, figure.viewYaw()).x, 0.0f);
  // The moving arm is drawn in the accent colour, the rest of the body is not.
  EXPECT_EQ(ShellLook::ACCENT, object->FindChild("RightUpperArm")->GetComponent<engine::LineShape>()->color);
  EXPECT_NE(ShellLook::ACCENT, object->FindChild("LeftUpperArm")->GetComponent<engine::LineShape>()->color);
}

// The figure drawn into a picture, as the game's corner and the positions screen show it: the
// shirt fills the trunk, the neck is skin, the picture's corners stay clear, and the outlines are
// smooth (partly covered pixels along them).
TEST(RobotFigureTest, ThePictureShowsAPersonWithSmoothEdges) {
  engine::TestEngine engine;
  engine::GameObject* object = RobotFigure::Build();
  engine.RunFrames(1);
  object->GetComponent<engine::Animator>()->Play("Elbow-R-Extesion-Flexion", 0, 0.0f);
  const RobotFigure& figure = *object->GetComponent<RobotFigure>();
  engine::Texture2D picture(320, 320, engine::Color::clear());
  RobotPicture::Draw(figure, picture);
  const float perUnit = 320.0f / (RobotFigure::HEIGHT * 1.06f);
  auto at = [&](engine::Vector3 p) {
    const engine::Vector2 q = RobotFigure::Project(p, figure.viewYaw());
    return picture.GetPixel(static_cast<int>(160.0f + q.x * perUnit),
                            static_cast<int>(160.0f - q.y * perUnit));
  };
  const RobotSkeleton k = RobotSkeleton::Of(figure.pose());
  const engine::Color shirt = at((k.pelvis + k.chest) * 0.5f);
  EXPECT_GT(shirt.a, 0.99f);
  EXPECT_GT(shirt.b, 0.75f);
  EXPECT_LT(shirt.r, 0.35f);
  const engine::Color neck = at(k.chest + (k.neck - k.chest) * 0.7f);
  EXPECT_GT(neck.r, 0.85f);
  EXPECT_GT(neck.r, neck.b + 0.2f);
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 319}, {319, 319}})
    EXPECT_EQ(picture.GetPixel(x, y).a, 0.0f);
  int edge = 0, solid = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 320; ++x) {
      const float a = picture.GetPixel(x, y).a;
      edge += a > 0.05f && a < 0.95f ? 1 : 0;
      solid += a >= 0.95f ? 1 : 0;
    }
  EXPECT_GT(solid, 3000);
  EXPECT_GT(edge, 300);
}

#ifdef ORVEL_SETUP_SHEET
// Every state at its start (0) and its end (0.5), side by side, with its name: a picture to look
// at, drawn by the desktop front end in an offscreen window.
TEST(RobotFigureTest, SheetOfEveryStateAtStartAndEnd) {
  engine::TestEngine engine;
  constexpr int COLUMNS = 7, ROWS = 5;
  constexpr float CELL_HEIGHT = 11.0f, CELL_WIDTH = CELL_HEIGHT * ROWS * 16.0f / 9.0f / COLUMNS;
  // The picture's shape is the app's, so the whole canvas is the window.
  constexpr int WIDTH = 2560, HEIGHT = 1440;

  engine::GameObject* eye = engine::GameObject::Create("Main Camera");
  eye->tag = "MainCamera";
  eye->transform.position = {COLUMNS * CELL_WIDTH / 2, -ROWS * CELL_HEIGHT / 2, -10};
  auto* camera = eye->AddComponent<engine::Camera>();
  camera->orthographicSize = ROWS * CELL_HEIGHT / 2;
  camera->backgroundColor = ShellLook::GROUND;
  const auto& names = RobotFigure::StateNames();
  std::vector<std::pair<engine::Animator*, std::pair<std::string, float>>> figures;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const float left = static_cast<float>(i % COLUMNS) * CELL_WIDTH;
    const float top = -static_cast<float>(i / COLUMNS) * CELL_HEIGHT;
    for (int end = 0; end < 2; ++end) {
      engine::GameObject* figure = RobotFigure::Build();
      figure->transform.position = {left + 3.2f + end * 5.6f, top - 5.9f, 0};
      figure->transform.localScale = {0.95f, 0.95f, 1};
      figures.push_back({figure->GetComponent<engine::Animator>(), {names[i], end ? 0.5f : 0.0f}});
    }
    auto* label = engine::GameObject::Create("Label-" + names[i]);
    label->transform.position = {left + CELL_WIDTH / 2, top - 0.75f, 0};
    auto* text = label->AddComponent<engine::TextMesh>();
    text->text = names[i] + "   0 | 0.5";
    text->characterSize = 0.55f;
  }
  // Each figure held at its pose in every frame drawn.
  orveltest::ShotOptions options;
  options.width = WIDTH;
  options.height = HEIGHT;
  options.beforeFrame = [&figures] {
    for (auto& [animator, state] : figures) animator->Play(state.first, 0, state.second);
  };
  auto shot = orveltest::CaptureScreen(engine, "setup", "robot-figure-states", options);
  ASSERT_NE(shot, nullptr);
  // The accent of the moving limbs appears in every cell.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int x0 = static_cast<int>(i % COLUMNS) * WIDTH / COLUMNS,
              y0 = static_cast<int>(i / COLUMNS) * HEIGHT / ROWS;
    int accent = 0;
    for (int y = y0; y < y0 + HEIGHT / ROWS; y += 2)
      for (int x = x0; x < x0 + WIDTH / COLUMNS; x += 2) {
        const engine::Color c = shot->GetPixel(x, y);
        accent += std::fabs(c.r - ShellLook::ACCENT.r) < 0.05f &&
                  std::fabs(c.g - ShellLook::ACCENT.g) < 0.05f &&
                  std::fabs(c.b - ShellLook::ACCENT.b) < 0.05f;
      }
    EXPECT_GT(accent, 8) << names[i];
  }
}
#endif

}  // namespace
}  // namespace OrvelConnect
