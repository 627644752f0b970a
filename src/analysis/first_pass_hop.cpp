#include <cmath>

#include "analysis/analysis.h"

namespace calvor {

void stage_range(int i, int* lo, int* hi) {
  *lo = 1 + static_cast<int>(50.0 * std::sqrt(std::pow(2.0, i)));
  *hi = static_cast<int>(50.0 * std::sqrt(std::pow(2.0, i + 1)));
}

namespace {

// Sines then cosines of 6.28318530717958 / lag * j, j = 0 ... 511, built on first use.
const double* component_angles(ComponentTable* table, int lag) {
  if (static_cast<size_t>(lag) >= table->slot.size()) {
    table->slot.resize(static_cast<size_t>(lag) + 1, -1);
  }
  int& slot = table->slot[static_cast<size_t>(lag)];
  if (slot < 0) {
    slot = static_cast<int>(table->values.size() / (2 * kWindowSize));
    table->values.resize(table->values.size() + 2 * kWindowSize);
    double* v = table->values.data() + static_cast<size_t>(slot) * 2 * kWindowSize;
    const double omega = 6.28318530717958 / lag;
    for (int j = 0; j < kWindowSize; ++j) {
      v[j] = std::sin(omega * j);
      v[kWindowSize + j] = std::cos(omega * j);
    }
  }
  return table->values.data() + static_cast<size_t>(slot) * 2 * kWindowSize;
}

// stage_range, worked out once for all hops and analyses (a constant table once made).
void stage_range_cached(int i, int* lo, int* hi) {
  struct Ranges {
    int lo[8];
    int hi[8];
  };
  static const Ranges ranges = [] {
    Ranges made{};
    for (int s = 0; s < 8; ++s) stage_range(s, &made.lo[s], &made.hi[s]);
    return made;
  }();
  *lo = ranges.lo[i];
  *hi = ranges.hi[i];
}

// The longest lag of the stages, and the frames the stages read beyond the window.
constexpr int kLongestStageLag = 800;

}  // namespace

HopPitch first_pass_hop(const int16_t* samples, int frame_count, int channels, int p, uint32_t r,
                        const double* w, ComponentTable* table) {
  ComponentTable own_table;
  if (table == nullptr) table = &own_table;

  // The window with every frame the stages compare it with, forwards and backwards. Only the
  // frames the stages reached so far are filled: most hops stop after a few stages.
  const int reach = lag_buffer_reach(kLongestStageLag);
  constexpr int kCount = kWindowSize + 2 * (kLongestStageLag + kLagLanes - 1);
  int32_t x_base[kCount];
  int32_t x_reversed_base[kCount];
  int32_t* xi = x_base + reach;
  int32_t* x_reversed = x_reversed_base + reach + kWindowSize - 1;
  fill_lag_buffers_part(xi, x_reversed, samples, frame_count, channels, p, 0, kWindowSize);
  int filled = 0;  // frames filled on each side of the window
  // The stages' lags are consecutive: sums[lag - first] holds each lag's sum once made, and a
  // pass of lanes running past one stage's end has made some of the next stage's.
  int first = 0;
  int unused_hi = 0;
  stage_range_cached(0, &first, &unused_hi);
  double sums[kLongestStageLag + kLagLanes];
  int made = first - 1;  // sums made for lags first ... made
  const int64_t start = static_cast<int64_t>(p) - kWindowSize / 4;

  // Frame 0 stays out of the level (but not out of the difference sums).
  double energy = 0.0;
  double xw[kWindowSize];
  for (int j = 0; j < kWindowSize; ++j) {
    const double x = xi[j];
    if (start + j >= 1) energy += w[j] * (x * x);
    xw[j] = x * w[j];
  }
  HopPitch hop{0.0, std::sqrt((1.0 / 512.0) * energy)};

  double best_score = 0.0;
  double best_depth = 0.0;
  int chosen_lag = 0;
  int prev_lo = 0;
  int strength_lag = 0;  // the lag whose component strength `strength` holds, 0 for none
  double strength = 0.0;
  LagResult prev{0, 32768.0, 0.0};
  for (int i = 0; i < 8; ++i) {
    int lo = 0;
    int hi = 0;
    stage_range_cached(i, &lo, &hi);
    if (hi > made) {
      const int need = lag_buffer_reach(hi);
      if (need > filled) {
        fill_lag_buffers_part(xi, x_reversed, samples, frame_count, channels, p, -need, -filled);
        fill_lag_buffers_part(xi, x_reversed, samples, frame_count, channels, p,
                              kWindowSize + filled, kWindowSize + need);
        filled = need;
      }
      made += lag_sums(xi, x_reversed, made + 1, hi - made, w, sums + (made + 1 - first));
    }
    const LagResult cur = lag_result_from_sums(sums + (lo - first), lo, hi);
    if (i > 0) {
      // A minimum on the outer edge of the two stages' span is not a period.
      const LagResult& cand = prev.dmin < cur.dmin ? prev : cur;
      if (prev_lo < cand.lag && cand.lag < hi) {
        const double depth =
            std::log(std::sqrt((prev.mean_square + cur.mean_square) / 2.0) / cand.dmin);
        // Neighbouring stage pairs often share their candidate: its strength is kept.
        if (cand.lag != strength_lag) {
          const double* angles = component_angles(table, cand.lag);
          double a = 0.0;
          double b = 0.0;
          for (int j = 0; j < kWindowSize; ++j) {
            a += xw[j] * angles[j];
            b += xw[j] * angles[kWindowSize + j];
          }
          strength = std::sqrt(a * a + b * b);
          strength_lag = cand.lag;
        }
        const double score = (strength / cand.lag) * depth / (cand.dmin * cand.dmin + 1.0);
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
  if (best_depth >= 1.0) hop.freq = static_cast<double>(r) / chosen_lag;
  return hop;
}

}  // namespace calvor
