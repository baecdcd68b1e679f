/*
 * Draws an animated human figure from flat shapes, posed by the name of an exercise and a time
 * between 0 and 1. Controller makes one animator state per name; sampling it calls RobotPose::For
 * for the joint angles and then Apply, which has RobotSkeleton::Of turn them into 3D points. These
 * are projected to 2D and written into shapes that Awake created once. The link between the two is
 * order alone: Awake fills parts_ in a fixed sequence, and ApplyTrunk, ApplyHead and ApplySide
 * must consume it in the same sequence through one shared PartCursor.
 */
#include "screens/setup/RobotFigure.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "screens/setup/RobotMirror.h"
#include "shell/ShellLook.h"

namespace OrvelConnect {

using engine::Color;
using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

// Short forms for turns about the three axes: x points to the right, y up and z forward. In the
// products below the rightmost turn acts first on a point.
Quaternion Rx(float deg) { return Quaternion::AngleAxis(deg, Vector3::right()); }
Quaternion Ry(float deg) { return Quaternion::AngleAxis(deg, Vector3::up()); }
Quaternion Rz(float deg) { return Quaternion::AngleAxis(deg, Vector3::forward()); }

// Plain linear blend without clamping: from 5 to 135 at 0.5 gives 70. Progress already keeps s
// between 0 and 1.
float Between(float from, float to, float s) { return from + (to - from) * s; }

// Segment lengths in figure units.
constexpr float TRUNK = 2.45f;
// Measured from the middle line to one side, so the shoulders are 1.56 apart; the hips below
// follow the same rule.
constexpr float SHOULDER_HALF_WIDTH = 0.78f;
constexpr float HIP_HALF_WIDTH = 0.42f;
constexpr float NECK = 0.3f;
constexpr float HEAD_RADIUS = 0.58f;
constexpr float UPPER_ARM = 1.25f;
constexpr float FOREARM = 1.05f;
constexpr float PALM = 0.48f;
constexpr float FINGER_BONE = 0.25f;
constexpr float THIGH = 1.75f;
constexpr float SHIN = 1.65f;
// Height of the pelvis above the figure's origin, which is about the middle of its height.
constexpr float PELVIS_LIFT = 0.0f;

// A person in sportswear: skin, a shirt with sleeves to the elbows, track trousers, trainers
// and hair. Each colour has a shade for the side of the body turned away from the viewer.
struct Tone {
  Color near, far;
  // Depth 0 is the plane through the figure's origin, and larger values lie nearer the viewer. A
  // depth of exactly 0 takes the near shade.
  Color On(float depth) const { return depth >= 0.0f ? near : far; }
};
constexpr Tone SKIN{Color::FromRgba32(238, 196, 160), Color::FromRgba32(204, 158, 122)};
constexpr Tone SHIRT{Color::FromRgba32(58, 140, 222), Color::FromRgba32(36, 98, 168)};
constexpr Tone TROUSERS{Color::FromRgba32(46, 62, 102), Color::FromRgba32(30, 42, 72)};
constexpr Tone SHOES{Color::FromRgba32(88, 100, 118), Color::FromRgba32(62, 72, 88)};
constexpr Color HAIR = Color::FromRgba32(112, 72, 42);
constexpr Color FACE = Color::FromRgba32(40, 36, 44);
constexpr Color NOSE = Color::FromRgba32(196, 146, 110);
constexpr Color FINGERS = Color::FromRgba32(214, 166, 128);
constexpr Color PALM_SIDE = Color::FromRgba32(248, 214, 184);
constexpr Color SOLE_SIDE = Color::FromRgba32(232, 236, 240);

// The side a state name moves: 0 right, 1 left, -1 none.
int SideOf(std::string_view name) {
  // The dashes on both sides matter: "Neck-Rotation" contains "-R" but not "-R-", so it counts as
  // having no side.
  if (name.find("-R-") != std::string_view::npos) return 0;
  if (name.find("-L-") != std::string_view::npos) return 1;
  return -1;
}

bool Starts(std::string_view name, std::string_view prefix) {
  // A name shorter than the prefix is safe to pass: substr returns what there is and the
  // comparison fails.
  return name.substr(0, prefix.size()) == prefix;
}
bool Has(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

}  // namespace

// Runs out and back within one cycle: time 0 gives 0, 0.25 gives 0.5, 0.5 gives 1 and time 1 gives
// 0 again. The cycle can therefore repeat without a jump, and the cosine slows the movement at
// both turning points. Times outside 0 to 1 are clamped.
float RobotPose::Progress(float normalizedTime) {
  float t = std::clamp(normalizedTime, 0.0f, 1.0f);
  return 0.5f - 0.5f * std::cos(2.0f * engine::Mathf::PI * t);
}

// Starts from the default pose and sets only the angles that the named movement needs. The part
// before the first dash selects the joint and the rest selects the movement. A name that matches
// no branch returns the default pose.
RobotPose RobotPose::For(std::string_view name, float normalizedTime) {
  RobotPose pose;
  const float s = Progress(normalizedTime);
  // Names without a side give -1, which must not be used as an index, so it becomes 0. Back and
  // neck movements never touch the arm or leg chosen this way.
  const int side = std::max(SideOf(name), 0);
  Arm& arm = pose.arms[side];
  Leg& leg = pose.legs[side];
  // Each movement runs from the first movement of its name to the second.
  if (Starts(name, "Elbow-")) {
    arm.elbowFlexion = Between(5, 135, s);
  } else if (Starts(name, "Shoulder-")) {
    // Has to be tested before the plain form below, because this text contains
    // "Abduction-Adduction" as well and would otherwise be caught there.
    if (Has(name, "Horizontal-Abduction-Adduction")) {
      // The arm is first raised to the front. Hanging down it would lie on the vertical axis, and
      // the horizontal swing would not move it.
      arm.shoulderFlexion = 90;
      arm.shoulderHorizontalAbduction = Between(80, -35, s);
      arm.elbowFlexion = 5;
    } else if (Has(name, "Abduction-Adduction")) {
      arm.shoulderAbduction = Between(100, 8, s);
    } else if (Has(name, "Extension-Flexion")) {
      arm.shoulderFlexion = Between(-40, 160, s);
    } else if (Has(name, "Circumduction")) {
      // Half a cone: forward and down, out and up to the side, back and down.
      float phase = engine::Mathf::PI * s;
      // Ends further out than it starts, so that the arm behind the body stays in sight.
      arm.shoulderFlexion = 50.0f * std::cos(phase);
      // At the start the arm is 50 forward and 45 out, half way it is 0 and 105, and at the end it
      // is 50 back and 75 out.
      arm.shoulderAbduction = 45.0f + 45.0f * std::sin(phase) + 15.0f * (1.0f - std::cos(phase));
    } else if (Has(name, "External-Internal-Rotation")) {
      // The elbow is bent to a right angle so that the turn can be seen: it goes round the upper
      // arm's own axis and would leave a straight arm almost unchanged.
      arm.elbowFlexion = 90;
      arm.shoulderRotation = Between(65, -70, s);
    }
  } else if (Starts(name, "Wrist-")) {
    arm.shoulderFlexion = 20;
    arm.elbowFlexion = 75;
    if (Has(name, "Pronation-Supination")) {
      arm.pronation = Between(90, -90, s);
    } else if (Has(name, "Extesion-Flexion")) {
      arm.pronation = 90;
      arm.wristFlexion = Between(-60, 70, s);
    } else if (Has(name, "Ulnar-Radial-Deviation")) {
      arm.pronation = 90;
      arm.wristDeviation = Between(-30, 25, s);
    }
  } else if (Starts(name, "Finger-")) {
    arm.shoulderFlexion = 25;
    arm.elbowFlexion = 100;
    arm.fingerFlexion = Between(0, 85, s);
  } else if (Starts(name, "Ankle-")) {
    // The leg a little forward so that the foot is seen.
    leg.hipFlexion = 30;
    leg.kneeFlexion = 30;
    if (Has(name, "Eversion-Inversion"))
      leg.ankleInversion = Between(-22, 32, s);
    else
      leg.ankleDorsiflexion = Between(-40, 22, s);
  } else if (Starts(name, "Knee-")) {
    leg.kneeFlexion = Between(0, 110, s);
  } else if (Starts(name, "Hip-")) {
    if (Has(name, "Abduction-Adduction")) {
      leg.hipAbduction = Between(40, -10, s);
    } else {
      leg.hipFlexion = Between(-25, 95, s);
      // The knee bends along with the lifted thigh: 75 at a hip flexion of 95, half of that at
      // 47.5, and straight at 0 or when the leg goes backwards. It reads the hip angle, so that
      // must be set first.
      leg.kneeFlexion = 75.0f * std::max(0.0f, (pose.legs[side].hipFlexion) / 95.0f);
    }
  } else if (Starts(name, "Back-")) {
    pose.backFlexion = Between(-20, 70, s);
  } else if (name == "Neck-Extension-Flexion") {
    pose.neckFlexion = Between(-40, 45, s);
  } else if (name == "Neck-Rotation") {
    pose.neckRotation = Between(-65, 65, s);
  } else if (name == "Neck-Lateral-Flexion") {
    pose.neckLateralFlexion = Between(-35, 35, s);
  }
  return pose;
}

// Works outwards from the pelvis: each segment's turn is its parent's turn multiplied by its own
// joint angles, and the segment's end is its start plus the turned rest vector. Arms, neck and
// head inherit the bend of the trunk; the legs do not, so they stay in place when the back bends.
RobotSkeleton RobotSkeleton::Of(const RobotPose& pose) {
  RobotSkeleton k;
  k.pelvis = Vector3{0, PELVIS_LIFT, 0};
  const Quaternion trunk = Rx(pose.backFlexion);
  k.chest = k.pelvis + trunk * Vector3{0, TRUNK, 0};
  k.neck = k.pelvis + trunk * Vector3{0, TRUNK + NECK, 0};
  // The trunk's turn comes first in the product, so the neck angles are relative to the trunk and
  // the head goes along when the back bends.
  const Quaternion head =
      trunk * Rx(pose.neckFlexion) * Ry(-pose.neckRotation) * Rz(-pose.neckLateralFlexion);
  k.headUp = head * Vector3::up();
  k.headForward = head * Vector3::forward();
  k.headRight = head * Vector3::right();
  // The head's centre lies one radius plus 0.12 above the neck point, which leaves a short piece
  // of neck in view.
  k.head = k.neck + k.headUp * (HEAD_RADIUS + 0.12f);

  for (int i = 0; i < 2; ++i) {
    // Mirrors the left side. Turns about y and z and offsets along x carry this sign, while turns
    // about x are the same for both sides, so equal angles give mirrored limbs.
    const float s = i == 0 ? 1.0f : -1.0f;  // towards the side
    const RobotPose::Arm& a = pose.arms[i];
    Arm& arm = k.arms[i];
    arm.shoulder = k.pelvis + trunk * Vector3{s * SHOULDER_HALF_WIDTH, TRUNK - 0.1f, 0};
    // The order decides what each angle means. The rotation acts first, about the upper arm's own
    // axis, so it changes where the forearm points but not where the elbow is. Flexion and
    // abduction then lift the arm, and the horizontal swing turns the lifted arm about the trunk.
    // Flexion is negative because the arm hangs down: the same sign that tips the trunk forward
    // would send the arm back.
    const Quaternion upper = trunk * Ry(s * a.shoulderHorizontalAbduction) * Rz(s * a.shoulderAbduction) *
                             Rx(-a.shoulderFlexion) * Ry(s * a.shoulderRotation);
    arm.elbow = arm.shoulder + upper * Vector3{0, -UPPER_ARM, 0};
    // The pronation turns about the forearm's own axis after the bend, so the wrist stays where it
    // is and only the hand turns.
    const Quaternion fore = upper * Rx(-a.elbowFlexion) * Ry(-s * a.pronation);
    arm.wrist = arm.elbow + fore * Vector3{0, -FOREARM, 0};
    // At rest the palm faces the thigh and the thumb points forward.
    const Quaternion hand = fore * Rz(-s * a.wristFlexion) * Rx(-a.wristDeviation);
    const Vector3 along = hand * Vector3{0, -1, 0};
    const Vector3 thumbward = hand * Vector3::forward();
    arm.palmNormal = hand * Vector3{-s, 0, 0};
    arm.handAcross = thumbward * 0.19f;
    arm.knuckles = arm.wrist + along * PALM;
    const Quaternion finger1 = hand * Rz(-s * a.fingerFlexion);
    arm.fingerMiddle = arm.knuckles + finger1 * Vector3{0, -FINGER_BONE, 0};
    // The second finger bone adds the same angle again on top of the first: at 85 the tip points
    // 170 away from the hand, which curls the fingers towards a fist.
    const Quaternion finger2 = finger1 * Rz(-s * a.fingerFlexion);
    arm.fingerTip = arm.fingerMiddle + finger2 * Vector3{0, -FINGER_BONE * 0.9f, 0};
    arm.thumbBase = arm.wrist + along * 0.1f + thumbward * 0.17f;
    arm.thumbTip = arm.thumbBase + along * 0.24f + thumbward * 0.2f;

    const RobotPose::Leg& l = pose.legs[i];
    Leg& leg = k.legs[i];
    leg.hip = k.pelvis + Vector3{s * HIP_HALF_WIDTH, 0, 0};
    const Quaternion thigh = Rz(s * l.hipAbduction) * Rx(-l.hipFlexion);
    leg.knee = leg.hip + thigh * Vector3{0, -THIGH, 0};
    // Positive here, unlike the hip, because a knee bends the shin backwards.
    const Quaternion shin = thigh * Rx(l.kneeFlexion);
    leg.ankle = leg.knee + shin * Vector3{0, -SHIN, 0};
    const Quaternion foot = shin * Rx(-l.ankleDorsiflexion) * Rz(-s * l.ankleInversion);
    leg.heel = leg.ankle + foot * Vector3{0, -0.22f, -0.16f};
    // Heel and toe are fixed points in the foot's own frame, below the ankle and behind or in
    // front of it, so both ankle angles tilt the whole foot.
    leg.toe = leg.ankle + foot * Vector3{0, -0.26f, 0.66f};
    leg.footAcross = foot * Vector3{0.19f, 0, 0};
    leg.soleNormal = foot * Vector3{0, -1, 0};
  }
  return k;
}

// Collects the animation names for ids 1 to 39 once, on the first call. Ids without an animation
// are skipped, and a name used by several ids is kept at its first place only, so that Controller
// makes one state per name.
const std::vector<std::string>& RobotFigure::StateNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (int id = 1; id <= 39; ++id)
      if (auto animation = RobotMirror::AnimationFor(std::to_string(id)))
        if (std::find(list.begin(), list.end(), *animation) == list.end()) list.emplace_back(*animation);
    return list;
  }();
  return names;
}

