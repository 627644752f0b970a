// The output stage: optional smoothing, level normalisation towards a fixed peak, the volume
// factor, then the WAVE file.
#include <cmath>

#include "common/flags.h"
#include "core/core.h"

namespace calvor {

// The square root lifts small settings: H25 gives 0.25, then 0.5. Without H the result is 0, which
// smooth_output takes as off.
double smoothing_coefficient(const char* flags) {
  double h = 0.0;
  if (!flag_real(flags, 'H', &h)) return 0.0;
  h *= 0.01;
  if (h < 0.0) h = 0.0;
  // At a coefficient of 1 smooth_output would turn the whole note into copies of y[0].
  if (h >= 1.0) h = 0.9999999;
  return std::sqrt(h);
}

void smooth_output(double* y, int32_t n, double a) {
  if (!(a > 0.0) || n < 2) return;
  // y[i - 1] is already smoothed here, so each sample carries a decaying trace of all earlier
  // ones.
  for (int32_t i = 1; i < n; ++i) y[i] = (1.0 - a) * y[i] + a * y[i - 1];
}

double normalisation_strength(const char* flags) {
  double p = 50.0;
  if (!flag_real(flags, 'P', &p)) return 0.8;
  if (p > 100.0) p = 100.0;
  if (p < 0.0) p = 0.0;
  return p * 0.01;
}

double output_gain(const double* y, int32_t n, double strength, double volume_factor) {
  double peak = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double m = std::fabs(y[i]);
    if (m > peak) peak = m;
  }
  // With peak 4096 and strength 0.5 the gain is 4^0.5 = 2, halfway to the target in octaves.
  // Silence gets 0 and avoids the division.
  double gain = peak > 0.0 ? std::pow(16384.0 / peak, strength) : 0.0;
  return gain * volume_factor;
}

// Smoothing comes first because it can lower the peak that the gain is measured from. The gain is
// only returned, not applied to y.
double finish_note_level(double* y, int32_t n, const char* flags, double volume_factor) {
  smooth_output(y, n, smoothing_coefficient(flags));
  return output_gain(y, n, normalisation_strength(flags), volume_factor);
}

}  // namespace calvor
