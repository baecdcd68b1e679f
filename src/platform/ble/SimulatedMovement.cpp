/*
 * Turns a clock time into a joint pose: two segment orientations, a position from 0 to 1 and, for
 * replays, calibration levels. Three sources share that PoseAt contract: a cosine swing computed
 * from time alone apart from its holds, a joint moved by keys or by an automatic exercise, and a
 * recorded session parsed from text. Tick carries the per-frame decisions (holding at an end,
 * switching between hand and exercise), while PoseAt does the sampling. The keyboard and replay
 * sources also keep state between PoseAt calls, so they expect time to move forward.
 */
#include "platform/ble/SimulatedMovement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/Time.h"

namespace platform {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Uniform in [-1, 1], a pure function of the seed and the millisecond, so the noise does not
// depend on how often the movement is asked.
float Noise(uint32_t seed, double seconds) {
  // The seed fills the high half and the rounded millisecond is mixed into the rest, so 1.0001 s
  // and 1.0004 s draw the same value.
  uint64_t x = (static_cast<uint64_t>(seed) << 32) ^ static_cast<uint64_t>(std::llround(seconds * 1000.0));
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  // The top 53 bits fit a double exactly, giving a fraction from 0 to just under 1 that is then
  // stretched to start at -1.
  return static_cast<float>(static_cast<double>(x >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0);
}

// An axis of almost no length cannot be normalised, so it is replaced by the right vector instead
// of dividing by nearly zero.
engine::Vector3 Unit(engine::Vector3 axis) {
  float m = axis.magnitude();
  return m > 1e-6f ? axis / m : engine::Vector3::right();
}

// The swing between two angles, there and back once a period: a cosine profile that rests at
// `from` at 0 and reaches `to` at half the period.
float CosineSwing(float from, float to, double periodSeconds, double seconds) {
  // With 10 to 100 degrees over 4 s, 1 s gives phase 0.5 and 55 degrees, 2 s gives phase 1 and 100
  // degrees, and 3 s is back at 55.
  const double phase = (1.0 - std::cos(TWO_PI * seconds / periodSeconds)) / 2.0;
  return static_cast<float>(from + (to - from) * phase);
}

JointPose Pose(engine::Quaternion proximal, engine::Vector3 axis, float angleDegrees, float position) {
  JointPose pose;
  pose.proximal = proximal;
  // The joint's rotation is applied on the right, so the axis is in the proximal segment's own
  // frame and turns with it.
  pose.distal = (proximal * engine::Quaternion::AngleAxis(angleDegrees, axis)).normalized();
  pose.position = std::clamp(position, 0.0f, 1.0f);
  return pose;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Succeeds only when the whole trimmed text is one number: "12.5" read as an int stops at the
// point and is refused. On failure the caller should not rely on the output.
template <class T>
bool Parse(std::string_view text, T& out) {
  text = Trim(text);
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

ScriptedJointMovement::ScriptedJointMovement(Options options) : options_(options) {
  options_.axis = Unit(options_.axis);
  // Written as a negated comparison so that NaN also falls back to 4 s; the period is a divisor
  // later.
  if (!(options_.periodSeconds > 0.0)) options_.periodSeconds = 4.0;
}

float ScriptedJointMovement::AngleAt(double seconds) const {
  return CosineSwing(options_.fromDegrees, options_.toDegrees, options_.periodSeconds,
                     ProfileSeconds(seconds));
}

// Clock time minus all time spent holding. During a hold the result is capped at the end reached,
// so a pose asked for between two ticks does not creep past it.
double ScriptedJointMovement::ProfileSeconds(double seconds) const {
  const double profile = seconds - heldSeconds_;
  return holding_ ? std::min(profile, heldAt_) : profile;
}

void ScriptedJointMovement::HoldAtEnds(std::function<bool()> hold) { hold_ = std::move(hold); }

// Decides once per frame whether the swing waits at an end. The hold callback is asked when an end
// has just been reached and again on each later frame of the hold; the first tick cannot start
// one, as it has no earlier frame to compare with.
void ScriptedJointMovement::Tick(double seconds) {
  const std::optional<double> last = lastTick_;
  if (lastTick_ && seconds <= *lastTick_) return;  // a frame stepped twice
  lastTick_ = seconds;
  if (holding_) {
    // The time since the last frame was spent at the end.
    heldSeconds_ = seconds - heldAt_;
    holding_ = hold_ && hold_();
    return;
  }
  if (!hold_ || !last) return;
  // The ends are at every half period of the profile: one reached since the last frame?
  const double half = options_.periodSeconds / 2.0;
  // Example with a 4 s period and no earlier hold: ticks at 1.99 and 2.01 give an end of 2.0,
  // which lies after the last tick, so the hold may begin.
  const double now = seconds - heldSeconds_;
  const double end = std::floor(now / half) * half;
  if (end <= *last - heldSeconds_ || !hold_()) return;
  holding_ = true;
  heldAt_ = end;
  // Takes back the overshoot past the end (0.01 s in that example), so the swing later resumes
  // exactly from the end without a jump.
  heldSeconds_ = seconds - heldAt_;
}

JointPose ScriptedJointMovement::PoseAt(double seconds) {
  float angle = AngleAt(seconds) + options_.noiseDegrees * Noise(options_.seed, seconds);
  float span = options_.toDegrees - options_.fromDegrees;
  // Dividing by the signed span also works for a swing whose start is the larger angle. Equal
  // angles would divide by zero, so they report 0.
  float position = span != 0.0f ? (angle - options_.fromDegrees) / span : 0.0f;
  return Pose(options_.proximal, options_.axis, angle, position);
}

KeyboardJointMovement::KeyboardJointMovement(Options options) : options_(options), angle_(0.0f) {
  options_.axis = Unit(options_.axis);
  // The limits must be in order before the clamps below, because std::clamp requires its low bound
  // not to exceed its high one.
  if (options_.maxDegrees < options_.minDegrees) std::swap(options_.minDegrees, options_.maxDegrees);
  if (options_.exerciseToDegrees < options_.exerciseFromDegrees)
    std::swap(options_.exerciseFromDegrees, options_.exerciseToDegrees);
  options_.exerciseFromDegrees =
      std::clamp(options_.exerciseFromDegrees, options_.minDegrees, options_.maxDegrees);
  options_.exerciseToDegrees =
      std::clamp(options_.exerciseToDegrees, options_.minDegrees, options_.maxDegrees);
  if (!(options_.exercisePeriodSeconds > 0.0)) options_.exercisePeriodSeconds = 4.0;
  if (!(options_.degreesPerSecond > 0.0f)) options_.degreesPerSecond = 60.0f;
  angle_ = std::clamp(options_.startDegrees, options_.minDegrees, options_.maxDegrees);
}

void KeyboardJointMovement::SetAutomatic(bool automatic) {
  if (automatic == automatic_) return;
  automatic_ = automatic;
  // The exercise cannot start here, as its origin depends on the clock; the flag leaves that to
  // the next PoseAt. Setting the mode already in force changes nothing, so a running exercise is
  // not restarted.
  exerciseStartPending_ = automatic;
  approachTarget_.reset();
}

void KeyboardJointMovement::SetAngle(float degrees) {
  SetAutomatic(false);
  angle_ = std::clamp(degrees, options_.minDegrees, options_.maxDegrees);
}

void KeyboardJointMovement::Tick(double) {
  const int frame = engine::Time::frameCount();
  // A key press reads as down for the whole frame, so a second tick in it would toggle the mode
  // straight back.
  if (keysReadFrame_ == frame) return;
  keysReadFrame_ = frame;
  if (engine::Input::GetKeyDown(options_.toggleKey))
    SetAutomatic(!automatic_);
  else if (automatic_ &&
           (engine::Input::GetKeyDown(options_.flexKey) || engine::Input::GetKeyDown(options_.extendKey)))
    SetAutomatic(false);
}

float KeyboardJointMovement::ExerciseAngle(double seconds) const {
  return CosineSwing(options_.exerciseFromDegrees, options_.exerciseToDegrees, options_.exercisePeriodSeconds,
                     seconds - exerciseOrigin_);
}

// Fits the exercise to wherever the joint is, so it does not jump. Outside the exercise range it
// only sets a target, and PoseAt walks there first and sets the origin on arrival.
void KeyboardJointMovement::StartExercise(double seconds) {
  exerciseStartPending_ = false;
  const float from = options_.exerciseFromDegrees, to = options_.exerciseToDegrees;
  if (angle_ < from) {
    approachTarget_ = from;
    return;
  }
  if (angle_ > to) {
    approachTarget_ = to;
    return;
  }
  // The moment of the profile's rising half at the joint's angle, or of its falling half when the
  // hand was extending.
  const float span = to - from;
  const double u = span > 0.0f ? std::clamp((angle_ - from) / span, 0.0f, 1.0f) : 0.0;
  // Inverts the cosine profile. Halfway through the range u is 0.5, which is a quarter period: 1 s
  // of a 4 s period when rising, or 3 s on the falling half, where the angle is the same.
  const double rising = std::acos(1.0 - 2.0 * u) / TWO_PI * options_.exercisePeriodSeconds;
  exerciseOrigin_ = seconds - (direction_ >= 0 ? rising : options_.exercisePeriodSeconds - rising);
}

JointPose KeyboardJointMovement::PoseAt(double seconds) {
  // Zero on the first call and for a time not later than the last, so several sensors asking for
  // the same moment do not move the joint several times.
  const double dt = lastSeconds_ && seconds > *lastSeconds_ ? seconds - *lastSeconds_ : 0.0;
  if (!lastSeconds_ || seconds > *lastSeconds_) lastSeconds_ = seconds;
  const bool flex = engine::Input::GetKey(options_.flexKey);
  // Both arrows together cancel out: they neither move the joint nor end the exercise.
  const bool extend = engine::Input::GetKey(options_.extendKey);
  // A held arrow takes the joint back by hand.
  if (automatic_ && flex != extend) SetAutomatic(false);
  const float step = options_.degreesPerSecond * static_cast<float>(dt);
  float noise = 0.0f;
  if (!automatic_) {
    if (flex && !extend) {
      angle_ += step;
      direction_ = 1;
    } else if (extend && !flex) {
      angle_ -= step;
      direction_ = -1;
    }
  } else {
    if (exerciseStartPending_) StartExercise(seconds);
    if (approachTarget_) {
      const float target = *approachTarget_;
      direction_ = target > angle_ ? 1 : -1;
      // The last step lands exactly on the target rather than overshooting, which is what makes
      // the equality test below reliable.
      angle_ = std::fabs(target - angle_) <= step ? target : angle_ + static_cast<float>(direction_) * step;
      if (angle_ == target) {
        // At an end of the range, where the profile rests: rising from the lower, falling from the upper.
        approachTarget_.reset();
        const bool lower = target <= options_.exerciseFromDegrees;
        exerciseOrigin_ = seconds - (lower ? 0.0 : options_.exercisePeriodSeconds / 2.0);
      }
    } else {
      const float next = ExerciseAngle(seconds);
      // Keeping the direction up to date lets an exercise that is interrupted and started again
      // continue the same way.
      if (next > angle_)
        direction_ = 1;
      else if (next < angle_)
        direction_ = -1;
      angle_ = next;
      // Noise goes into the shown angle only; added to the joint's own angle it would pile up and
      // disturb the direction.
      noise = options_.exerciseNoiseDegrees * Noise(options_.seed, seconds);
    }
  }
  angle_ = std::clamp(angle_, options_.minDegrees, options_.maxDegrees);
  const float span = options_.maxDegrees - options_.minDegrees;
  const float shown = std::clamp(angle_ + noise, options_.minDegrees, options_.maxDegrees);
  // The position is a share of the joint's full range, not of the exercise range.
  return Pose(options_.proximal, options_.axis, shown,
              span > 0.0f ? (shown - options_.minDegrees) / span : 0.0f);
}

std::unique_ptr<SessionReplayMovement> SessionReplayMovement::FromText(const std::string& text,
                                                                       std::string* error) {
  std::vector<Sample> samples;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  // Reads the line number by reference, so the message names the line being parsed at the time of
  // the failure.
  auto fail = [&](const std::string& why) -> std::unique_ptr<SessionReplayMovement> {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return nullptr;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    std::string_view view = Trim(line);
    // Header lines (positions, the session's and the prescription's JSON) and blank lines.
    if (view.empty() || view.front() == '{' || view.front() == '[') continue;
    if (!(std::isdigit(static_cast<unsigned char>(view.front())) || view.front() == '-' ||
          view.front() == '.'))
      continue;
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // Runs one past the last character so the final item is stored too. A trailing comma therefore
    // adds an empty item, and the count check below refuses "1,2,".
    for (std::size_t i = 0; i <= view.size(); ++i)
      if (i == view.size() || view[i] == ',') {
        items.push_back(view.substr(start, i - start));
        start = i + 1;
      }
    Sample s;
    // The finite check matters because from_chars accepts "nan" and "inf" as numbers.
    if (!Parse(items[0], s.time) || !std::isfinite(s.time)) return fail("time does not parse");
    if (items.size() == 2) {
      s.linear = true;
      if (!Parse(items[1], s.linearValue) || s.linearValue < 0 || s.linearValue > 255)
        return fail("linear value is not a whole number from 0 to 255");
    } else if (items.size() == 11) {
      float v[8];
      for (int i = 0; i < 8; ++i)
        if (!Parse(items[1 + i], v[i]) || !std::isfinite(v[i]))
          return fail("quaternion component does not parse");
        else if (std::fabs(v[i]) > 2.0f)
          return fail("quaternion component out of range");
      // Lines carry w first.
      s.q1 = engine::Quaternion(v[1], v[2], v[3], v[0]).normalized();
      s.relative = engine::Quaternion(v[5], v[6], v[7], v[4]).normalized();
      if (!Parse(items[9], s.calibration1) || !Parse(items[10], s.calibration2))
        return fail("calibration values do not parse");
      s.calibration1 = std::clamp(s.calibration1, 0, 3);
      s.calibration2 = std::clamp(s.calibration2, 0, 3);
    } else {
      return fail("expected 2 or 11 items, found " + std::to_string(items.size()));
    }
    // PoseAt searches the samples by time and needs them sorted. Equal times are allowed, and the
    // later line then wins.
    if (!samples.empty() && s.time < samples.back().time) return fail("time goes backwards");
    samples.push_back(s);
  }
  if (samples.empty()) {
    lineNumber = 0;
    return fail("no data lines");
  }
  return std::make_unique<SessionReplayMovement>(std::move(samples));
}

std::unique_ptr<SessionReplayMovement> SessionReplayMovement::FromFile(const std::string& path,
                                                                       std::string* error) {
  // Binary mode leaves carriage returns in the text on every platform; Trim removes them from line
  // ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return FromText(text.str(), error);
}

SessionReplayMovement::SessionReplayMovement(std::vector<Sample> samples) : samples_(std::move(samples)) {}

JointPose SessionReplayMovement::PoseAt(double seconds) {
  JointPose pose;
  if (samples_.empty()) return pose;
  // The first pose asked for starts the recording, whatever times the file carries.
  if (!startSeconds_) startSeconds_ = seconds;
  double first = samples_.front().time;
  double duration = samples_.back().time - first;
  double t = std::max(0.0, seconds - *startSeconds_);
  if (loop && duration > 0.0) {
    // One sample interval after the last sample the recording starts over.
    double interval = samples_.size() > 1 ? duration / static_cast<double>(samples_.size() - 1) : 0.0;
    // Samples at 10, 10.5 and 11 s last 1 s plus an interval of 0.5 s, so 1.2 s in still shows the
    // last sample and 1.5 s in shows the first again. Without looping, the last sample stays.
    t = std::fmod(t, duration + interval);
  }
  double at = first + t;
  // Finds the first sample later than the wanted time; the one before it is shown unchanged, with
  // no blending between samples.
  auto it = std::upper_bound(samples_.begin(), samples_.end(), at,
                             [](double value, const Sample& s) { return value < s.time; });
  const Sample& s = it == samples_.begin() ? *it : *(it - 1);
  if (s.linear) {
    pose.position = static_cast<float>(s.linearValue) / 255.0f;
  } else {
    pose.proximal = s.q1;
    // The recording stores the second orientation relative to the first, so the two are multiplied
    // to get the distal one.
    pose.distal = (s.q1 * s.relative).normalized();
    pose.calibration[0] = s.calibration1;
    pose.calibration[1] = s.calibration2;
  }
  return pose;
}

}  // namespace platform
