/*
 * Gives engine code its value arithmetic: scalar helpers in Mathf, then two vector types, a
 * rotation and a colour built on them. Operators and static functions take copies and return new
 * values; only the compound assignments write to their own object. Rotations start as degrees,
 * become half-angle quaternions in AngleAxis, combine through the quaternion product and finally
 * act on a Vector3. The clamped Lerps limit t to 0..1 first, and degenerate input such as a
 * near-zero length is mostly answered with a fixed result instead of a division.
 */
#pragma once
// Small value types for positions, rotations and colours, as a common game engine names them.
// Plain data, any thread; no allocation. Angles in degrees unless a name says radians.

#include <algorithm>
#include <cmath>

namespace engine {

namespace Mathf {
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive normal float, not the rounding gap near 1: adding it to 1 still gives 1.
// Approximately uses its own tolerance for that reason.
inline constexpr float Epsilon = 1.17549435e-38f;

// Needs min <= max; std::clamp has undefined behaviour otherwise. The same holds for the int
// overload.
inline float Clamp(float value, float min, float max) { return std::clamp(value, min, max); }
inline int Clamp(int value, int min, int max) { return std::clamp(value, min, max); }
inline float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }
// Lerp(2, 6, 1.5) stops at 6, while LerpUnclamped(2, 6, 1.5) runs on to 8.
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Also works with the ends reversed: InverseLerp(10, 0, 2.5) is -7.5 / -10 = 0.75. Equal ends give
// 0, which avoids dividing by zero.
inline float InverseLerp(float a, float b, float value) {
  return a != b ? Clamp01((value - a) / (b - a)) : 0.0f;
}
// Returns the target itself once it is within reach, so repeated calls land on it without
// overshooting: from 0 to 10 by 3 gives 3, 6, 9, 10. A negative maxDelta moves away from the
// target.
inline float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
// The tolerance grows with the larger operand but never drops below 1e-6: about 0.001 for values
// near 1000, and 1e-6 for values near 0.1.
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f);
}
// Zero counts as positive, so the result is never 0.
inline float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }
}  // namespace Mathf