// Built on the first call and shared by all figures. It keeps no figure itself: each state finds
// the RobotFigure on the object it is sampled for.
std::shared_ptr<const engine::AnimatorController> RobotFigure::Controller() {
  static const std::shared_ptr<const engine::AnimatorController> controller = [] {
    auto c = std::make_shared<engine::AnimatorController>();
    engine::AnimatorLayer layer;
    for (const std::string& name : StateNames()) {
      engine::AnimatorState state;
      state.name = name;
      state.lengthSeconds = 2.0;
      // The state does not advance by itself at speed 0; the time handed to sample decides the
      // pose.
      state.speed = 0.0f;
      // Cuts the name down to the joint and, if there is one, its side: a name that begins with
      // "Elbow-R-" gives "Elbow-R", cut at the second dash, and "Neck-Rotation" gives "Neck".
      // Apply relies on this form to find the joint and the side.
      std::string highlight =
          name.substr(0, SideOf(name) >= 0 ? name.find('-', name.find('-') + 1) : name.find('-'));
      // Name and highlight are captured by copy, since the function outlives this loop.
      state.sample = [name, highlight](engine::GameObject& object, float t) {
        if (auto* figure = object.GetComponent<RobotFigure>())
          figure->Apply(RobotPose::For(name, t), highlight);
      };
      layer.states.push_back(std::move(state));
    }
    c->layers.push_back(std::move(layer));
    return c;
  }();
  return controller;
}

