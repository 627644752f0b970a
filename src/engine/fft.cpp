// Complex radix-2 decimation-in-time FFT over separate real and imaginary arrays, with the
// twiddle factors read from a three-quarter-period sine table.
#include <cmath>
#include <new>
#include <utility>

#include "engine/engine.h"
#include "engine/lane_kernels.h"

namespace calvor {

void fft_free(FftPlan* plan) {
  if (plan->sine_table != nullptr) {
    delete[] plan->sine_table;
    plan->sine_table = nullptr;
  }
  if (plan->bit_reverse != nullptr) {
    delete[] plan->bit_reverse;
    plan->bit_reverse = nullptr;
  }
  if (plan->stage_twiddles != nullptr) {
    delete[] plan->stage_twiddles;
    plan->stage_twiddles = nullptr;
  }
  plan->size = 0;
}

int fft_init(FftPlan* plan, int n) {
  long long b = 4;
  while (b < n) b *= 2;
  if (b != n) return 1;

  fft_free(plan);  // a plan being re-used must not leak its old tables
  plan->size = n;
  plan->sine_table = new (std::nothrow) double[3 * (n / 4)];
  plan->bit_reverse = new (std::nothrow) int32_t[n];
  plan->stage_twiddles = new (std::nothrow) double[2 * (n - 1)];
  if (plan->sine_table == nullptr || plan->bit_reverse == nullptr ||
      plan->stage_twiddles == nullptr) {
    fft_free(plan);
    return 2;
  }

  double* sine = plan->sine_table;
  const double step = 6.283185307179586 / n;
  for (int i = 0; i <= n / 8; ++i) {
    const double x = i * step;
    sine[i] = std::sin(x);
    sine[n / 4 - i] = std::cos(x);
  }
  for (int j = 0; j < n / 4; ++j) {
    sine[n / 2 - j] = sine[j];
    sine[n / 2 + j] = -sine[j];
  }

  int32_t* rev = plan->bit_reverse;
  rev[0] = 0;
  int j = 0;
  for (int i = 1; i < n; ++i) {
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
    rev[i] = j;
  }

  double* tw = plan->stage_twiddles;
  for (int h = 1; h < n; h *= 2) {
    const int step = n / (2 * h);
    for (int jj = 0; jj < h; ++jj) {
      tw[jj] = sine[n / 4 + jj * step];
      tw[h + jj] = sine[jj * step];
    }
    tw += 2 * h;
  }
  return 0;
}

namespace {

// Largest transform whose reordering runs from a copy on the stack.
constexpr int kFusedReorderMax = 1024;

// The n-point transform (n a power of two, 4 <= n <= plan->size) with the plan's tables: the
// stage twiddles depend on the half-span alone, and the bit reversal of i in n points is entry
// i (plan->size / n) of the plan's.
void transform(const FftPlan* plan, int n, int inverse, double* re, double* im) {
  const int32_t* rev = plan->bit_reverse;
  const int rs = plan->size / n;

  const EngineKernels& kernels = engine_kernels();
  const bool fused = n >= 16 && n <= kFusedReorderMax;
  if (fused) kernels.reorder_first_stages(rev, rs, n, inverse, re, im);
  if (!fused) {
    for (int i = 0; i < n; ++i) {
      const int j = rev[i * rs];
      if (i < j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
      }
    }

    // Half-spans 1 and 2 have the twiddles 1 + 0i and -0 + 1i (conjugated for the inverse): the
    // products reduce to copies and sign changes, exact apart from the sign of zero results.
    for (int k = 0; k < n; k += 2) {
      const double br = re[k + 1];
      const double bi = im[k + 1];
      const double ar = re[k];
      const double ai = im[k];
      re[k + 1] = ar - br;
      im[k + 1] = ai - bi;
      re[k] = ar + br;
      im[k] = ai + bi;
    }
    const double sign = (inverse != 0) ? -1.0 : 1.0;
    for (int k = 0; k < n; k += 4) {
      for (int j = 0; j < 2; ++j) {
        const double br = re[k + 2 + j];
        const double bi = im[k + 2 + j];
        const double tr = (j == 0) ? br : sign * bi;
        const double ti = (j == 0) ? bi : -(sign * br);
        const double ar = re[k + j];
        const double ai = im[k + j];
        re[k + 2 + j] = ar - tr;
        im[k + 2 + j] = ai - ti;
        re[k + j] = ar + tr;
        im[k + j] = ai + ti;
      }
    }
  }

  // The remaining stages, two at a time. The inverse's butterflies are the forward ones with the
  // real and imaginary parts trading places (c b + s b' against c b - (-s) b', equal to the last
  // bit).
  double* fr = (inverse != 0) ? im : re;
  double* fi = (inverse != 0) ? re : im;
  const double* stage = plan->stage_twiddles + 2 * (1 + 2);
  int h = 4;
  for (; 4 * h <= n; h *= 4) {
    kernels.butterfly_pairs(n, h, stage, stage + 2 * h, fr, fi);
    stage += 6 * h;
  }
  if (h < n) kernels.butterflies(n, h, stage, stage + h, fr, fi);

  if (inverse != 0) {
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
}

}  // namespace

void fft_transform(const FftPlan* plan, int inverse, double* re, double* im) {
  if (plan->size <= 0) return;
  transform(plan, plan->size, inverse, re, im);
}

void fft_real_forward(const FftPlan* plan, const double* x, double* re, double* im) {
  const int n = plan->size;
  if (n <= 0) return;
  if (n < 8) {
    for (int i = 0; i < n; ++i) {
      re[i] = x[i];
      im[i] = 0.0;
    }
    transform(plan, n, 0, re, im);
    return;
  }
  // z[m] = x[2m] + i x[2m + 1]: its half-size spectrum Z gives X[k] = E + W^k O with
  // E = (Z[k] + conj Z[M - k]) / 2, O = (Z[k] - conj Z[M - k]) / 2i and W = e^(-2 pi i / n),
  // and X[M - k] = conj(E - W^k O).
  const int M = n / 2;
  for (int m = 0; m < M; ++m) {
    re[m] = x[2 * m];
    im[m] = x[2 * m + 1];
  }
  transform(plan, M, 0, re, im);
  const double* sine = plan->sine_table;
  const double z0r = re[0];
  const double z0i = im[0];
  re[0] = z0r + z0i;
  im[0] = 0.0;
  re[M] = z0r - z0i;
  im[M] = 0.0;
  for (int k = 1; k <= M / 2; ++k) {
    const int mk = M - k;
    const double er = 0.5 * (re[k] + re[mk]);
    const double ei = 0.5 * (im[k] - im[mk]);
    const double o_r = 0.5 * (im[k] + im[mk]);
    const double o_i = 0.5 * (re[mk] - re[k]);
    const double c = sine[k + n / 4];
    const double s = sine[k];
    const double tr = c * o_r + s * o_i;
    const double ti = c * o_i - s * o_r;
    re[k] = er + tr;
    im[k] = ei + ti;
    if (mk != k) {
      re[mk] = er - tr;
      im[mk] = ti - ei;
    }
  }
}

void fft_real_inverse(const FftPlan* plan, double* re, double* im, double* x) {
  const int n = plan->size;
  if (n <= 0) return;
  const int M = n / 2;
  if (n < 8) {
    for (int k = M + 1; k < n; ++k) {
      re[k] = 0.0;
      im[k] = 0.0;
    }
    transform(plan, n, 1, re, im);
    for (int i = 0; i < n; ++i) x[i] = re[i];
    return;
  }
  // The real part of the inverse of the one-sided Y is the inverse of the even spectrum H with
  // H[0] = Re Y[0], H[M] = Re Y[M] and H[k] = Y[k] / 2 between. Its even and odd samples are the
  // real and imaginary parts of the half-size inverse of Z[k] = E + i O with
  // E = (H[k] + conj H[M - k]) / 2, O = (H[k] - conj H[M - k]) e^(2 pi i k / n) / 2, and
  // Z[M - k] = conj E + i conj O.
  const double* sine = plan->sine_table;
  const double h0 = re[0];
  const double hm = re[M];
  re[0] = 0.5 * (h0 + hm);
  im[0] = 0.5 * (h0 - hm);
  for (int k = 1; k <= M / 2; ++k) {
    const int mk = M - k;
    const double hkr = 0.5 * re[k];
    const double hki = 0.5 * im[k];
    const double hmr = 0.5 * re[mk];
    const double hmi = 0.5 * im[mk];
    const double er = 0.5 * (hkr + hmr);
    const double ei = 0.5 * (hki - hmi);
    const double dr = 0.5 * (hkr - hmr);
    const double di = 0.5 * (hki + hmi);
    const double c = sine[k + n / 4];
    const double s = sine[k];
    const double o_r = c * dr - s * di;
    const double o_i = c * di + s * dr;
    // Z[k] = E + i O; Z[M - k] = conj E + i conj O.
    re[k] = er - o_i;
    im[k] = ei + o_r;
    if (mk != k) {
      re[mk] = er + o_i;
      im[mk] = o_r - ei;
    }
  }
  transform(plan, M, 1, re, im);
  for (int m = 0; m < M; ++m) {
    x[2 * m] = re[m];
    x[2 * m + 1] = im[m];
  }
}

}  // namespace calvor
