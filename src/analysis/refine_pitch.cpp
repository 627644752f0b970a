#include <cmath>
#include <memory>
#include <new>

#include "analysis/analysis.h"
#include "analysis/analysis_kernels.h"
#include "common/report.h"

namespace calvor {

namespace {

// Both 512-point segments of a candidate must stay on pieces 0 ... 2046 of the span: the
// segment at s reads pieces floor(s) - 256 to floor(s) + 255. Long periods (possible only at
// high rates or after the correction pass) do not fit.
bool segments_fit(double s1, double s2) {
  const double first = kWindowSize / 2;                        // 256
  const double end = kRefineSpan - 1 - (kWindowSize / 2 - 1);  // 1792
  return s1 >= first && s1 < end && s2 >= first && s2 < end;
}

// Where the two 512-point segments of the candidate period p (frames) start, p apart and
// symmetric about the span's centre: segment 1 on pieces i1 + m at fraction u1, segment 2 on
// pieces i2 + m at u2.
struct Segments {
  int i1, i2;
  double u1, u2;
};
Segments candidate_segments(double p) {
  const double s1 = (kRefineSpan - p) * 0.5;
  const double s2 = s1 + p;
  const double f1 = std::floor(s1);
  const double f2 = std::floor(s2);
  return Segments{static_cast<int>(f1) - kWindowSize / 2, static_cast<int>(f2) - kWindowSize / 2,
                  s1 - f1, s2 - f2};
}

// Scores of the candidate periods pa and pb (frames): the segments' product sum over their
// difference sum, each sum taken in the order m = 0 ... 511.
void candidate_scores(const double* y, const double* b, const double* c, const double* d, double pa,
                      double pb, double* sa, double* sb) {
  const Segments ga = candidate_segments(pa);
  const Segments gb = candidate_segments(pb);
  const int starts[4] = {ga.i1, ga.i2, gb.i1, gb.i2};
  const double fractions[4] = {ga.u1, ga.u2, gb.u1, gb.u2};
  analysis_kernels().candidate_scores(y, b, c, d, starts, fractions, sa, sb);
}

// Whether an entry of f Hz is refined: above 55 Hz, with every candidate's segments inside the
// span. Gives the first candidate period t0 and the spacing dt (frames).
bool refinable(double f, double rate, double* t0, double* dt) {
  if (!(f > 55.0)) return false;
  const double period = rate / f;
  *t0 = 0.97153194115361 * period;
  *dt = (1.02930223664349 * period - *t0) * 0.00390625;
  for (int j = 0; j < kRefineCandidates; ++j) {
    const double p = *t0 + j * *dt;
    const double s1 = (kRefineSpan - p) * 0.5;
    if (!segments_fit(s1, s1 + p)) return false;
  }
  return true;
}

}  // namespace

void refine_pitch(double* freq, int n, const int16_t* samples, int frame_count, int channels,
                  uint32_t r, const Reporter* report) {
  constexpr int kSpan = kRefineSpan;
  constexpr int kLanes = kSplineBatch;
  // Per lane the samples and the coefficients of one hop; the y-independent factors; the
  // batch's scratch; the scores. Arrays whose addresses differ by multiples of 4 KiB would
  // compete for the same cache sets in the spline's loops over all lanes at once, so each array
  // and each lane is padded by a few cache lines.
  constexpr size_t kArray = kSpan + 24;
  constexpr size_t kLane = 4 * kArray + 40;
  constexpr size_t kSize =
      kLane * kLanes + 2 * kArray + 3 * static_cast<size_t>(kSpan) * kLanes + kRefineCandidates;
  std::unique_ptr<double[]> buffers(new (std::nothrow) double[kSize]);
  if (!buffers) return;  // The table stays as the correction pass left it.
  double* y[kLanes];
  double* b[kLanes];
  double* c[kLanes];
  double* d[kLanes];
  for (int h = 0; h < kLanes; ++h) {
    y[h] = buffers.get() + kLane * h;
    b[h] = y[h] + kArray;
    c[h] = b[h] + kArray;
    d[h] = c[h] + kArray;
  }
  double* l = buffers.get() + kLane * kLanes;
  double* mu = l + kArray;
  double* work = mu + kArray;
  double* s = work + static_cast<size_t>(3 * kLanes) * kSpan;
  bool known[kRefineCandidates];
  spline_factors(kSpan, l, mu);

  const double rate = static_cast<double>(r);
  // The splines of the next refined hops are solved kLanes at a time; lane h holds hop
  // lane_hop[h] with its first candidate and spacing. Entries are refined in place one by one,
  // so the later ones still hold their values when a batch is gathered: hops up to `scanned`
  // are refinable exactly when they are in the batch.
  int lane_hop[kLanes];
  double lane_t0[kLanes];
  double lane_dt[kLanes];
  int lanes_filled = 0;
  int next = 0;
  int scanned = -1;
  int last_peak = -1;
  for (int k = 0; k <= n; ++k) {
    int peak = last_peak;
    if (k > scanned) {
      lanes_filled = 0;
      int g = k;
      for (; g <= n && lanes_filled < kLanes; ++g) {
        if (!refinable(freq[g], rate, &lane_t0[lanes_filled], &lane_dt[lanes_filled])) continue;
        fetch_channel0(y[lanes_filled], samples, frame_count, channels,
                       static_cast<int64_t>(kHop) * g - 896, kSpan);
        lane_hop[lanes_filled++] = g;
      }
      scanned = g - 1;
      if (lanes_filled > 0) natural_spline_batch(y, lanes_filled, kSpan, l, mu, b, c, d, work);
      next = 0;
    }
    if (next < lanes_filled && lane_hop[next] == k) {
      const int lane = next++;
      const double t0 = lane_t0[lane];
      const double dt = lane_dt[lane];

      // The peak search looks at the scores along its climb only, usually a few candidates
      // around the middle: each is computed when first needed, together with the next one in
      // the direction of the climb.
      const int mid = kRefineCandidates / 2;
      for (int j = 0; j < kRefineCandidates; ++j) known[j] = false;
      const auto score = [&](int j) {
        if (!known[j]) {
          int partner = j >= mid ? j + 1 : j - 1;
          if (partner < 0 || partner >= kRefineCandidates || known[partner]) partner = j;
          double unused = 0.0;
          candidate_scores(y[lane], b[lane], c[lane], d[lane], t0 + j * dt, t0 + partner * dt,
                           &s[j], partner == j ? &unused : &s[partner]);
          known[j] = true;
          known[partner] = true;
        }
        return s[j];
      };

      // Climb up from the middle candidate while the score does not fall; if that gained
      // nothing, climb down instead.
      double v = -32768.0;
      peak = -1;
      for (int i = mid; i < kRefineCandidates; ++i) {
        if (v > score(i)) {
          peak = i - 1;
          break;
        }
        v = score(i);
      }
      for (int i = mid; i >= 0; --i) {
        if (v > score(i)) {
          if (i < mid) peak = i + 1;
          break;
        }
        v = score(i);
      }
      // No peak: the best period lies beyond the longest candidate.
      freq[k] = peak < 0 ? 0.0 : rate / (t0 + peak * dt);
      last_peak = peak;
    }
    report_printf(report, "(3)%d\t%d\ttone=%0.3lfHz          \r", k, peak, freq[k]);
  }
}

}  // namespace calvor