engine::GameObject* RobotFigure::Build(engine::GameObject* parent) {
  engine::GameObject* root = engine::GameObject::Create(std::string(OBJECT_NAME), parent);
  root->AddComponent<RobotFigure>();
  auto* animator = root->AddComponent<engine::Animator>();
  animator->SetController(Controller());
  return root;
}

// Turns the point into the viewer's frame, first back by the yaw and then by the pitch, and drops
// z. There is no perspective, so parts keep their size at any depth.
Vector2 RobotFigure::Project(Vector3 p, float yawDeg) {
  Vector3 v = Rx(VIEW_PITCH_DEG) * (Ry(-yawDeg) * p);
  return {v.x, v.y};
}

// The coordinate that Project drops, from the same turns in the same order. The two must stay
// alike, or parts would be stacked for another view than the one drawn.
float RobotFigure::Depth(Vector3 p, float yawDeg) {
  Vector3 v = Rx(VIEW_PITCH_DEG) * (Ry(-yawDeg) * p);
  return v.z;
}

// Creates a child object with its shape and appends it to parts_. The place in that list is how
// PartCursor finds the part again; the name is not used for it. Polygon and Circle work the same
// way.
engine::LineShape* RobotFigure::Line(const std::string& name, float width) {
  auto* object = engine::GameObject::Create(name, gameObject());
  auto* line = object->AddComponent<engine::LineShape>();
  line->width = width;
  parts_.push_back({line, object});
  return line;
}

