// Spectral envelope by smoothing a magnitude spectrum along frequency with a windowed-sinc kernel
// whose zeros fall on the harmonic spacing, so that each value averages four harmonics either side.
#include <cmath>

#include "engine/engine.h"
#include "engine/vector_paths.h"

#if CALVOR_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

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

#if CALVOR_HAVE_AVX2_PATHS
// sum[j] = sum over i = -K .. K of weight[i] value[j + i], j = 0 .. count - 1, four bins at a time
// in registers, adding in the order of i as the plain loop does.
CALVOR_TARGET_AVX2 void smooth_sums_avx2(const double* weight, const double* value, int K,
                                         int count, double* sum) {
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    __m256d acc = _mm256_setzero_pd();
    for (int i = -K; i <= K; ++i) {
      acc = _mm256_add_pd(acc,
                          _mm256_mul_pd(_mm256_set1_pd(weight[i]), _mm256_loadu_pd(value + j + i)));
    }
    _mm256_storeu_pd(sum + j, acc);
  }
  for (; j < count; ++j) {
    double acc = 0.0;
    for (int i = -K; i <= K; ++i) acc += weight[i] * value[j + i];
    sum[j] = acc;
  }
}
#endif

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
  for (int m = 0; m <= half; ++m) {
    value[m] = (mode == 0) ? src[m] : std::log(64.0 * src[m] + 1.0);
  }
  for (int m = -K; m < 0; ++m) value[m] = value[fold_bin(m, n)];
  for (int m = half + 1; m <= half + K; ++m) value[m] = value[fold_bin(m, n)];
  double weight_sum = 0.0;
  for (int i = -K; i <= K; ++i) {
    const double x = i * w;
    weight[i] = (i == 0) ? 1.0 : std::cos(x * 0.125) * std::sin(x) / x;
    weight_sum += weight[i];
  }

  // Tap by tap over all bins: every bin still adds its products in the order i = -K .. K.
#if CALVOR_HAVE_AVX2_PATHS
  const bool wide = engine_avx2_active();
#else
  const bool wide = false;
#endif
  if (wide) {
#if CALVOR_HAVE_AVX2_PATHS
    smooth_sums_avx2(weight, value, K, half + 1, sum);
#endif
  } else {
    for (int j = 0; j <= half; ++j) sum[j] = 0.0;
    for (int i = -K; i <= K; ++i) {
      const double g = weight[i];
      const double* v = value + i;
      for (int j = 0; j <= half; ++j) sum[j] += g * v[j];
    }
  }
  for (int j = 0; j <= half; ++j) {
    const double v = sum[j] / weight_sum;
    dst[j] = (mode == 0) ? v : (std::exp(v) - 1.0) * 0.015625;
  }
}

}  // namespace calvor
