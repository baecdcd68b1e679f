/*
 * Checks rotations, angles, interpolation and colour conversion against values that can be worked
 * out by hand. Comparisons use a tolerance where trigonometry or rounding is involved.
 */
#include <gtest/gtest.h>

#include <array>

#include "engine/Math.h"

using namespace engine;

namespace {

void ExpectNear(Vector3 actual, Vector3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5) << what;
}

}  // namespace

TEST(Math, RotationsTurnVectorsTheWayTheirAxesSay) {
  struct Case {
    const char* what;
    Quaternion rotation;
    Vector3 input;
    Vector3 expected;
  };
  // Two cases depend on the order of turns. With z first, (1,0,0) goes to (0,1,0) and the turn
  // about y leaves it there; with y first it would go to (0,0,-1) and stay there under the turn
  // about z.
  const std::array cases{
      Case{"identity", Quaternion::identity(), {1, 2, 3}, {1, 2, 3}},
      Case{"90 about z", Quaternion::AngleAxis(90, Vector3::forward()), {1, 0, 0}, {0, 1, 0}},
      Case{"90 about y", Quaternion::AngleAxis(90, Vector3::up()), {0, 0, 1}, {1, 0, 0}},
      Case{"euler x 90", Quaternion::Euler(90, 0, 0), {0, 1, 0}, {0, 0, 1}},
      Case{"euler z then y", Quaternion::Euler(0, 90, 90), {1, 0, 0}, {0, 1, 0}},
      Case{"inverse undoes",
           Quaternion::Inverse(Quaternion::AngleAxis(90, Vector3::forward())),
           {0, 1, 0},
           {1, 0, 0}},
      Case{"product applies right first",
           Quaternion::AngleAxis(90, Vector3::up()) * Quaternion::AngleAxis(90, Vector3::forward()),
           {1, 0, 0},
           {0, 1, 0}},
  };
  for (const Case& c : cases) ExpectNear(c.rotation * c.input, c.expected, c.what);
}

TEST(Math, AnglesAndInterpolation) {
  Quaternion a = Quaternion::AngleAxis(10, Vector3::right());
  Quaternion b = Quaternion::AngleAxis(70, Vector3::right());
  EXPECT_NEAR(Quaternion::Angle(a, b), 60.0f, 1e-3);
  EXPECT_NEAR(Quaternion::Angle(a, a), 0.0f, 1e-6);
  // Halfway from 10 to 70 degrees is 40, which is 30 from a; a quarter of the way is 25, which is
  // 15 from a.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Lerp(a, b, 0.5f), a), 30.0f, 1e-2);
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Slerp(a, b, 0.25f), a), 15.0f, 1e-2);
  // q and -q are one rotation: interpolation takes the short way.
  Quaternion negB{-b.x, -b.y, -b.z, -b.w};
  // Blending towards -b without flipping its sign would end at -140 degrees, 150 away from a
  // instead of 30.
  EXPECT_NEAR(Quaternion::Angle(Quaternion::Lerp(a, negB, 0.5f), a), 30.0f, 1e-2);
  EXPECT_NEAR(Vector3::Angle({1, 0, 0}, {0, 3, 0}), 90.0f, 1e-4);
  EXPECT_EQ(Vector3::Angle({0, 0, 0}, {1, 0, 0}), 0.0f);
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
  // An empty range gives 0 instead of a division by zero.
  EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 10, 15), 0.0f);
  // The factor 2 is clamped to 1, so the result stops at the upper end.
  EXPECT_FLOAT_EQ(Mathf::Lerp(0, 10, 2), 10.0f);
  EXPECT_EQ(Vector3::MoveTowards({0, 0, 0}, {10, 0, 0}, 3), (Vector3{3, 0, 0}));
  // Channels are divided by 255, so 51 becomes 0.2, and alpha is opaque when left out.
  EXPECT_EQ(Color::FromRgba32(255, 0, 51), (Color{1, 0, 0.2f, 1}));
}