struct Vector2 {
  float x = 0, y = 0;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }

  float magnitude() const { return std::sqrt(x * x + y * y); }
  Vector2 normalized() const {
    float m = magnitude();
    // Too short to have a reliable direction: the zero vector comes back, so callers can't count
    // on length 1. {3, 4} has length 5 and gives {0.6, 0.8}.
    return m > 1e-5f ? Vector2{x / m, y / m} : Vector2{};
  }
  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}.magnitude(); }
  static Vector2 Lerp(Vector2 a, Vector2 b, float t) {
    t = Mathf::Clamp01(t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }

  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { return *this = *this + o; }
  Vector2& operator-=(Vector2 o) { return *this = *this - o; }
  // Exact comparison per component; results of float arithmetic may differ in the last bits.
  constexpr bool operator==(const Vector2&) const = default;
};
constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }

  // Enough for comparing lengths, and spares the square root.
  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  Vector3 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? Vector3{x / m, y / m, z / m} : Vector3{};
  }
  static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The order of the operands matters: right x up is forward, up x right is back.
  static Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistance) {
    Vector3 d = target - current;
    float m = d.magnitude();
    // The zero test matters when maxDistance is negative: the first test then fails even at the
    // target, and the step below would divide by 0.
    if (m <= maxDistance || m == 0.0f) return target;
    // d / m is the unit direction. From the origin towards {3, 4, 0} with maxDistance 1, m is 5
    // and the step is {0.6, 0.8, 0}.
    return current + d / m * maxDistance;
  }
  // Angle between two directions in degrees, 0..180.
  static float Angle(Vector3 a, Vector3 b) {
    float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    // A zero-length vector has no direction; the angle is reported as 0.
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN, hence the clamp.
    // Right against up gives acos(0), 90 degrees.
    return std::acos(Mathf::Clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  }

  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { return *this = *this + o; }
  Vector3& operator-=(Vector3 o) { return *this = *this - o; }
  Vector3& operator*=(float s) { return *this = *this * s; }
  constexpr bool operator==(const Vector3&) const = default;
  // Implicit, so a Vector3 can be passed where a Vector2 is expected; z is dropped silently.
  constexpr operator Vector2() const { return {x, y}; }
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

// Rotation as a unit quaternion x, y, z, w (identity 0, 0, 0, 1).
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  // Stores the parts as given, without normalizing. Rotating a vector assumes unit length, so call
  // normalized() on hand-made values.
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

  // Rotation about z, then x, then y, in degrees (the usual engine order).
  static Quaternion Euler(float xDeg, float yDeg, float zDeg) {
    Quaternion qx = AngleAxis(xDeg, Vector3::right());
    Quaternion qy = AngleAxis(yDeg, Vector3::up());
    Quaternion qz = AngleAxis(zDeg, Vector3::forward());
    // The rightmost factor acts first. Euler(90, 0, 90) turns right to up (z) and then up to
    // forward (x); swapping the factors would give another rotation.
    return qy * qx * qz;
  }
  static Quaternion Euler(Vector3 deg) { return Euler(deg.x, deg.y, deg.z); }
  // The axis may have any length above 1e-5, as it is normalized here. The angle is halved because
  // the quaternion acts twice in q v q^-1: 90 degrees about up gives about {0, 0.707, 0, 0.707}.
  static Quaternion AngleAxis(float angleDeg, Vector3 axis) {
    Vector3 n = axis.normalized();
    float half = angleDeg * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
  }
  static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static Quaternion Inverse(Quaternion q) {
    // Dividing the conjugate by the squared length makes the inverse right for non-unit
    // quaternions too.
    float n = Dot(q, q);
    if (n <= 0.0f) return identity();
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
  }
  // Angle in degrees between two rotations, 0..180.
  static float Angle(Quaternion a, Quaternion b) {
    // Within float rounding of the same rotation counts as the same (acos is steep near 1).
    float d = std::fabs(Dot(a, b));
    // q and -q are the same rotation, hence the absolute value above. The dot product is the
    // cosine of half the angle, so it is doubled: identity against 90 degrees about up gives
    // 0.707, acos 45, result 90. The threshold also keeps values above 1 away from acos.
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
  }
  Quaternion normalized() const {
    float n = std::sqrt(Dot(*this, *this));
    return n > 1e-12f ? Quaternion{x / n, y / n, z / n, w / n} : identity();
  }
  static Quaternion Lerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    // Take the short way round.
    float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    // A straight blend of two unit quaternions is shorter than 1, so it is normalized again. The
    // turning speed therefore varies a little with t; Slerp keeps it constant.
    return Quaternion{a.x + (sign * b.x - a.x) * t, a.y + (sign * b.y - a.y) * t,
                      a.z + (sign * b.z - a.z) * t, a.w + (sign * b.w - a.w) * t}
        .normalized();
  }
  static Quaternion Slerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    float cosTheta = Dot(a, b);
    if (cosTheta < 0.0f) {
      // Negating all four parts keeps the rotation but picks the shorter arc.
      b = {-b.x, -b.y, -b.z, -b.w};
      cosTheta = -cosTheta;
    }
    // For nearly equal rotations sin(theta) approaches 0 and the weights below would divide by it;
    // Lerp is practically the same at such small angles.
    if (cosTheta > 0.9995f) return Lerp(a, b, t);
    float theta = std::acos(cosTheta);
    float s = std::sin(theta);
    // The weights run from (1, 0) at t = 0 to (0, 1) at t = 1; halfway with theta at 90 degrees
    // both are about 0.707.
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  }

  // a * b rotates by b first, then by a; swapping them generally changes the result.
  constexpr Quaternion operator*(Quaternion q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  Vector3 operator*(Vector3 v) const {
    // v' = q v q^-1, expanded.
    Vector3 u{x, y, z};
    // Two cross products replace two full quaternion products. This short form holds only for a
    // unit quaternion.
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  // Compares the parts, so q and -q differ here although Angle reports 0 between them.
  constexpr bool operator==(const Quaternion&) const = default;
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 0.92f, 0.016f, 1}; }
  static constexpr Color grey() { return {0.5f, 0.5f, 0.5f, 1}; }
  // From 0..255 channels, as colours are usually written down.
  static constexpr Color FromRgba32(int r, int g, int b, int a = 255) {
    // Out-of-range channels aren't clamped: 255 gives 1, 510 gives 2.
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  static Color Lerp(Color x, Color y, float t) {
    t = Mathf::Clamp01(t);
    // Alpha is blended like the other channels: clear to white at 0.5 gives 0.5 in all four.
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace engine
