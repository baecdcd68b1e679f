/*
 * Checks the quaternion helpers the motion model builds on: product, inverse, angle and
 * interpolation. Inputs mostly come from AxisAngle, so expected results can be stated as rotations
 * in degrees. Products and interpolations are compared by component, and the vector product is
 * also held to the plain formula without tolerance.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "motion/PairFixture.h"
#include "motion/QuaternionMath.h"

namespace OrvelConnect {
namespace {

using testing::AxisAngle;

// Compares components, so q and -q count as different here although they describe the same
// orientation; Angle treats them as equal.
void ExpectNear(const Quaternion& expected, const Quaternion& actual, float tolerance = 1e-6f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
  EXPECT_NEAR(expected.w, actual.w, tolerance);
}

TEST(QuaternionMathTest, ProductComposesRotationsAboutOneAxis) {
  struct Case {
    float first, second;
  };
  // The pair 179 and 2 passes 180°, where w turns negative. The expected value is built from the
  // same sum of 181°, so its signs agree.
  for (const Case c : std::array<Case, 4>{{{10, 20}, {90, 90}, {-30, 75}, {179, 2}}}) {
    ExpectNear(AxisAngle(c.first + c.second, 0, 0, 1),
               Multiply(AxisAngle(c.first, 0, 0, 1), AxisAngle(c.second, 0, 0, 1)), 1e-5f);
  }
  // Non-commutative: x then y differs from y then x.
  const Quaternion qx = AxisAngle(90, 1, 0, 0);
  const Quaternion qy = AxisAngle(90, 0, 1, 0);
  // The order shows only in z: the cross term is sin 45° squared = 0.5, positive for x times y and
  // negative for y times x.
  ExpectNear(Quaternion{0.5f, 0.5f, 0.5f, 0.5f}, Multiply(qx, qy), 1e-6f);
  ExpectNear(Quaternion{0.5f, 0.5f, -0.5f, 0.5f}, Multiply(qy, qx), 1e-6f);
}

TEST(QuaternionMathTest, TheVectorProductIsBitIdenticalToTheFormula) {
  // Non-unit, very large and very small components make a different order of operations show up as
  // a rounding difference. Each input meets each other one, and itself, on both sides.
  const std::array<Quaternion, 6> inputs{
      {AxisAngle(37, 1, 2, 3), AxisAngle(-123, 0.3f, -1, 0.2f), Quaternion{0.1f, -0.7f, 0.33f, 0.6f},
       Quaternion{-0.0f, 0.0f, 1e-20f, -1.0f}, Quaternion{1e10f, -3e-5f, 2.5f, 0.0f}, IDENTITY_QUATERNION}};
  for (const Quaternion& a : inputs) {
    for (const Quaternion& b : inputs) {
      const Quaternion fast = Multiply(a, b);
      const Quaternion formula = MultiplyScalar(a, b);
      // EXPECT_EQ compares floats with ==, so no rounding difference passes, while 0 and -0 count
      // as equal.
      EXPECT_EQ(formula.x, fast.x);
      EXPECT_EQ(formula.y, fast.y);
      EXPECT_EQ(formula.z, fast.z);
      EXPECT_EQ(formula.w, fast.w);
      const Quaternion relative = MultiplyInverse(a, b);
      const Quaternion relativeFormula = MultiplyScalar(Inverse(a), b);
      EXPECT_EQ(relativeFormula.x, relative.x);
      EXPECT_EQ(relativeFormula.y, relative.y);
      EXPECT_EQ(relativeFormula.z, relative.z);
      EXPECT_EQ(relativeFormula.w, relative.w);
    }
  }
}

TEST(QuaternionMathTest, InverseIsTheConjugate) {
  // The squared norm is 0.95, not 1, so the exact checks show that Inverse only flips signs and
  // does not divide by the norm. It undoes a rotation only for unit input, as used below.
  const Quaternion q{0.1f, -0.2f, 0.3f, 0.9f};
  const Quaternion inv = Inverse(q);
  EXPECT_EQ(inv.x, -0.1f);
  EXPECT_EQ(inv.y, 0.2f);
  EXPECT_EQ(inv.z, -0.3f);
  EXPECT_EQ(inv.w, 0.9f);
  const Quaternion unit = AxisAngle(40, 1, 2, 3);
  ExpectNear(IDENTITY_QUATERNION, Multiply(Inverse(unit), unit));
}

TEST(QuaternionMathTest, AngleInDegrees) {
  struct Case {
    Quaternion a, b;
    float degrees;
  };
  const std::array<Case, 6> cases{{
      {IDENTITY_QUATERNION, IDENTITY_QUATERNION, 0.0f},
      {IDENTITY_QUATERNION, AxisAngle(90, 0, 0, 1), 90.0f},
      {AxisAngle(30, 1, 0, 0), AxisAngle(-30, 1, 0, 0), 60.0f},
      // q and -q are the same orientation.
      {IDENTITY_QUATERNION, Quaternion{0, 0, 0, -1}, 0.0f},
      // A zero quaternion is 180° from anything.
      {Quaternion{0, 0, 0, 0}, AxisAngle(12, 0, 1, 0), 180.0f},
      {IDENTITY_QUATERNION, AxisAngle(179, 0, 1, 0), 179.0f},
  }};
  for (const Case& c : cases) EXPECT_NEAR(c.degrees, Angle(c.a, c.b), 0.01f);
  // Below the threshold the angle is exactly 0.
  EXPECT_EQ(0.0f, Angle(IDENTITY_QUATERNION, AxisAngle(0.01f, 0, 0, 1)));
}

TEST(QuaternionMathTest, LerpTakesTheShortArcAndNormalises) {
  const Quaternion a = AxisAngle(0, 0, 0, 1);
  const Quaternion b = AxisAngle(80, 0, 0, 1);
  ExpectNear(a, Lerp(a, b, 0.0f));
  ExpectNear(b, Lerp(a, b, 1.0f));
  ExpectNear(b, Lerp(a, b, 7.0f));   // clamped
  ExpectNear(a, Lerp(a, b, -1.0f));  // clamped
  const Quaternion mid = Lerp(a, b, 0.5f);
  // Halfway between the two, the unnormalised mix has length cos 20°, about 0.94, so this fails if
  // the normalising step is dropped.
  EXPECT_NEAR(1.0f, SquaredNorm(mid), 1e-6f);
  EXPECT_NEAR(40.0f, Angle(a, mid), 0.01f);
  // The negated end gives the same result as the end itself.
  const Quaternion negated{-b.x, -b.y, -b.z, -b.w};
  // The dot product of a and the negated end is about -0.77; one side has to be flipped first, or
  // the result would follow the long arc.
  ExpectNear(mid, Lerp(a, negated, 0.5f));
  // Zero inputs stay zero instead of dividing by zero.
  const Quaternion zero{0, 0, 0, 0};
  ExpectNear(zero, Lerp(zero, zero, 0.5f));
}

}  // namespace
}  // namespace OrvelConnect