engine::PolygonShape* RobotFigure::Polygon(const std::string& name) {
  auto* object = engine::GameObject::Create(name, gameObject());
  auto* polygon = object->AddComponent<engine::PolygonShape>();
  parts_.push_back({polygon, object});
  return polygon;
}

engine::CircleShape* RobotFigure::Circle(const std::string& name, float radius) {
  auto* object = engine::GameObject::Create(name, gameObject());
  auto* circle = object->AddComponent<engine::CircleShape>();
  circle->radius = radius;
  parts_.push_back({circle, object});
  return circle;
}

void RobotFigure::Order(engine::WorldDrawable* drawable, float depth) {
  // One sorting step per 0.05 of depth: a depth of 0.5 gives 10 above sortingBase. Parts nearer
  // the viewer get a higher number, and smaller differences can round to the same one.
  drawable->sortingOrder = sortingBase + static_cast<int>(std::lround(depth * 20.0f));
}

// Creates 31 parts: 3 for the trunk, 6 for the head and 11 for each side, right before left. A
// part added, removed or moved here needs the same change in the Apply method that sets it,
// because the cursor casts by position without checking the type.
void RobotFigure::Awake() {
  // Made once; Apply only moves the points.
  Polygon("Hips");
  Polygon("Trunk");
  Line("Neck", 0.32f);
  Circle("Hair", HEAD_RADIUS * 1.06f);
  Circle("Head", HEAD_RADIUS);
  Circle("EyeRight", 0.08f);
  Circle("EyeLeft", 0.08f);
  Line("Nose", 0.07f);
  Line("Smile", 0.06f);
  for (const char* side : {"Right", "Left"}) {
    std::string s(side);
    Line(s + "UpperArm", 0.46f);
    Line(s + "Forearm", 0.36f);
    Polygon(s + "Hand");
    Line(s + "Thumb", 0.14f);
    Line(s + "Fingers", 0.18f);
    Circle(s + "Shoulder", 0.26f);
    Circle(s + "Elbow", 0.18f);
    Line(s + "Thigh", 0.6f);
    Line(s + "Shin", 0.5f);
    Polygon(s + "Foot");
    Circle(s + "Knee", 0.27f);
  }
  // Gives the new shapes their points and colours at once, in the default pose, before an
  // animation has been sampled.
  Apply(RobotPose{});
}

