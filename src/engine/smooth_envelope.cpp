// Spectral envelope by smoothing a magnitude spectrum along frequency with a windowed-sinc kernel
// whose zeros fall on the harmonic spacing, so that each value averages four harmonics either side.
#include <cmath>

#include "common/vector_paths.h"
#include "engine/engine.h"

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
// sum[j] = sum over i = -K .. K of weight[i] value[j + i], j = 0 .. count - 1, eight and then four
// bins at a time in registers, adding in the order of i with fused products (one rounding fewer
// per term than the plain loop).
CALVOR_TARGET_AVX2 void smooth_sums_avx2(const double* weight, const double* value, int K,
                                         int count, double* sum) {
  int j = 0;
  for (; j + 8 <= count; j += 8) {
    __m256d acc0 = _mm256_setzero_pd();
    __m256d acc1 = _mm256_setzero_pd();
    for (int i = -K; i <= K; ++i) {
      const __m256d g = _mm256_set1_pd(weight[i]);
      acc0 = _mm256_fmadd_pd(g, _mm256_loadu_pd(value + j + i), acc0);
      acc1 = _mm256_fmadd_pd(g, _mm256_loadu_pd(value + j + 4 + i), acc1);
    }
    _mm256_storeu_pd(sum + j, acc0);
    _mm256_storeu_pd(sum + j + 4, acc1);
  }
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

#if CALVOR_HAVE_AVX2_PATHS
// ln x for four positive normal x, to within about an ulp: x = 2^e m with m in [sqrt(1/2),
// sqrt(2)), ln m = 2 atanh(s) with s = (m - 1) / (m + 1), the odd series of atanh past its first
// term fitted on |s| <= 0.1716 (the classic minimax coefficients), e ln 2 in two parts.
CALVOR_TARGET_AVX2 inline __m256d log_avx2(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i mantissa =
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000fffffffffffffLL)),
                      _mm256_set1_epi64x(0x3ff0000000000000LL));
  __m256d m = _mm256_castsi256_pd(mantissa);
  // The biased exponents, packed to 32 bits (all below 2048).
  const __m256i e64 = _mm256_srli_epi64(bits, 52);
  const __m128i e32 = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(e64, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
  __m256d e = _mm256_sub_pd(_mm256_cvtepi32_pd(e32), _mm256_set1_pd(1023.0));
  const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
  m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), big);
  e = _mm256_add_pd(e, _mm256_and_pd(big, _mm256_set1_pd(1.0)));
  const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
  const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
  const __m256d z = _mm256_mul_pd(s, s);
  const __m256d w = _mm256_mul_pd(z, z);
  const __m256d t1 =
      _mm256_mul_pd(w, _mm256_fmadd_pd(w,
                                       _mm256_fmadd_pd(w, _mm256_set1_pd(1.531383769920937332e-01),
                                                       _mm256_set1_pd(2.222219843214978396e-01)),
                                       _mm256_set1_pd(3.999999999940941908e-01)));
  const __m256d t2 = _mm256_mul_pd(
      z,
      _mm256_fmadd_pd(w,
                      _mm256_fmadd_pd(w,
                                      _mm256_fmadd_pd(w, _mm256_set1_pd(1.479819860511658591e-01),
                                                      _mm256_set1_pd(1.818357216161805012e-01)),
                                      _mm256_set1_pd(2.857142874366239149e-01)),
                      _mm256_set1_pd(6.666666666666735130e-01)));
  const __m256d r = _mm256_add_pd(t2, t1);
  const __m256d hfsq = _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(f, f));
  const __m256d ln2_hi = _mm256_set1_pd(6.93147180369123816490e-01);
  const __m256d ln2_lo = _mm256_set1_pd(1.90821492927058770002e-10);
  // e ln2_hi - ((hfsq - (s (hfsq + r) + e ln2_lo)) - f)
  const __m256d inner =
      _mm256_add_pd(_mm256_mul_pd(s, _mm256_add_pd(hfsq, r)), _mm256_mul_pd(e, ln2_lo));
  return _mm256_sub_pd(_mm256_mul_pd(e, ln2_hi), _mm256_sub_pd(_mm256_sub_pd(hfsq, inner), f));
}

