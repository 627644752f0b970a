/*
 * Finds one hop's level and a first pitch guess by trying lag ranges from short to long. Each
 * range from stage_range goes to lag_search, and its result is judged together with the previous
 * stage's, so a minimum where the two ranges meet can still count. Candidates compete by score,
 * while the winner's depth decides when the search stops and whether the hop is voiced.
 */
#include <cmath>

#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

void stage_range(int i, int* lo, int* hi) {
  // 1 + trunc(50 sqrt(2^i)) to trunc(50 sqrt(2^(i+1))), worked out once.
  static const int kRanges[8][2] = {{51, 70},   {71, 100},  {101, 141}, {142, 200},
                                    {201, 282}, {283, 400}, {401, 565}, {566, 800}};
  *lo = kRanges[i][0];
  *hi = kRanges[i][1];
}

HopPitch first_pass_hop(const int16_t* samples, int frame_count, int channels, int p, uint32_t r,
                        const double* w) {
  const int64_t start = static_cast<int64_t>(p) - kWindowSize / 4;
  double x[kWindowSize];
  fetch_channel0(x, samples, frame_count, channels, start, kWindowSize);

  // Frame 0 stays out of the level (but not out of the difference sums).
  double energy = 0.0;
  for (int j = 0; j < kWindowSize; ++j) {
    if (start + j >= 1) energy += w[j] * (x[j] * x[j]);
  }
  HopPitch hop{0.0, std::sqrt((1.0 / 512.0) * energy)};

  double best_score = 0.0;
  double best_depth = 0.0;
  int chosen_lag = 0;
  int prev_lo = 0;
  LagResult prev{0, 32768.0, 0.0};
  for (int i = 0; i < 8; ++i) {
    int lo = 0;
    int hi = 0;
    stage_range(i, &lo, &hi);
    const LagResult cur = lag_search(samples, frame_count, channels, p, lo, hi, w);
    if (i > 0) {
      // A minimum on the outer edge of the two stages' span is not a period.
      const LagResult& cand = prev.dmin < cur.dmin ? prev : cur;
      // A lag of 0, meaning no minimum was found, fails here too because prev_lo is at least 51,
      // so the divisions by cand.lag below never see it. Stages 0 and 1 span 51 to 100 and accept
      // 52 to 99.
      if (prev_lo < cand.lag && cand.lag < hi) {
        const double depth =
            std::log(std::sqrt((prev.mean_square + cur.mean_square) / 2.0) / cand.dmin);
        const double omega = 6.28318530717958 / cand.lag;
        double a = 0.0;
        double b = 0.0;
        for (int j = 0; j < kWindowSize; ++j) {
          a += x[j] * w[j] * std::sin(omega * j);
          b += x[j] * w[j] * std::cos(omega * j);
        }
        const double strength = std::sqrt(a * a + b * b);
        const double score = (strength / cand.lag) * depth / (cand.dmin * cand.dmin + 1.0);
        // Digital silence makes depth 0/0, a NaN that fails this comparison and leaves the hop
        // unvoiced.
        if (score > best_score) {
          best_score = score;
          best_depth = depth;
          chosen_lag = cand.lag;
        }
        if (best_depth >= 1.25) break;
      }
    }
    prev = cur;
    prev_lo = lo;
  }
  // A depth from 1.0 up to 1.25 counts only once every stage has been tried.
  if (best_depth >= 1.0) hop.freq = static_cast<double>(r) / chosen_lag;
  return hop;
}

}  // namespace reference
}  // namespace calvor
