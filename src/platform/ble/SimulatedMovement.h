#pragma once
// Where simulated sensors take their orientation from: a joint of two body segments, one sensor on
// each. The proximal segment's orientation and the distal one (the proximal turned by the joint)
// are given for any moment of the engine's clock; a linear sensor reports the position between the
// start and the end of the movement instead. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"

namespace platform {

struct JointPose {
  engine::Quaternion proximal = engine::Quaternion::identity();
  engine::Quaternion distal = engine::Quaternion::identity();
  // 0 at the start of the movement, 1 at its end.
  float position = 0.0f;
  // Calibration levels recorded with the pose (replays); -1 leaves the sensor's own level.
  int calibration[2] = {-1, -1};
};

class MovementSource {
 public:
  virtual ~MovementSource() = default;
  // The pose at `seconds` on the engine's clock. Calls come in non-decreasing time order.
  virtual JointPose PoseAt(double seconds) = 0;
  // Once a frame, before that frame's poses (the plugin's step), at `seconds` on the clock.
  virtual void Tick(double seconds) { (void)seconds; }
};

// Rotation about one axis between two angles, there and back once per period (a smooth cosine
// profile starting at `fromDegrees`), with seeded noise on the angle.
class ScriptedJointMovement : public MovementSource {
 public:
  struct Options {
    engine::Vector3 axis{1, 0, 0};
    float fromDegrees = 0.0f;
    float toDegrees = 90.0f;
    double periodSeconds = 4.0;
    // Peak of the uniform noise added to the angle, in degrees.
    float noiseDegrees = 0.0f;
    uint32_t seed = 1;
    // Orientation of the proximal segment (the first sensor), held still.
    engine::Quaternion proximal = engine::Quaternion::identity();
  };

  ScriptedJointMovement() : ScriptedJointMovement(Options{}) {}
  explicit ScriptedJointMovement(Options options);

  // The joint angle without noise.
  float AngleAt(double seconds) const;
  JointPose PoseAt(double seconds) override;
  const Options& options() const { return options_; }
  // A player who stays at an end of the swing while told to: asked once a frame from the frame in
  // which the swing reaches `toDegrees` or `fromDegrees`, the joint rests there for as long as
  // `hold` answers true, then swings on back from it. Either end may be the one the game calls
  // the end: that depends on how the positions were set. Empty (the default): the swing never
  // stops.
  void HoldAtEnds(std::function<bool()> hold);
  bool holding() const { return holding_; }
  // Reads the hold once a frame.
  void Tick(double seconds) override;

 private:
  // The time on the swing's own profile: the clock's, less the time spent holding.
  double ProfileSeconds(double seconds) const;

  Options options_;
  std::function<bool()> hold_;
  bool holding_ = false;
  // The profile's time of the end being held, and the time held so far.
  double heldAt_ = 0.0;
  double heldSeconds_ = 0.0;
  std::optional<double> lastTick_;
};

// The desktop's joint, for playing without sensors: the arrow keys move it by hand (up flexes,
// down extends, at a steady speed while held, within the limits), and the toggle key hands it to
// an automatic exercise, the cosine profile of ScriptedJointMovement, which picks up from the
// angle the hand left (travelling into its range first, at the hand's speed, when the joint is
// outside it) and goes on in the direction the hand last moved. The toggle key again, or an arrow
// key, takes the joint back by hand where the exercise left it. Keys are read from Input as the
// frames see them.
class KeyboardJointMovement : public MovementSource {
 public:
  struct Options {
    engine::Vector3 axis{1, 0, 0};
    // The hand's limits and speed.
    float minDegrees = 0.0f;
    float maxDegrees = 120.0f;
    float startDegrees = 0.0f;
    float degreesPerSecond = 60.0f;
    // The automatic exercise, between two angles within the limits, there and back once a period.
    float exerciseFromDegrees = 10.0f;
    float exerciseToDegrees = 100.0f;
    double exercisePeriodSeconds = 4.0;
    // Peak of the seeded noise on the exercise's angle, in degrees.
    float exerciseNoiseDegrees = 0.0f;
    uint32_t seed = 1;
    engine::KeyCode flexKey = engine::KeyCode::UpArrow;
    engine::KeyCode extendKey = engine::KeyCode::DownArrow;
    engine::KeyCode toggleKey = engine::KeyCode::M;
    engine::Quaternion proximal = engine::Quaternion::identity();
  };

  KeyboardJointMovement() : KeyboardJointMovement(Options{}) {}
  explicit KeyboardJointMovement(Options options);

  // The joint angle as last given, without noise.
  float angle() const { return angle_; }
  bool automatic() const { return automatic_; }
  // Switches between hand and exercise from the next pose on, as the toggle key does.
  void SetAutomatic(bool automatic);
  // Puts the joint at an angle (within the limits) by hand.
  void SetAngle(float degrees);
  const Options& options() const { return options_; }
  // Reads the frame's key presses: the toggle key, and an arrow that ends the exercise.
  void Tick(double seconds) override;
  JointPose PoseAt(double seconds) override;

 private:
  void StartExercise(double seconds);
  float ExerciseAngle(double seconds) const;

  Options options_;
  float angle_;
  bool automatic_ = false;
  // The exercise starts (or travels into its range) at the next pose.
  bool exerciseStartPending_ = false;
  // Travelling into the exercise's range before its profile takes over.
  std::optional<float> approachTarget_;
  // The exercise's time origin: its profile is ScriptedJointMovement's at (seconds - origin).
  double exerciseOrigin_ = 0.0;
  // +1 flexing, -1 extending: the way the hand last moved.
  int direction_ = 1;
  std::optional<double> lastSeconds_;
  // The frame whose key presses have been read (a frame may be stepped more than once).
  std::optional<int> keysReadFrame_;
};

// Plays back the data lines of a recorded session file (header lines first, then one line per
// sample: "t, q1.w, q1.x, q1.y, q1.z, r.w, r.x, r.y, r.z, c1, c2" or "t, linear"). The first
// sensor follows q1, the second q1·r; a linear value becomes the position. Sample times are
// relative to the first call; the recording repeats when it runs out if `loop` is set.
class SessionReplayMovement : public MovementSource {
 public:
  struct Sample {
    double time = 0.0;
    bool linear = false;
    int linearValue = 0;
    engine::Quaternion q1 = engine::Quaternion::identity();
    engine::Quaternion relative = engine::Quaternion::identity();
    int calibration1 = 3;
    int calibration2 = 3;
  };

  // Reads the file's data lines. Lines that are not data (the JSON header lines, blank lines) are
  // skipped; a data-looking line that does not parse fails the whole read with `error` set.
  static std::unique_ptr<SessionReplayMovement> FromText(const std::string& text,
                                                         std::string* error = nullptr);
  static std::unique_ptr<SessionReplayMovement> FromFile(const std::string& path,
                                                         std::string* error = nullptr);

  explicit SessionReplayMovement(std::vector<Sample> samples);

  bool loop = true;
  const std::vector<Sample>& samples() const { return samples_; }
  JointPose PoseAt(double seconds) override;

 private:
  std::vector<Sample> samples_;
  std::optional<double> startSeconds_;
};

}  // namespace platform