// Walks the parts in the order Awake made them and sets each one's points, colour and depth
// as seen from `yaw`.
struct RobotFigure::PartCursor {
  RobotFigure& figure;
  float yaw;
  std::size_t index = 0;

  // Moves on by one part per call, so each part must be set exactly once per pass, even when it is
  // hidden behind others.
  engine::WorldDrawable* Next() { return figure.parts_[index++].drawable; }
  template <class Shape>
  void SetPoints(std::initializer_list<Vector3> points, Color color) {
    auto* shape = static_cast<Shape*>(Next());
    shape->points.clear();
    float depth = 0;
    for (const Vector3& p : points) {
      shape->points.push_back(Project(p, yaw));
      depth += Depth(p, yaw);
    }
    shape->color = color;
    // The whole shape is sorted by the mean depth of its points, so the list must not be empty. A
    // long limb that points at the viewer is placed by its middle.
    figure.Order(shape, depth / static_cast<float>(points.size()));
  }
  void SetLine(std::initializer_list<Vector3> points, Color color) {
    SetPoints<engine::LineShape>(points, color);
  }
  void SetPolygon(std::initializer_list<Vector3> points, Color color) {
    SetPoints<engine::PolygonShape>(points, color);
  }
  void SetCircle(Vector3 centre, Color color, float lift = 0.0f) {
    auto* circle = static_cast<engine::CircleShape*>(Next());
    Vector2 p = Project(centre, yaw);
    // A circle has no points to rewrite, so its object is moved instead. The lift changes only the
    // drawing order, not the place.
    circle->gameObject()->transform.position = Vector3{p.x, p.y, 0};
    circle->color = color;
    figure.Order(circle, Depth(centre, yaw) + lift);
  }
  // Gives the part set last another depth.
  void OrderLast(float depth) { figure.Order(figure.parts_[index - 1].drawable, depth); }
};

