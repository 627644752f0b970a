#include <cmath>

#include "analysis/analysis.h"
#include "common/report.h"

namespace calvor {

namespace {

// Truncates a lag toward zero, kept within 1 ... kMaxLag (NaN gives 1).
int clamp_lag(double lag) {
  if (!(lag >= 1.0)) return 1;
  if (lag >= kMaxLag) return kMaxLag;
  return static_cast<int>(lag);
}

// Depth of the minimum of a lag search below the typical difference value.
double search_depth(const LagResult& found) {
  return std::log(std::sqrt(found.mean_square) / found.dmin);
}

}  // namespace

void period_range(uint32_t r, double f, int* lo, int* hi) {
  const double period = static_cast<double>(r) / f;
  *lo = clamp_lag(0.8 * period);
  *hi = clamp_lag(1.25 * period);
  if (*hi < *lo) *hi = *lo;
}

void correct_pitch(double* freq, int n, double freq_avg, bool keep_outliers, const int16_t* samples,
                   int frame_count, int channels, uint32_t r, const double* w,
                   const Reporter* report) {
  const double rate = static_cast<double>(r);
  for (int k = 0; k < n; ++k) {
    if (freq[k] == 0.0 && freq[k + 1] > 0.0) {
      // Walk back from the start of a voiced stretch while each hop repeats its neighbour's
      // period closely enough.
      for (int j = k; j >= 0; --j) {
        int lo = 0;
        int hi = 0;
        period_range(r, freq[j + 1], &lo, &hi);
        const LagResult found = lag_search(samples, frame_count, channels, 256 * j, lo, hi, w);
        const int v = found.lag;
        if (search_depth(found) < 0.25 || v <= lo || v >= hi) break;
        freq[j] = rate / v;
        report_printf(report, "(2)%d/%d %d %d %0.2lfHz    \r", j, v, lo, hi, freq[j]);
        if (j == 0 || freq[j - 1] != 0.0) break;
      }
    } else if (freq[k] > 0.0 && !keep_outliers &&
               std::fabs(std::log(freq[k] / freq_avg)) > 0.223143551) {
      const int p = 256 * k;
      int lo = 0;
      int hi = 0;
      period_range(r, freq_avg, &lo, &hi);
      LagResult found = lag_search(samples, frame_count, channels, p, lo, hi, w);
      int v = found.lag;
      if (search_depth(found) >= 0.75 && lo < v && v < hi) {
        freq[k] = rate / v;
        report_printf(report, "(a)%d/%d %d %d %0.2lfHz    \r", k, v, lo, hi, freq[k]);
        continue;
      }
      // No period near the average: keep the entry only if its own period stands out.
      period_range(r, freq[k], &lo, &hi);
      found = lag_search(samples, frame_count, channels, p, lo, hi, w);
      v = found.lag;
      if (search_depth(found) < 0.75) {
        freq[k] = 0.0;
        report_printf(report, "(n)%d/%d %d %d %0.2lfHz    \r", k, v, lo, hi, 0.0);
      }
    }
  }
}

}  // namespace calvor
