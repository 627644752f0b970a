#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_kernels.h"

namespace calvor {

namespace {

// The window's magnitudes |x_j - x_(j-L)| + |x_j - x_(j+L)| are sums of differences of 16-bit
// samples: exact in 32-bit integers, and equal to the same expression evaluated in doubles. Only
// the weighting and the sum are in doubles, each lag's terms added in the order j = 0 ... 511,
// so every sum has the rounding of the term-by-term evaluation whatever the kernel.

// One lag at a time.
void lag_sums_portable(const int32_t* x, int lo, int count, const double* w, double* sums) {
  for (int i = 0; i < count; ++i) {
    const int lag = lo + i;
    double sum = 0.0;
    for (int j = 0; j < kWindowSize; ++j) {
      const int32_t m = std::abs(x[j] - x[j - lag]) + std::abs(x[j] - x[j + lag]);
      sum += w[j] * static_cast<double>(m);
    }
    sums[i] = sum;
  }
}

}  // namespace

void build_analysis_window(double* w) {
  // The factor is 2 pi / 512: a periodic window, W[0] = 0 and W[256] = 1.
  for (int j = 0; j < kWindowSize; ++j) w[j] = 0.5 - 0.5 * std::cos(j * 0.012271846303085117);
}

int lag_buffer_reach(int hi) { return hi + kLagLanes - 1; }

void fill_lag_buffers(int32_t* x_base, int32_t* x_reversed_base, const int16_t* samples,
                      int frame_count, int channels, int p, int reach) {
  fill_lag_buffers_part(x_base + reach, x_reversed_base + reach + kWindowSize - 1, samples,
                        frame_count, channels, p, -reach, kWindowSize + reach);
}

void fill_lag_buffers_part(int32_t* x, int32_t* x_reversed, const int16_t* samples, int frame_count,
                           int channels, int p, int t_begin, int t_end) {
  if (t_end <= t_begin) return;
  // Frames of the sample are t_in ... t_out - 1; the others read as 0.
  const int64_t first = static_cast<int64_t>(p) - kWindowSize / 4;
  const int64_t t_in = std::min<int64_t>(t_end, std::max<int64_t>(t_begin, -first));
  const int64_t t_out = std::max(t_in, std::min<int64_t>(t_end, frame_count - first));
  for (int64_t t = t_begin; t < t_in; ++t) {
    x[t] = 0;
    x_reversed[-t] = 0;
  }
  if (t_out > t_in) {
    // Forwards first, then the reverse from that: two plain loops the compiler makes wide.
    const int16_t* src = samples + (first + t_in) * channels;
    const int64_t n = t_out - t_in;
    int32_t* dst = x + t_in;
    if (channels == 1) {
      for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
    } else {
      for (int64_t i = 0; i < n; ++i) dst[i] = src[i * channels];
    }
    int32_t* mirror = x_reversed - t_in;
    for (int64_t i = 0; i < n; ++i) mirror[-i] = dst[i];
  }
  for (int64_t t = t_out; t < t_end; ++t) {
    x[t] = 0;
    x_reversed[-t] = 0;
  }
}

int lag_sums(const int32_t* x, const int32_t* x_reversed, int lo, int count, const double* w,
             double* sums, LagKernel kernel) {
  if (count < 1) return 0;
  if (kernel == LagKernel::kBest)
    return analysis_kernels().lag_sums(x, x_reversed, lo, count, w, sums);
  lag_sums_portable(x, lo, count, w, sums);
  return count;
}

LagResult lag_result_from_sums(const double* sums, int lo, int hi) {
  LagResult result{0, 32768.0, 0.0};
  const int count = hi - lo + 1;
  double sum_squares = 0.0;
  for (int i = 0; i < count; ++i) {
    const double value = (1.0 / 1024.0) * sums[i];
    sum_squares += value * value;
    if (value < result.dmin) {
      result.dmin = value;
      result.lag = lo + i;
    }
  }
  result.mean_square = sum_squares / (static_cast<double>(hi) - lo + 1.0);
  return result;
}

LagResult lag_search_buffers(const int32_t* x, const int32_t* x_reversed, int lo, int hi,
                             const double* w, double* sums, LagKernel kernel) {
  LagResult result{0, 32768.0, 0.0};
  if (lo < 1) lo = 1;
  if (hi < lo) return result;
  lag_sums(x, x_reversed, lo, hi - lo + 1, w, sums, kernel);
  return lag_result_from_sums(sums, lo, hi);
}

LagResult lag_search(const int16_t* samples, int frame_count, int channels, int p, int lo, int hi,
                     const double* w) {
  // A lag of 0 compares the window with itself and would always win.
  if (lo < 1) lo = 1;
  if (hi < lo) return LagResult{0, 32768.0, 0.0};

  const int reach = lag_buffer_reach(hi);
  const size_t count = static_cast<size_t>(kWindowSize) + 2 * static_cast<size_t>(reach);
  std::vector<int32_t> buffers(2 * count);
  std::vector<double> sums(static_cast<size_t>(lag_sums_size(lo, hi)));
  int32_t* x_base = buffers.data();
  int32_t* x_reversed_base = x_base + count;
  fill_lag_buffers(x_base, x_reversed_base, samples, frame_count, channels, p, reach);
  // x[t] is frame p - 128 + t; x_reversed[t] = x[-t].
  const int32_t* x = x_base + reach;
  const int32_t* x_reversed = x_reversed_base + reach + kWindowSize - 1;
  return lag_search_buffers(x, x_reversed, lo, hi, w, sums.data());
}

}  // namespace calvor
