#pragma once
// The enumerations the records and the gateway share. The records hold joints and sides by
// member name ("Elbow", "Left"), so each has its name form and a reader for it.

#include <optional>
#include <string>
#include <string_view>

namespace OrvelConnect {

enum class Joints {
  Shoulder = 0,
  Elbow = 1,
  Wrist = 2,
  Finger = 3,
  Neck = 4,
  Back = 5,
  Hip = 6,
  Knee = 7,
  Ankle = 8,
  Other = 9,
};

enum class Sides {
  Left = 0,
  Right = 1,
  Other = 2,
};

enum class SignInFaults {
  WRONG_DETAILS = 0,
  EXPIRED = 1,
  UNKNOWN = 2,
};

std::string ToString(Joints joint);
std::string ToString(Sides side);
std::string ToString(SignInFaults fault);

std::optional<Joints> ParseJoint(std::string_view name);
std::optional<Sides> ParseSide(std::string_view name);

}  // namespace OrvelConnect
