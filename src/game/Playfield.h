#pragma once
// The playfield of the ball game in a side view: the physics world, the ground ("Field"), the
// "MiddlePole" obstacle, the ball, the player figure and the three hoop pole layouts with their
// "Gate" triggers. Sizes and physics settings are tuned together: the kick impulses, the ball's
// mass and the strong gravity give a flight of about a second across the field, and every hoop
// position of every layout has a window of aims that scores. Main thread only.

#include <vector>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/ui/UiTypes.h"
#include "game/GameController.h"

// A solid or trigger box of a pole layout, relative to the pole's origin.
struct PolePart {
  engine::Vector2 centre;
  engine::Vector2 size;
  bool isGate = false;
};

// Marks a pole object with the layout it was built from.
class PoleInfo : public engine::Behaviour {
 public:
  int layout = 0;
};

// Keeps its object on the ground's top line below its parent, wherever the parent stands (a
// shadow at the foot of a pole). The parent is neither turned nor scaled.
class OnGround : public engine::Behaviour {
 public:
  void LateUpdate() override;
};

struct Playfield {
  static constexpr float GROUND_TOP = -2.9f;
  static constexpr float BALL_RADIUS = 0.35f;
  static constexpr float BALL_MASS = 0.25f;
  static constexpr float GRAVITY = -38.0f;
  static constexpr float BALL_BOUNCINESS = 0.8f;
  static constexpr float DEPTH = 2.0f;  // of every box, so the poles at z -0.6 meet the ball at 0
  static constexpr float POLE_Z = -0.6f;
  static constexpr engine::Vector2 MIDDLE_POLE_CENTRE{-3.4f, -2.45f};
  static constexpr engine::Vector2 MIDDLE_POLE_SIZE{0.3f, 0.9f};
  static constexpr engine::Vector2 PLAYER_SIZE{0.9f, 2.8f};
  static constexpr float PLAYER_MASS = 5.0f;
  // The camera looks at (0, CAMERA_Y): high enough that the highest flight that can score stays
  // under the top of the view, with the ground still in sight below.
  static constexpr float CAMERA_Y = 1.0f;
  // The part of the world every screen shape shows (the camera's smaller size, 4.8, on the
  // 16:9 canvas): walls and a ceiling at its edges keep the ball in view.
  static constexpr float VIEW_HALF_WIDTH = 8.53f;
  static constexpr float VIEW_TOP = CAMERA_Y + 4.8f;
  // Canvas units per world unit of the 1920x1080 canvas at the camera's size 5.
  static constexpr float CANVAS_UNITS_PER_WORLD = 108.0f;

  // The parts of layout 0, 1 or 2 (larger to smaller hoops).
  static std::vector<PolePart> Layout(int layout);
  static ObjectTemplate PoleTemplate(int layout);
  static std::vector<ObjectTemplate> PoleTemplates();

  static engine::GameObject* CreatePhysics();
  // The ground ("Field") and the walls and ceiling ("Wall") at the edges of the view.
  static engine::GameObject* CreateField();
  // A wall ("Wall") over a canvas rectangle of the screen (x, y from the top left, width,
  // height), so that the ball never passes behind a panel there.
  static engine::GameObject* CreateCornerWall(engine::Rect canvas);
  // A canvas point of the 1920x1080 reference canvas in the world (camera size 5).
  static engine::Vector2 CanvasToWorld(engine::Vector2 canvas);
  static engine::GameObject* CreateMiddlePole();
  // The ball with its body, collider, audio source, shadow and aiming arrow (not its controller).
  static engine::GameObject* CreateBall();
  // The player figure with head and shoe children (not its controller).
  static engine::GameObject* CreatePlayer();
};
