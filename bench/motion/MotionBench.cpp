// Speed of the motion model: the per-tick pair update with 21 nodes, and the quaternion
// operations beside Eigen's on the same inputs. Before timing, the angles are checked against
// Eigen's (within 0.01° wherever they exceed 1°); a mismatch fails the run.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "device/Device.h"
#include "engine/TestEngine.h"
#include "motion/DevicePair.h"
#include "motion/QuaternionMath.h"

namespace {

using OrvelConnect::Quaternion;

// The timed loops wrap with `& (INPUTS - 1)`, which equals a modulo only for a power of two: after
// 1023, 1024 & 1023 gives 0.
constexpr std::size_t INPUTS = 1024;  // a power of two, for cheap wrap-around

// Parallel arrays: index i of a and ea, and of b and eb, holds the same rotation, so both
// libraries work on equal numbers.
struct Inputs {
  std::vector<Quaternion> a, b;
  std::vector<Eigen::Quaternionf> ea, eb;
  std::vector<float> t;
};

// Four independent normal draws scaled to length 1 favour no direction, so the rotations are
// spread evenly. The braces fix the order of the draws.
Quaternion RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  Quaternion q{n(rng), n(rng), n(rng), n(rng)};
  const float len = std::sqrt(OrvelConnect::SquaredNorm(q));
  return Quaternion{q.x / len, q.y / len, q.z / len, q.w / len};
}

// Built once, on the first call, from a fixed seed. Callers fetch the reference before their timed
// loop, so the building is not measured.
const Inputs& SharedInputs() {
  static const Inputs inputs = [] {
    Inputs in;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t i = 0; i < INPUTS; ++i) {
      const Quaternion a = RandomUnit(rng);
      const Quaternion b = RandomUnit(rng);
      in.a.push_back(a);
      in.b.push_back(b);
      // Eigen's constructor takes w first, while Quaternion is filled in the order x, y, z, w.
      in.ea.emplace_back(a.w, a.x, a.y, a.z);
      in.eb.emplace_back(b.w, b.x, b.y, b.z);
      in.t.push_back(unit(rng));
    }
    return in;
  }();
  return inputs;
}

// The interpolation the motion model uses (t clamped, shorter arc, normalised), written with
// Eigen's own vector operations.
Eigen::Quaternionf EigenLerp(const Eigen::Quaternionf& a, Eigen::Quaternionf b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // A quaternion and its negative are the same rotation. A negative dot product means the straight
  // line to b would go the long way round, so b is flipped.
  if (a.dot(b) < 0.0f) b.coeffs() = -b.coeffs();
  Eigen::Quaternionf r;
  // The blend of two unit quaternions falls inside the unit sphere. After the flip they are at
  // most 90 degrees apart in four dimensions, so the length stays at about 0.71 or more and
  // normalising is well defined.
  r.coeffs() = a.coeffs() + t * (b.coeffs() - a.coeffs());
  r.normalize();
  return r;
}

// angularDistance answers in radians; 57.29578 is 180 / pi.
float EigenAngleDegrees(const Eigen::Quaternionf& a, const Eigen::Quaternionf& b) {
  return a.angularDistance(b) * 57.29578f;
}

bool AnglesAgreeWithEigen() {
  const Inputs& in = SharedInputs();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> small(0.5f, 10.0f);
  double worst = 0.0;
  int compared = 0;
  auto check = [&](const Quaternion& a, const Quaternion& b) {
    const Eigen::Quaternionf ea(a.w, a.x, a.y, a.z), eb(b.w, b.x, b.y, b.z);
    const float ours = OrvelConnect::Angle(a, b);
    const float eigen = EigenAngleDegrees(ea, eb);
    // The tolerance is promised only above 1 degree, so smaller angles are neither counted nor
    // compared.
    if (eigen <= 1.0f) return;
    ++compared;
    worst = std::max(worst, static_cast<double>(std::fabs(ours - eigen)));
  };
  for (std::size_t i = 0; i < INPUTS; ++i) {
    check(in.a[i], in.b[i]);
    // Small rotations too, where the arc-cosine is least precise.
    const float degrees = small(rng);
    // Turning ea[i] by a known 0.5 to 10 degrees gives a partner that is that far away, a range
    // random pairs seldom reach.
    const Eigen::Quaternionf turn(Eigen::AngleAxisf(degrees / 57.29578f, Eigen::Vector3f::UnitX()));
    const Eigen::Quaternionf near = in.ea[i] * turn;
    check(in.a[i], Quaternion{near.x(), near.y(), near.z(), near.w()});
  }
  std::printf("angle check: %d pairs above 1 degree, worst difference %.5f degrees\n", compared, worst);
  return worst <= 0.01;
}

