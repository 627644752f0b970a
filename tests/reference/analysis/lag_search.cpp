#include <cmath>

#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

void build_analysis_window(double* w) {
  // A periodic Hann window (W[0] = 0, W[256] = 1) with the estimator's 2 pi, 6.28318530717958;
  // dividing by the window's length, a power of two, rounds nothing.
  const double two_pi = 6.28318530717958;
  for (int j = 0; j < kWindowSize; ++j) w[j] = 0.5 - 0.5 * std::cos(two_pi * j / kWindowSize);
}

LagResult lag_search(const int16_t* samples, int frame_count, int channels, int p, int lo, int hi,
                     const double* w) {
  // A lag of 0 compares the window with itself and would always win.
  if (lo < 1) lo = 1;
  LagResult result{0, 32768.0, 0.0};
  if (hi < lo) return result;

  const int64_t start = static_cast<int64_t>(p) - kWindowSize / 4;
  double x[kWindowSize];
  fetch_channel0(x, samples, frame_count, channels, start, kWindowSize);

  double sum_squares = 0.0;
  // The 64-bit counter can step past hi even when hi is the largest int.
  for (int64_t lag = lo; lag <= hi; ++lag) {
    double sum = 0.0;
    for (int j = 0; j < kWindowSize; ++j) {
      const double before = channel0_at(samples, frame_count, channels, start + j - lag);
      const double after = channel0_at(samples, frame_count, channels, start + j + lag);
      sum += w[j] * (std::fabs(x[j] - before) + std::fabs(x[j] - after));
    }
    // The window sums to 256, so a difference of 100 throughout on both sides gives 51200 / 1024 =
    // 50.
    const double value = (1.0 / 1024.0) * sum;
    sum_squares += value * value;
    if (value < result.dmin) {
      result.dmin = value;
      result.lag = static_cast<int>(lag);
    }
  }
  result.mean_square = sum_squares / (static_cast<double>(hi) - lo + 1.0);
  return result;
}

}  // namespace reference
}  // namespace calvor
