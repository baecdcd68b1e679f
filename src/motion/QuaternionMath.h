#pragma once
// The quaternion operations of the motion model, in single precision, as the pair and the
// start/end detection compute them. Pure functions; safe from any thread. On x86 the product and
// the interpolation run on SSE registers; the product adds its terms in the same order as the
// scalar form, so both give bit-identical results.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ORVEL_QUATERNION_SSE 1
#endif

namespace OrvelConnect {

using engine::Quaternion;
static_assert(sizeof(Quaternion) == 4 * sizeof(float), "x, y, z, w packed");

inline constexpr Quaternion IDENTITY_QUATERNION{0.0f, 0.0f, 0.0f, 1.0f};

// Hamilton product a·b:
//   x = aw·bx + ax·bw + ay·bz − az·by     y = aw·by + ay·bw + az·bx − ax·bz
//   z = aw·bz + az·bw + ax·by − ay·bx     w = aw·bw − ax·bx − ay·by − az·bz
// summed as (first − last) + (second + third), the grouping the vector form uses.
inline Quaternion MultiplyScalar(const Quaternion& a, const Quaternion& b) {
  return Quaternion{
      (a.w * b.x - a.z * b.y) + (a.x * b.w + a.y * b.z), (a.w * b.y - a.x * b.z) + (a.y * b.w + a.z * b.x),
      (a.w * b.z - a.y * b.x) + (a.z * b.w + a.x * b.y), (a.w * b.w - a.z * b.z) - (a.x * b.x + a.y * b.y)};
}

#if ORVEL_QUATERNION_SSE
namespace detail {
inline __m128 Load(const Quaternion& q) {
  float lanes[4];
  std::memcpy(lanes, &q, sizeof lanes);
  return _mm_loadu_ps(lanes);
}
inline Quaternion Store(__m128 v) {
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  return Quaternion{lanes[0], lanes[1], lanes[2], lanes[3]};
}
// Lanes x, y, z, w = 0, 1, 2, 3.
// One-operand shuffle (pshufd): no register copy needed before it.
template <int X, int Y, int Z, int W>
inline __m128 Swizzle(__m128 v) {
  return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(W, Z, Y, X)));
}
inline __m128 NegateW(__m128 v) { return _mm_xor_ps(v, _mm_set_ps(-0.0f, 0.0f, 0.0f, 0.0f)); }
inline __m128 NegateXYZ(__m128 v) { return _mm_xor_ps(v, _mm_set_ps(0.0f, -0.0f, -0.0f, -0.0f)); }
// Per lane: (aw·b − (az, ax, ay, az)·(by, bz, bx, bz))
//           + (1, 1, 1, −1)·((ax, ay, az, ax)·(bw, bw, bw, bx) + (ay, az, ax, ay)·(bz, bx, by, by));
// a + (−b) equals a − b exactly, so this is the scalar form lane by lane.
inline __m128 Product(__m128 va, __m128 vb) {
  const __m128 first = _mm_sub_ps(_mm_mul_ps(Swizzle<3, 3, 3, 3>(va), vb),
                                  _mm_mul_ps(Swizzle<2, 0, 1, 2>(va), Swizzle<1, 2, 0, 2>(vb)));
  const __m128 second = _mm_add_ps(_mm_mul_ps(Swizzle<0, 1, 2, 0>(va), Swizzle<3, 3, 3, 0>(vb)),
                                   _mm_mul_ps(Swizzle<1, 2, 0, 1>(va), Swizzle<2, 0, 1, 1>(vb)));
  return _mm_add_ps(first, NegateW(second));
}
// (x + z) + (y + w).
inline float SumToScalar(__m128 v) {
  const __m128 halves = _mm_add_ps(v, _mm_movehl_ps(v, v));
  return _mm_cvtss_f32(_mm_add_ss(halves, Swizzle<1, 1, 1, 1>(halves)));
}
}  // namespace detail
#endif

inline Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
#if ORVEL_QUATERNION_SSE
  return detail::Store(detail::Product(detail::Load(a), detail::Load(b)));
#else
  return MultiplyScalar(a, b);
#endif
}

// The conjugate, which is the inverse of a unit quaternion.
inline Quaternion Inverse(const Quaternion& q) { return Quaternion{-q.x, -q.y, -q.z, q.w}; }

// inverse(a)·b, the rotation from a to b; the same result as Multiply(Inverse(a), b).
inline Quaternion MultiplyInverse(const Quaternion& a, const Quaternion& b) {
#if ORVEL_QUATERNION_SSE
  return detail::Store(detail::Product(detail::NegateXYZ(detail::Load(a)), detail::Load(b)));
#else
  return MultiplyScalar(Inverse(a), b);
#endif
}

inline float Dot(const Quaternion& a, const Quaternion& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline float SquaredNorm(const Quaternion& q) { return Dot(q, q); }

// Interpolates along the shorter arc (b is negated when a·b < 0) and normalises; t is clamped to
// 0 … 1. A zero result (only possible from zero inputs) is returned as it is.
inline Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
#if ORVEL_QUATERNION_SSE
  using namespace detail;
  const __m128 va = Load(a);
  __m128 vb = Load(b);
  // Consecutive orientations rarely point apart, so the flip is a well-predicted branch.
  if (SumToScalar(_mm_mul_ps(va, vb)) < 0.0f) vb = _mm_xor_ps(vb, _mm_set1_ps(-0.0f));
  const __m128 r = _mm_add_ps(va, _mm_mul_ps(_mm_set1_ps(t), _mm_sub_ps(vb, va)));
  // One correctly rounded square root and four correctly rounded divisions.
  const float squaredLength = SumToScalar(_mm_mul_ps(r, r));
  if (!(squaredLength > 0.0f)) return Store(r);
  return Store(_mm_div_ps(r, _mm_set1_ps(std::sqrt(squaredLength))));
#else
  Quaternion c = b;
  if (Dot(a, b) < 0.0f) c = Quaternion{-b.x, -b.y, -b.z, -b.w};
  Quaternion r{a.x + t * (c.x - a.x), a.y + t * (c.y - a.y), a.z + t * (c.z - a.z), a.w + t * (c.w - a.w)};
  const float n = std::sqrt(SquaredNorm(r));
  if (n > 0.0f) r = Quaternion{r.x / n, r.y / n, r.z / n, r.w / n};
  return r;
#endif
}

// Angle between two orientations in degrees (0 … 180):
// d = a·b; 0 when d > 0.999999, else 2·acos(min(|d|, 1))·57.29578.
inline float Angle(const Quaternion& a, const Quaternion& b) {
  const float d = Dot(a, b);
  if (d > 0.999999f) return 0.0f;
  return 2.0f * std::acos(std::min(std::fabs(d), 1.0f)) * 57.29578f;
}

}  // namespace OrvelConnect
