// Windowed-sinc reads of the source at fractional positions, widened by a scale factor so that a
// source read faster than its own rate is low-passed in the same step.
#include <cmath>
#include <cstddef>

#include "reference/engine/reference_engine.h"

namespace calvor::reference {

namespace {

constexpr double kPi = 3.14159265358979;

// lobes: 2 or 3; window_scale: 1 / (2 * lobes) as the cosine window's factor.
double sinc_read(double pos, const int16_t* samples, int frames, double f, int channels, int lobes,
                 double window_scale) {
  if (!std::isfinite(pos) || !(f > 0.0) || !(f <= kMaxSincWidth)) return 0.0;
  const double w = kPi / f;
  const double hi_pos = pos + lobes * f;
  const double lo_pos = pos - lobes * f;
  // A kernel that touches no readable frame sums no value: the result is 0 whatever the weights.
  if (!(hi_pos > -1.0) || !(lo_pos < frames)) return 0.0;
  // Both ends now lie within a few million frames of 0 .. frames, safe as 64-bit integers.
  const long long hi = static_cast<long long>(hi_pos);
  const long long lo = static_cast<long long>(lo_pos);
  const std::ptrdiff_t stride = channels;

  double weight_sum = 0.0;
  double value_sum = 0.0;
  for (long long t = lo; t <= hi; ++t) {
    const double x = (static_cast<double>(t) - pos) * w;
    const double g = (x == 0.0) ? 1.0 : std::cos(x * window_scale) * std::sin(x) / x;
    weight_sum += g;
    if (t >= 0 && t < frames) {
      value_sum += g * samples[static_cast<std::ptrdiff_t>(t) * stride];
    }
  }
  return value_sum / weight_sum;
}

}  // namespace

double sinc_read2(double pos, const int16_t* samples, int frames, double f, int channels) {
  return sinc_read(pos, samples, frames, f, channels, 2, 0.25);
}

double sinc_read3(double pos, const int16_t* samples, int frames, double f, int channels) {
  return sinc_read(pos, samples, frames, f, channels, 3, 0.16666666666666666);
}

}  // namespace calvor::reference
