#include <cmath>
#include <memory>
#include <new>

#include "common/report.h"
#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

namespace {

// Spline value at piece i, fraction u.
double spline_at(const double* y, const double* b, const double* c, const double* d, int i,
                 double u) {
  return ((d[i] * u + c[i]) * u + b[i]) * u + y[i];
}

// Both 512-point segments of a candidate must stay on pieces 0 ... 2046 of the span: the
// segment at s reads pieces floor(s) - 256 to floor(s) + 255. Long periods (possible only at
// high rates or after the correction pass) do not fit.
bool segments_fit(double s1, double s2) {
  const double first = kWindowSize / 2;                        // 256
  const double end = kRefineSpan - 1 - (kWindowSize / 2 - 1);  // 1792
  return s1 >= first && s1 < end && s2 >= first && s2 < end;
}

}  // namespace

void refine_pitch(double* freq, int n, const int16_t* samples, int frame_count, int channels,
                  uint32_t r, const Reporter* report) {
  constexpr int kSpan = kRefineSpan;
  std::unique_ptr<double[]> buffers(new (std::nothrow) double[8 * kSpan + kRefineCandidates]);
  if (!buffers) return;  // The table stays as the correction pass left it.
  double* y = buffers.get();
  double* b = y + kSpan;
  double* c = b + kSpan;
  double* d = c + kSpan;
  double* work = d + kSpan;  // 4 * kSpan for the spline
  double* s = work + 4 * kSpan;

  const double rate = static_cast<double>(r);
  int last_peak = -1;
  for (int k = 0; k <= n; ++k) {
    int peak = last_peak;
    if (freq[k] > 55.0) {
      const double period = rate / freq[k];
      const double t0 = 0.97153194115361 * period;
      const double dt = (1.02930223664349 * period - t0) * 0.00390625;
      bool fits = true;
      for (int j = 0; j < kRefineCandidates && fits; ++j) {
        const double p = t0 + j * dt;
        const double s1 = (kSpan - p) * 0.5;
        fits = segments_fit(s1, s1 + p);
      }
      if (fits) {
        fetch_channel0(y, samples, frame_count, channels, static_cast<int64_t>(kHop) * k - 896,
                       kSpan);
        natural_spline(y, kSpan, b, c, d, work);
        for (int j = 0; j < kRefineCandidates; ++j) {
          // Two segments one candidate period apart, symmetric about the span's centre.
          const double p = t0 + j * dt;
          const double s1 = (kSpan - p) * 0.5;
          const double s2 = s1 + p;
          const double f1 = std::floor(s1);
          const double f2 = std::floor(s2);
          const int i1 = static_cast<int>(f1);
          const int i2 = static_cast<int>(f2);
          const double u1 = s1 - f1;
          const double u2 = s2 - f2;
          double product_sum = 0.0;
          double difference_sum = 0.0;
          for (int m = 0; m < kWindowSize; ++m) {
            const double y1 = spline_at(y, b, c, d, i1 - 256 + m, u1);
            const double y2 = spline_at(y, b, c, d, i2 - 256 + m, u2);
            product_sum += y1 * y2;
            difference_sum += std::fabs(y1 - y2);
          }
          s[j] = (product_sum * 0.0009765625) / (difference_sum + 0.01);
        }

        // Climb up from the middle candidate while the score does not fall; if that gained
        // nothing, climb down instead.
        const int mid = kRefineCandidates / 2;
        double v = -32768.0;
        peak = -1;
        for (int i = mid; i < kRefineCandidates; ++i) {
          if (v > s[i]) {
            peak = i - 1;
            break;
          }
          v = s[i];
        }
        for (int i = mid; i >= 0; --i) {
          if (v > s[i]) {
            if (i < mid) peak = i + 1;
            break;
          }
          v = s[i];
        }
        // No peak: the best period lies beyond the longest candidate.
        freq[k] = peak < 0 ? 0.0 : rate / (t0 + peak * dt);
        last_peak = peak;
      }
    }
    report_printf(report, "(3)%d\t%d\ttone=%0.3lfHz          \r", k, peak, freq[k]);
  }
}

}  // namespace reference
}  // namespace calvor
