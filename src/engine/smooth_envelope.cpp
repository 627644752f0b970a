// Spectral envelope by smoothing a magnitude spectrum along frequency with a windowed-sinc kernel
// whose zeros fall on the harmonic spacing, so that each value averages four harmonics either side.
#include <cmath>

#include "engine/engine.h"
#include "engine/lane_kernels.h"

namespace calvor {

namespace {

constexpr double kPi = 3.14159265358979;

// Kernel half-width limit in bins for an n-point spectrum.
int max_half_width(int n) { return 2 * n; }

// Bin m reflected at 0 and at n/2 as often as needed to land in 0 .. n/2 (period n).
int fold_bin(int m, int n) {
  int r = m % n;
  if (r < 0) r += n;
  return (r <= n / 2) ? r : n - r;
}

}  // namespace

int smooth_envelope_scratch_size(int n) {
  if (n < 2) return 1;
  // The mirrored values of bins -K .. n/2 + K, the kernel and the sums of every bin.
  const int K = max_half_width(n);
  return (n / 2 + 1 + 2 * K) + (2 * K + 1) + (n / 2 + 1);
}

void smooth_envelope(const double* src, double* dst, double f0, int n, int mode, double rate,
                     double* scratch) {
  if (n < 2) return;
  const int half = n / 2;
  const double d = n * f0 / rate;
  const double k_real = std::trunc(4.0 * d);
  const int limit = max_half_width(n);
  const int K = (k_real > 0.0) ? (k_real < limit ? static_cast<int>(k_real) : limit) : 0;
  const double w = (K > 0) ? kPi / d : 0.0;  // unused by the lone centre tap

  // The (log) magnitudes of bins -K .. half + K, mirrored into the half spectrum once, so that
  // every bin's sum runs over a plain stretch of this array.
  double* value = scratch + K;                        // value[m] for m = -K .. half + K
  double* weight = scratch + (half + 1 + 2 * K) + K;  // weight[i] for i = -K .. K
  double* sum = weight + K + 1;                       // half + 1 entries
  const EngineKernels& kernels = engine_kernels();
  if (mode != 0) {
    kernels.log_values(src, half + 1, value);
  } else {
    for (int m = 0; m <= half; ++m) value[m] = src[m];
  }
  for (int m = -K; m < 0; ++m) value[m] = value[fold_bin(m, n)];
  for (int m = half + 1; m <= half + K; ++m) value[m] = value[fold_bin(m, n)];
  // The kernel is even: -i gives -x exactly, and cos and sin keep their symmetry to the bit.
  weight[0] = 1.0;
  for (int i = 1; i <= K; ++i) {
    const double x = i * w;
    weight[i] = std::cos(x * 0.125) * std::sin(x) / x;
    weight[-i] = weight[i];
  }
  double weight_sum = 0.0;
  for (int i = -K; i <= K; ++i) weight_sum += weight[i];

  // Every bin adds its products in the order i = -K .. K.
  kernels.smooth_sums(weight, value, K, half + 1, sum);
  if (mode != 0) {
    kernels.exp_values(sum, weight_sum, half + 1, dst);
    return;
  }
  for (int j = 0; j <= half; ++j) dst[j] = sum[j] / weight_sum;
}

}  // namespace calvor
