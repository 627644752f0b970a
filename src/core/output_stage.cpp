// The output stage: optional smoothing, level normalisation towards a fixed peak, the volume
// factor, then the WAVE file.
#include <cmath>

#include "core/core.h"

namespace calvor {

void smooth_output(double* y, int32_t n, double a) {
  if (!(a > 0.0) || n < 2) return;
  // y[i - 1] is already smoothed here, so each sample carries a decaying trace of all earlier
  // ones.
  for (int32_t i = 1; i < n; ++i) y[i] = (1.0 - a) * y[i] + a * y[i - 1];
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

double finish_note_level(double* y, int32_t n, const FlagSettings& flags, double volume_factor) {
  smooth_output(y, n, flags.output_smoothing);
  return output_gain(y, n, flags.normalisation, volume_factor);
}

}  // namespace calvor
