#pragma once
// Which exercise the robot figure shows, whether it is switched on and whether it runs reversed.
// One instance for the whole run, made on first use and tied to no scene. The on/off choice is
// kept in the engine's settings store; the reversal lasts for the run only. Main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace OrvelConnect {

class RobotMirror {
 public:
  static constexpr std::string_view ENABLED_KEY = "RobotMirrorEnabled";

  // The singleton; null until instance() is first called.
  static RobotMirror* Instance;
  static RobotMirror* instance();

  // The figure's animation state for an exercise identifier; nothing for identifiers without one.
  static std::optional<std::string_view> AnimationFor(std::string_view exerciseID);

  // Unknown identifiers are stored but keep the animation shown before.
  void SetExercise(const std::string& id);

  const std::string& animationName() const { return animationName_; }
  void animationName(std::string value) { animationName_ = std::move(value); }
  bool IsReversed() const { return isReversed_; }
  void IsReversed(bool value) { isReversed_ = value; }
  // Stored as an integer; only a stored 1 reads as on, and a missing value reads as on.
  bool IsEnabled() const;
  void IsEnabled(bool value);
  // False without an exercise, for the identifiers that have no figure ("0", "40", "41"), and in
  // offline mode.
  bool HasExercise() const;

  // Absent until an exercise is set.
  std::optional<std::string> exerciseID;

 private:
  std::string animationName_;
  bool isReversed_ = false;
};

}  // namespace OrvelConnect