void BM_Multiply_Orvel(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the result alive, or the compiler could drop the whole computation.
    benchmark::DoNotOptimize(OrvelConnect::Multiply(in.a[i], in.b[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Multiply_Orvel);

void BM_Multiply_Eigen(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Eigen::Quaternionf(in.ea[i] * in.eb[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Multiply_Eigen);

void BM_InverseProduct_Orvel(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OrvelConnect::MultiplyInverse(in.a[i], in.b[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_InverseProduct_Orvel);

void BM_InverseProduct_Eigen(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    // For unit quaternions the conjugate is the inverse, so this yields a's inverse times b
    // without a division.
    benchmark::DoNotOptimize(Eigen::Quaternionf(in.ea[i].conjugate() * in.eb[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_InverseProduct_Eigen);

void BM_Lerp_Orvel(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OrvelConnect::Lerp(in.a[i], in.b[i], in.t[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Lerp_Orvel);

void BM_Lerp_Eigen(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EigenLerp(in.ea[i], in.eb[i], in.t[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Lerp_Eigen);

void BM_Angle_Orvel(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OrvelConnect::Angle(in.a[i], in.b[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Angle_Orvel);

void BM_Angle_Eigen(benchmark::State& state) {
  const Inputs& in = SharedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(EigenAngleDegrees(in.ea[i], in.eb[i]));
    i = (i + 1) & (INPUTS - 1);
  }
}
BENCHMARK(BM_Angle_Eigen);

// One pair's tick: relative orientation, smoothing and the search over 21 nodes.
void BM_DevicePair_UpdateValues(benchmark::State& state) {
  engine::TestEngine engine;
  using namespace OrvelConnect;
  auto first = std::make_shared<Device>("AA:00:00:00:00:01", "orvelA");
  auto second = std::make_shared<Device>("AA:00:00:00:00:02", "orvelB");
  for (auto* d : {first.get(), second.get()}) {
    d->ConnectionStatus = DEVICE_CONNECTION_STATUS::CONNECTED;
    d->sensor->sensorType = 3;
    d->sensor->FirmwareVersion = 6;
  }
  DevicePair pair(nullptr, "Player1");
  pair.AddDeviceToPair(first);
  pair.AddDeviceToPair(second);
  // A turn about z stores the sine and cosine of half the angle: 100 degrees gives z = sin 50° =
  // 0.766 and w = cos 50° = 0.643.
  auto hinge = [](float degrees) {
    const float half = degrees / 57.29578f / 2.0f;
    return Quaternion{0.0f, 0.0f, std::sin(half), std::cos(half)};
  };
  pair.SetStartPosition(hinge(0));
  pair.SetEndPosition(hinge(100));
  std::vector<Quaternion> path;
  // Angles swing between 0 and 100 degrees, the pair's start and end. 200 steps of 0.0314 make
  // 6.28 radians, one full period, so wrapping to index 0 causes no jump.
  for (int i = 0; i < 200; ++i) path.push_back(hinge(50.0f + 50.0f * std::sin(i * 0.0314f)));
  std::size_t i = 0;
  for (auto _ : state) {
    // Only the second sensor moves; the first keeps its initial orientation, so the change between
    // ticks comes from this assignment alone.
    second->sensor->quaternion = path[i];
    pair.UpdateValues();
    benchmark::DoNotOptimize(pair.LinearPosition);
    i = (i + 1) % path.size();
  }
  state.counters["nodes"] = static_cast<double>(pair.nodeQs.size());
}
BENCHMARK(BM_DevicePair_UpdateValues);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the library is initialised, so a mismatch ends the program with status 1 and no
  // timings that could be mistaken for valid ones.
  if (!AnglesAgreeWithEigen()) {
    std::fprintf(stderr, "angles disagree with Eigen by more than 0.01 degrees\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
