#pragma once
// Rotation maths for reading recorded orientations. Components are x, y, z, w with identity
// (0, 0, 0, 1), and product, inverse and angle follow the app's motion model, so an angle read
// from a session file is the angle the app worked with. Pure functions; any thread.

#include <cmath>

namespace report {

struct Quaternion {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
};

// Hamilton product a·b (b applied first, then a).
inline Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The conjugate, which is the inverse of a unit quaternion.
inline Quaternion Inverse(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

inline double Dot(const Quaternion& a, const Quaternion& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline double NormSquared(const Quaternion& q) { return Dot(q, q); }

inline Quaternion Normalised(const Quaternion& q) {
  double n = std::sqrt(NormSquared(q));
  if (n <= 0.0) return {};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Angle in degrees between two orientations, as the motion model measures it.
inline double AngleDegrees(const Quaternion& a, const Quaternion& b) {
  double d = Dot(a, b);
  if (d > 0.999999) return 0.0;
  return 2.0 * std::acos(std::fmin(std::fabs(d), 1.0)) * 57.29578;
}

// Rotation of `angleDegrees` about the unit axis (ax, ay, az).
inline Quaternion FromAxisAngle(double ax, double ay, double az, double angleDegrees) {
  double half = angleDegrees * M_PI / 360.0;
  double s = std::sin(half);
  return {ax * s, ay * s, az * s, std::cos(half)};
}

}  // namespace report