void RobotFigure::Apply(const RobotPose& pose, std::string_view highlight) {
  pose_ = pose;
  // Before Awake there are no parts to move, so only the pose is kept.
  if (parts_.empty()) return;
  const RobotSkeleton k = RobotSkeleton::Of(pose);
  // The highlight comes from Controller, such as "Elbow-R": the ending gives the side and the text
  // before the dash the joint. An empty highlight gives no side and an empty joint, so nothing is
  // coloured.
  const int movingSide = highlight.ends_with("-R") ? 0 : highlight.ends_with("-L") ? 1 : -1;
  const std::string_view joint = highlight.substr(0, highlight.find('-'));
  // The view turns the other way when the right side moves; movements without a side use the same
  // view as the left.
  viewYaw_ = movingSide == 0 ? -VIEW_YAW_DEG : VIEW_YAW_DEG;
  PartCursor cursor{*this, viewYaw_};
  // Undoes the view's turns in reverse order, which gives the direction from the figure to the
  // viewer. A surface whose normal has a positive dot product with it faces the viewer; the face,
  // the palms and the soles are tested this way.
  const Vector3 toViewer = Ry(viewYaw_) * (Rx(-VIEW_PITCH_DEG) * Vector3::forward());
  // The three calls share the cursor and must keep this order, which is the order of the parts in
  // Awake.
  ApplyTrunk(cursor, k, joint);
  ApplyHead(cursor, k, joint == "Neck", toViewer);
  for (int i = 0; i < 2; ++i) ApplySide(cursor, k, i, movingSide == i ? joint : std::string_view(), toViewer);
}