// e^v for four |v| < 700, to within about an ulp: v = k ln 2 + r with |r| <= ln 2 / 2, e^r from
// its series up to r^13 (the first term left out is below 5e-18), 2^k put into the exponent.
CALVOR_TARGET_AVX2 inline __m256d exp_avx2(__m256d v) {
  const __m256d k = _mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(1.4426950408889634)),
                                    _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 in a part whose products with k are exact and the rest.
  __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(6.93147180369123816490e-01), v);
  r = _mm256_fnmadd_pd(k, _mm256_set1_pd(1.90821492927058770002e-10), r);
  static constexpr double kInvFactorial[14] = {
      1.0,
      1.0,
      1.0 / 2.0,
      1.0 / 6.0,
      1.0 / 24.0,
      1.0 / 120.0,
      1.0 / 720.0,
      1.0 / 5040.0,
      1.0 / 40320.0,
      1.0 / 362880.0,
      1.0 / 3628800.0,
      1.0 / 39916800.0,
      1.0 / 479001600.0,
      1.0 / 6227020800.0,
  };
  __m256d p = _mm256_set1_pd(kInvFactorial[13]);
  for (int i = 12; i >= 0; --i) p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(kInvFactorial[i]));
  const __m128i k32 = _mm256_cvtpd_epi32(k);
  const __m256i scale =
      _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(k32), _mm256_set1_epi64x(1023)), 52);
  return _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
}

// value[m] = ln(64 src[m] + 1), m = 0 .. count - 1; groups with a value outside the normal range
// go through the library.
CALVOR_TARGET_AVX2 void log_values_avx2(const double* src, int count, double* value) {
  const __m256d lowest = _mm256_set1_pd(1e-300);
  const __m256d highest = _mm256_set1_pd(1e300);
  int m = 0;
  for (; m + 4 <= count; m += 4) {
    const __m256d x = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(64.0), _mm256_loadu_pd(src + m)),
                                    _mm256_set1_pd(1.0));
    const __m256d fine =
        _mm256_and_pd(_mm256_cmp_pd(x, lowest, _CMP_GE_OQ), _mm256_cmp_pd(x, highest, _CMP_LE_OQ));
    if (_mm256_movemask_pd(fine) == 0xf) {
      _mm256_storeu_pd(value + m, log_avx2(x));
    } else {
      for (int i = 0; i < 4; ++i) value[m + i] = std::log(64.0 * src[m + i] + 1.0);
    }
  }
  for (; m < count; ++m) value[m] = std::log(64.0 * src[m] + 1.0);
}

// dst[j] = (e^(sum[j] / weight_sum) - 1) / 64, j = 0 .. count - 1; groups beyond |v| < 700 go
// through the library.
CALVOR_TARGET_AVX2 void exp_values_avx2(const double* sum, double weight_sum, int count,
                                        double* dst) {
  const __m256d ws = _mm256_set1_pd(weight_sum);
  const __m256d limit = _mm256_set1_pd(700.0);
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  int j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d v = _mm256_div_pd(_mm256_loadu_pd(sum + j), ws);
    const __m256d fine = _mm256_cmp_pd(_mm256_and_pd(v, abs_mask), limit, _CMP_LT_OQ);
    if (_mm256_movemask_pd(fine) == 0xf) {
      _mm256_storeu_pd(dst + j, _mm256_mul_pd(_mm256_sub_pd(exp_avx2(v), _mm256_set1_pd(1.0)),
                                              _mm256_set1_pd(0.015625)));
    } else {
      for (int i = 0; i < 4; ++i) dst[j + i] = (std::exp(sum[j + i] / weight_sum) - 1.0) * 0.015625;
    }
  }
  for (; j < count; ++j) dst[j] = (std::exp(sum[j] / weight_sum) - 1.0) * 0.015625;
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
#if CALVOR_HAVE_AVX2_PATHS
  const bool wide = avx2_paths_active();
#else
  const bool wide = false;
#endif
  if (wide && mode != 0) {
#if CALVOR_HAVE_AVX2_PATHS
    log_values_avx2(src, half + 1, value);
#endif
  } else {
    for (int m = 0; m <= half; ++m) {
      value[m] = (mode == 0) ? src[m] : std::log(64.0 * src[m] + 1.0);
    }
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

  // Tap by tap over all bins: every bin still adds its products in the order i = -K .. K.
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
  if (wide && mode != 0) {
#if CALVOR_HAVE_AVX2_PATHS
    exp_values_avx2(sum, weight_sum, half + 1, dst);
#endif
    return;
  }
  for (int j = 0; j <= half; ++j) {
    const double v = sum[j] / weight_sum;
    dst[j] = (mode == 0) ? v : (std::exp(v) - 1.0) * 0.015625;
  }
}

}  // namespace calvor
