#pragma once
// The robot mirror's figure: a friendly person in sportswear (shirt, track trousers, trainers;
// a head with hair, eyes, nose and a smile; arms with hands, thumbs and fingers) built from
// rounded segments, posed in three dimensions and drawn with the engine's world shapes (round
// ended lines, circles, smooth polygons) as seen from the front, a little from the side and above, so that
// movements towards and away from the viewer show too. The figure is the user's reflection: its right side is
// on the right of the picture. Every exercise is one animation state that moves the named joint from its
// start (normalised time 0) to its end (0.5) and back (1). Main thread only.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Animator.h"
#include "engine/Behaviour.h"
#include "engine/Math.h"
#include "engine/World.h"

namespace OrvelConnect {

// Joint angles in degrees. Side index 0 is the right side, 1 the left.
struct RobotPose {
  struct Arm {
    float shoulderFlexion = 0;              // forward raise; negative: backward
    float shoulderAbduction = 0;            // sideways raise; negative: across the body
    float shoulderHorizontalAbduction = 0;  // with the arm raised forward: swing outward
    float shoulderRotation = 0;             // external rotation; negative: internal
    float elbowFlexion = 0;
    float pronation = 0;       // forearm twist: palm down; negative: palm up
    float wristFlexion = 0;    // towards the palm; negative: extension
    float wristDeviation = 0;  // towards the thumb (radial); negative: ulnar
    float fingerFlexion = 0;   // each finger joint
  };
  struct Leg {
    float hipFlexion = 0;    // negative: extension
    float hipAbduction = 0;  // negative: adduction
    float kneeFlexion = 0;
    float ankleDorsiflexion = 0;  // negative: plantar flexion
    float ankleInversion = 0;     // negative: eversion
  };

  float backFlexion = 0;         // negative: extension
  float neckFlexion = 0;         // negative: extension
  float neckRotation = 0;        // towards the figure's right
  float neckLateralFlexion = 0;  // towards the figure's right
  std::array<Arm, 2> arms{};
  std::array<Leg, 2> legs{};

  // The pose of an animation state at a normalised time; the rest pose for unknown names.
  static RobotPose For(std::string_view stateName, float normalizedTime);
  // How far along the movement a normalised time is: 0 at 0, 1 at 0.5, 0 again at 1.
  static float Progress(float normalizedTime);
};

// Points of a posed figure in its own space: x to the figure's right, y up, z forward (towards
// the viewer), pelvis at the origin.
struct RobotSkeleton {
  struct Arm {
    engine::Vector3 shoulder, elbow, wrist, knuckles, fingerMiddle, fingerTip, thumbBase, thumbTip;
    engine::Vector3 handAcross;  // from the little-finger edge to the thumb edge, half the width
    engine::Vector3 palmNormal;
  };
  struct Leg {
    engine::Vector3 hip, knee, ankle, heel, toe;
    engine::Vector3 footAcross;  // half the foot's width
    engine::Vector3 soleNormal;
  };
  engine::Vector3 pelvis, chest, neck, head;
  engine::Vector3 headForward, headRight, headUp;
  std::array<Arm, 2> arms{};
  std::array<Leg, 2> legs{};

  static RobotSkeleton Of(const RobotPose& pose);
};

class RobotFigure : public engine::Behaviour {
 public:
  static constexpr std::string_view OBJECT_NAME = "RobotFigure";
  // The figure's height in its own units, feet to the top of the head.
  static constexpr float HEIGHT = 8.2f;
  static constexpr float VIEW_YAW_DEG = 32.0f;
  static constexpr float VIEW_PITCH_DEG = 10.0f;

  // The distinct animation state names, one per exercise movement.
  static const std::vector<std::string>& StateNames();
  // One layer with a state per movement; the states hold still (speed 0) so that only the
  // slider moves them.
  static std::shared_ptr<const engine::AnimatorController> Controller();
  // A figure object (with its Animator) under `parent`, or a root object when null.
  static engine::GameObject* Build(engine::GameObject* parent = nullptr);

  // Poses the figure's shapes; the chain named by `highlight` ("Elbow-R", "Neck", …) is drawn
  // in the accent colour.
  void Apply(const RobotPose& pose, std::string_view highlight = "");
  // The figure's point as it appears in the picture (x right, y up) in figure units, seen from
  // `yawDeg` to the figure's left (negative: to its right).
  static engine::Vector2 Project(engine::Vector3 point, float yawDeg = VIEW_YAW_DEG);
  static float Depth(engine::Vector3 point, float yawDeg = VIEW_YAW_DEG);
  // The figure is seen from the side that moves, so that the moving limb is not hidden by the
  // trunk: from its right for the right side's movements, from its left otherwise.
  float viewYaw() const { return viewYaw_; }

  const RobotPose& pose() const { return pose_; }
  int sortingBase = 100;

  void Awake() override;

 private:
  struct Part {
    engine::WorldDrawable* drawable = nullptr;
    engine::GameObject* object = nullptr;
  };
  engine::LineShape* Line(const std::string& name, float width);
  engine::PolygonShape* Polygon(const std::string& name);
  engine::CircleShape* Circle(const std::string& name, float radius);
  void Order(engine::WorldDrawable* drawable, float depth);
  // Apply's pieces, in the order of the parts: the trunk, the head, then each side's limbs.
  struct PartCursor;
  void ApplyTrunk(PartCursor& c, const RobotSkeleton& k, std::string_view joint);
  void ApplyHead(PartCursor& c, const RobotSkeleton& k, bool neckMoves, engine::Vector3 toViewer);
  void ApplySide(PartCursor& c, const RobotSkeleton& k, int i, std::string_view joint,
                 engine::Vector3 toViewer);

  RobotPose pose_;
  std::vector<Part> parts_;
  float viewYaw_ = VIEW_YAW_DEG;
};

}  // namespace OrvelConnect
