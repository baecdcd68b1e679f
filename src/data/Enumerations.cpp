/*
 * Gives the shared enumerations their text forms and reads joints and sides back. One table per
 * enumeration serves both directions, so a name written by ToString is one the parser accepts.
 */
#include "data/Enumerations.h"

#include <array>
#include <utility>

namespace OrvelConnect {
namespace {

// The row count is part of the type. A count larger than the rows would add pairs of Shoulder and
// an empty name, which ParseJoint would match for empty text.
constexpr std::array<std::pair<Joints, std::string_view>, 10> kJointNames{{
    {Joints::Shoulder, "Shoulder"},
    {Joints::Elbow, "Elbow"},
    {Joints::Wrist, "Wrist"},
    {Joints::Finger, "Finger"},
    {Joints::Neck, "Neck"},
    {Joints::Back, "Back"},
    {Joints::Hip, "Hip"},
    {Joints::Knee, "Knee"},
    {Joints::Ankle, "Ankle"},
    {Joints::Other, "Other"},
}};

constexpr std::array<std::pair<Sides, std::string_view>, 3> kSideNames{{
    {Sides::Left, "Left"},
    {Sides::Right, "Right"},
    {Sides::Other, "Other"},
}};

}  // namespace

std::string ToString(Joints joint) {
  for (const auto& [member, name] : kJointNames) {
    if (member == joint) return std::string(name);
  }
  // A value outside the members is written as its number, which ParseJoint does not read back.
  return std::to_string(static_cast<int>(joint));
}

std::string ToString(Sides side) {
  for (const auto& [member, name] : kSideNames) {
    if (member == side) return std::string(name);
  }
  return std::to_string(static_cast<int>(side));
}

std::string ToString(SignInFaults fault) {
  switch (fault) {
    case SignInFaults::WRONG_DETAILS:
      return "WRONG_DETAILS";
    case SignInFaults::EXPIRED:
      return "EXPIRED";
    case SignInFaults::UNKNOWN:
      return "UNKNOWN";
  }
  return std::to_string(static_cast<int>(fault));
}

// The match is exact, case included: "elbow" gives nothing.
std::optional<Joints> ParseJoint(std::string_view text) {
  for (const auto& [member, name] : kJointNames) {
    if (name == text) return member;
  }
  return std::nullopt;
}

std::optional<Sides> ParseSide(std::string_view text) {
  for (const auto& [member, name] : kSideNames) {
    if (name == text) return member;
  }
  return std::nullopt;
}

}  // namespace OrvelConnect