// The trousers' top, the shirt over the trunk and the neck.
void RobotFigure::ApplyTrunk(PartCursor& c, const RobotSkeleton& k, std::string_view joint) {
  const float yaw = c.yaw;
  const Color accent = ShellLook::ACCENT;
  const bool trunkMoves = joint == "Back";
  const bool neckMoves = joint == "Neck";
  const Vector3 shoulderR = k.arms[0].shoulder, shoulderL = k.arms[1].shoulder;
  const Vector3 hipR = k.legs[0].hip, hipL = k.legs[1].hip;
  // The trunk's own directions, so that its outline bends with the back.
  const Vector3 up = (k.chest - k.pelvis) * (1.0f / TRUNK);
  // The shoulders are twice SHOULDER_HALF_WIDTH apart, so this factor makes the vector one unit
  // long, like up. The offsets below are then plain figure units.
  const Vector3 right = (shoulderR - shoulderL) * (0.5f / SHOULDER_HALF_WIDTH);
  // Taken at the middle of the trunk and given to the whole shirt, instead of the mean of its
  // outline, where the many points near the shoulders would weigh more.
  const float trunkDepth = Depth(k.pelvis + up * (TRUNK * 0.5f), yaw);
  // The trousers' top under the shirt's hem, drawn just behind the trunk.
  c.SetPolygon({k.pelvis + up * 0.55f - right * 0.5f, k.pelvis + up * 0.55f + right * 0.5f,
                hipR + right * 0.3f, hipR - up * 0.25f + right * 0.2f, k.pelvis - up * 0.2f,
                hipL - up * 0.25f - right * 0.2f, hipL - right * 0.3f},
               TROUSERS.near);
  c.OrderLast(trunkDepth - 0.01f);
  // Rounded shoulders, a waist and the shirt's hem over the hips.
  c.SetPolygon(
      {shoulderL + up * 0.14f + right * 0.06f, shoulderL - right * 0.12f - up * 0.06f,
       shoulderL - right * 0.04f - up * 0.75f, k.pelvis + up * 1.0f - right * 0.56f,
       k.pelvis + up * 0.3f - right * 0.6f, k.pelvis + up * 0.24f, k.pelvis + up * 0.3f + right * 0.6f,
       k.pelvis + up * 1.0f + right * 0.56f, shoulderR + right * 0.04f - up * 0.75f,
       shoulderR + right * 0.12f - up * 0.06f, shoulderR + up * 0.14f - right * 0.06f,
       k.chest + up * 0.06f + right * 0.24f, k.chest - up * 0.04f, k.chest + up * 0.06f - right * 0.24f},
      trunkMoves ? accent : SHIRT.near);
  c.OrderLast(trunkDepth);
  c.SetLine({k.chest, k.neck + k.headUp * 0.1f}, neckMoves ? accent : SKIN.near);
}

// The hair, the head and the face.
void RobotFigure::ApplyHead(PartCursor& c, const RobotSkeleton& k, bool neckMoves, Vector3 toViewer) {
  const float yaw = c.yaw;
  // Hair over the top and back of the head, behind it, so that the face stays clear.
  const Vector3 hairAt = k.head + k.headUp * 0.1f - k.headForward * 0.12f;
  c.SetCircle(hairAt, HAIR);
  // Placed 0.05 behind the head, one sorting step. The circle is a little larger and set up and
  // back, so it shows as a rim around the head.
  c.OrderLast(Depth(k.head, yaw) - 0.05f);
  c.SetCircle(k.head, neckMoves ? ShellLook::ACCENT : SKIN.near);
  const bool faceSeen = Vector3::Dot(k.headForward, toViewer) > 0.0f;
  // One unit of depth is 20 sorting steps, enough to put the face clearly before the head or, when
  // it is turned away, behind it where the head covers it.
  const float faceLift = faceSeen ? 1.0f : -1.0f;
  for (float across : {0.21f, -0.21f})
    c.SetCircle(k.head + k.headForward * (HEAD_RADIUS * 0.82f) + k.headRight * across + k.headUp * 0.1f, FACE,
                faceLift);
  c.SetLine({k.head + k.headForward * (HEAD_RADIUS * 0.7f),
             k.head + k.headForward * (HEAD_RADIUS + 0.12f) - k.headUp * 0.08f},
            NOSE);
  // The nose and the smile sit just in front of the head when the face is seen, behind it
  // otherwise.
  c.OrderLast(Depth(k.head, yaw) + faceLift);
  const Vector3 mouth = k.head + k.headForward * (HEAD_RADIUS * 0.86f) - k.headUp * 0.25f;
  c.SetLine(
      {mouth + k.headRight * 0.2f + k.headUp * 0.07f, mouth, mouth - k.headRight * 0.2f + k.headUp * 0.07f},
      FACE);
  c.OrderLast(Depth(k.head, yaw) + faceLift);
}

