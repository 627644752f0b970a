// Complex radix-2 decimation-in-time FFT over separate real and imaginary arrays, with the
// twiddle factors read from a three-quarter-period sine table.
#include <cmath>
#include <new>
#include <utility>

#include "reference/engine/reference_engine.h"

namespace calvor::reference {

// Builds the tables for one transform size and runs transforms with them. fft_init must fill a
// plan before fft_transform can use it; the transform only reads the tables, reordering the data
// first and then merging blocks of doubling length in place. fft_free leaves null pointers and
// size 0, so it can be repeated.
void fft_free(FftPlan* plan) {
  if (plan->sine_table != nullptr) {
    delete[] plan->sine_table;
    plan->sine_table = nullptr;
  }
  if (plan->bit_reverse != nullptr) {
    delete[] plan->bit_reverse;
    plan->bit_reverse = nullptr;
  }
  plan->size = 0;
}

int fft_init(FftPlan* plan, int n) {
  // 64-bit, so doubling past an n above 2^30 cannot overflow.
  long long b = 4;
  while (b < n) b *= 2;
  if (b != n) return 1;

  fft_free(plan);  // a plan being re-used must not leak its old tables
  plan->size = n;
  plan->sine_table = new (std::nothrow) double[3 * (n / 4)];
  plan->bit_reverse = new (std::nothrow) int32_t[n];
  if (plan->sine_table == nullptr || plan->bit_reverse == nullptr) {
    fft_free(plan);
    return 2;
  }

  double* sine = plan->sine_table;
  const double step = 6.283185307179586 / n;
  // One eighth of the period fills a quarter from both ends: for n = 16, i = 0 .. 2 sets entries
  // 0, 1, 2 and 4, 3, 2.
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
    // Adds one to a bit-reversed counter, carrying downwards from the top bit: for n = 8, j goes
    // 0, 4, 2, 6.
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
    rev[i] = j;
  }
  return 0;
}

void fft_transform(const FftPlan* plan, int inverse, double* re, double* im) {
  const int n = plan->size;
  if (n <= 0) return;
  const int32_t* rev = plan->bit_reverse;
  const double* sine = plan->sine_table;

  for (int i = 0; i < n; ++i) {
    const int j = rev[i];
    // Each pair is swapped once; without the test the second visit would undo it.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }

  const int quarter = n / 4;
  for (int h = 1; h < n; h *= 2) {
    const int step = n / (2 * h);
    for (int j = 0; j < h; ++j) {
      const double c = sine[quarter + j * step];
      double s = sine[j * step];
      if (inverse != 0) s = -s;
      for (int k = j; k < n; k += 2 * h) {
        const double br = re[k + h];
        const double bi = im[k + h];
        const double tr = c * br + s * bi;
        const double ti = c * bi - s * br;
        const double ar = re[k];
        const double ai = im[k];
        re[k + h] = ar - tr;
        im[k + h] = ai - ti;
        re[k] = ar + tr;
        im[k] = ai + ti;
      }
    }
  }

  if (inverse != 0) {
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
}

}  // namespace calvor::reference