// Side `i`'s arm with its hand, and its leg with its foot; `joint` is the moving joint when
// this side moves, else empty.
void RobotFigure::ApplySide(PartCursor& c, const RobotSkeleton& k, int i, std::string_view joint,
                            Vector3 toViewer) {
  const float yaw = c.yaw;
  const Color accent = ShellLook::ACCENT;
  const RobotSkeleton::Arm& a = k.arms[i];
  const RobotSkeleton::Leg& l = k.legs[i];
  const bool shoulderMoves = joint == "Shoulder";
  // The highlight runs from the moving joint to the end of the limb, since all of that is carried
  // along. "Elbow" colours the forearm, hand, thumb and fingers but not the upper arm, and
  // "Finger" colours the fingers only. The leg follows the same scheme from hip to foot.
  const bool elbowMoves = shoulderMoves || joint == "Elbow";
  const bool wristMoves = elbowMoves || joint == "Wrist";
  const bool fingersMove = wristMoves || joint == "Finger";
  const bool hipMoves = joint == "Hip";
  const bool kneeMoves = hipMoves || joint == "Knee";
  const bool ankleMoves = kneeMoves || joint == "Ankle";
  // The shoulder's depth decides the shade for the whole arm, so a limb does not change colour
  // half way when it crosses the body. The hip does the same for the leg.
  const float sideDepth = Depth(a.shoulder, yaw);

  const Color sleeve = shoulderMoves ? accent : SHIRT.On(sideDepth);
  const Color forearm = elbowMoves ? accent : SKIN.On(sideDepth);
  c.SetLine({a.shoulder, a.elbow}, sleeve);
  c.SetLine({a.elbow, a.wrist}, forearm);
  // An open palm towards the viewer gets a lighter colour than the back of the hand, which makes
  // the forearm's turn visible; the accent colour takes precedence over both.
  const bool palmSeen = Vector3::Dot(a.palmNormal, toViewer) > 0.0f;
  c.SetPolygon({a.wrist - a.handAcross, a.wrist + a.handAcross, a.knuckles + a.handAcross * 1.1f,
                a.knuckles - a.handAcross * 1.1f},
               wristMoves ? accent
               : palmSeen ? PALM_SIDE
                          : SKIN.On(sideDepth));
  c.SetLine({a.thumbBase, a.thumbTip}, wristMoves ? accent : FINGERS);
  c.SetLine({a.knuckles, a.fingerMiddle, a.fingerTip}, fingersMove ? accent : FINGERS);
  // The joints are filled in the limb's colour, so that arm and leg bend smoothly.
  c.SetCircle(a.shoulder, sleeve, 0.05f);
  c.SetCircle(a.elbow, forearm, 0.05f);

  const float legDepth = Depth(l.hip, yaw);
  const Color shin = kneeMoves ? accent : TROUSERS.On(legDepth);
  c.SetLine({l.hip, l.knee}, hipMoves ? accent : TROUSERS.On(legDepth));
  c.SetLine({l.knee, l.ankle}, shin);
  // The sole gets its own light colour when it faces the viewer, so that the foot's tilt can be
  // read from the flat shape.
  const bool soleSeen = Vector3::Dot(l.soleNormal, toViewer) > 0.0f;
  c.SetPolygon({l.heel - l.footAcross, l.heel + l.footAcross, l.toe + l.footAcross * 1.15f,
                l.toe - l.footAcross * 1.15f, l.ankle},
               ankleMoves ? accent
               : soleSeen ? SOLE_SIDE
                          : SHOES.On(legDepth));
  c.SetCircle(l.knee, shin, 0.05f);
}

}  // namespace OrvelConnect
