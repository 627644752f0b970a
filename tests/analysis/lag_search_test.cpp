/*
 * Checks the steps of the pitch analysis one by one against values that can be worked out by hand,
 * from the window and the lag search through the first pass to the average pitch and the
 * refinement's period range. The signals are silence, single impulses and tones of a whole-frame
 * period, so the right lag or level is known beforehand. Each test builds its own window and
 * samples and shares no state with the others, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/analysis.h"

namespace calvor {
namespace {

std::vector<double> window() {
  std::vector<double> w(kWindowSize);
  build_analysis_window(w.data());
  return w;
}

// A pure tone whose period is exactly `period` frames.
std::vector<int16_t> tone(int frames, int period, double level = 8000.0) {
  std::vector<int16_t> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Taking i modulo the period before the sine makes each cycle repeat bit for bit, so inside
    // the sample a lag of one period gives a difference of exactly zero.
    x[static_cast<size_t>(i)] =
        static_cast<int16_t>(level * std::sin(6.283185307179586 * (i % period) / period));
  }
  return x;
}

TEST(AnalysisWindow, IsPeriodicHann) {
  const std::vector<double> w = window();
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[256], 1.0);
  EXPECT_NEAR(w[128], 0.5, 1e-14);
  // The mirror image of j is 512 - j, as the window is periodic and its closing zero would be
  // element 512. That is why j starts at 1.
  for (int j = 1; j < kWindowSize; ++j) EXPECT_NEAR(w[j], w[kWindowSize - j], 1e-14) << j;
}

TEST(StageRange, ConsecutiveRangesFrom51To800) {
  const int expected[8][2] = {{51, 70},   {71, 100},  {101, 141}, {142, 200},
                              {201, 282}, {283, 400}, {401, 565}, {566, 800}};
  for (int i = 0; i < 8; ++i) {
    int lo = 0;
    int hi = 0;
    stage_range(i, &lo, &hi);
    EXPECT_EQ(lo, expected[i][0]) << i;
    EXPECT_EQ(hi, expected[i][1]) << i;
  }
}

// One impulse of height A at frame q, outside the window at p: only the far frame of one side
// differs from the (silent) window, so D(L) = W[j] * A / 1024 with j the impulse's offset.
TEST(LagSearch, ComparesTheWindowWithFramesOneLagBeforeAndAfter) {
  const std::vector<double> w = window();
  std::vector<int16_t> x(4000, 0);
  const int p = 2000;
  // The window starts 128 frames before p, so it covers frames 1872 to 2383 here and both impulses
  // lie outside it.
  const int start = p - 128;
  x[3000] = 10000;
  // Ahead: frame start + j + L = 3000.
  for (int lag : {700, 800, 1000}) {
    // The offsets come to 428, 328 and 128, all inside the window. At lag 1000 the weight is 0.5,
    // which gives about 4.88.
    const int j = 3000 - start - lag;
    const LagResult got = lag_search(x.data(), 4000, 1, p, lag, lag, w.data());
    const double d = w[static_cast<size_t>(j)] * 10000.0 / 1024.0;
    EXPECT_EQ(got.lag, lag);
    EXPECT_DOUBLE_EQ(got.dmin, d);
    EXPECT_DOUBLE_EQ(got.mean_square, d * d);
  }
  // Behind: frame start + j - L = 1000.
  x[3000] = 0;
  x[1000] = -10000;
  // At this lag the window also looks ahead, to frames 2972 to 3483, so the impulse at 3000 had to
  // be cleared first. The negative impulse shows that differences count by magnitude.
  const int lag = 1100;
  const int j = 1000 - start + lag;
  const LagResult got = lag_search(x.data(), 4000, 1, p, lag, lag, w.data());
  EXPECT_DOUBLE_EQ(got.dmin, w[static_cast<size_t>(j)] * 10000.0 / 1024.0);
}

TEST(LagSearch, MeanSquareAveragesOverTheRange) {
  const std::vector<double> w = window();
  std::vector<int16_t> x = tone(3000, 200);
  double sum = 0.0;
  for (int lag = 150; lag <= 160; ++lag) {
    const LagResult one = lag_search(x.data(), 3000, 1, 1024, lag, lag, w.data());
    sum += one.dmin * one.dmin;
  }
  const LagResult all = lag_search(x.data(), 3000, 1, 1024, 150, 160, w.data());
  // Both ends of the range count, which makes 11 lags. The tolerance allows for rounding in the
  // mean.
  EXPECT_NEAR(all.mean_square, sum / 11.0, 1e-9 * sum);
}

TEST(LagSearch, FindsThePeriodOnTheUpperEdgeOfItsStage) {
  const std::vector<double> w = window();
  const std::vector<int16_t> x = tone(4000, 200);
  const LagResult got = lag_search(x.data(), 4000, 1, 1024, 142, 200, w.data());
  EXPECT_EQ(got.lag, 200);
  EXPECT_LT(got.dmin, 1.0);
}

TEST(LagSearch, EqualValuesKeepTheSmallerLag) {
  const std::vector<double> w = window();
  const std::vector<int16_t> x(2000, 0);
  // Every lag scores 0 in silence, so only a strictly smaller value may replace the best one so
  // far.
  const LagResult got = lag_search(x.data(), 2000, 1, 512, 60, 90, w.data());
  EXPECT_EQ(got.lag, 60);
  EXPECT_EQ(got.dmin, 0.0);
  EXPECT_EQ(got.mean_square, 0.0);
}

TEST(LagSearch, EmptyRangeGivesTheCeilingAndLagZeroIsNeverSearched) {
  const std::vector<double> w = window();
  const std::vector<int16_t> x = tone(2000, 100);
  // With no lag to search the starting values come back, and the mean is 0 instead of a division
  // by zero.
  const LagResult empty = lag_search(x.data(), 2000, 1, 512, 90, 80, w.data());
  EXPECT_EQ(empty.lag, 0);
  EXPECT_EQ(empty.dmin, 32768.0);
  EXPECT_EQ(empty.mean_square, 0.0);
  // A lag of 0 is never searched.
  const LagResult from_zero = lag_search(x.data(), 2000, 1, 512, 0, 1, w.data());
  EXPECT_EQ(from_zero.lag, 1);
}

TEST(LagSearch, ReadsOnlyChannelZeroAndNothingOutsideTheSample) {
  const std::vector<double> w = window();
  const std::vector<int16_t> mono = tone(1000, 150);
  std::vector<int16_t> stereo(2000);
  for (size_t i = 0; i < 1000; ++i) {
    stereo[2 * i] = mono[i];
    stereo[2 * i + 1] = static_cast<int16_t>(i * 37);
  }
  // Windows and lags that reach far before frame 0 and far past the last frame.
  for (int p : {0, 512, 900}) {
    const LagResult a = lag_search(mono.data(), 1000, 1, p, 51, 800, w.data());
    const LagResult b = lag_search(stereo.data(), 1000, 2, p, 51, 800, w.data());
    EXPECT_EQ(a.lag, b.lag);
    EXPECT_EQ(a.dmin, b.dmin);
    EXPECT_EQ(a.mean_square, b.mean_square);
  }
}

TEST(FirstPass, ToneOfPeriod200GivesExactly220Point5Hz) {
  const std::vector<double> w = window();
  const std::vector<int16_t> x = tone(8000, 200);
  for (int k = 2; k <= 25; ++k) {
    // Lags 400, 600 and 800 fit this tone as well, so the test also shows that the shortest period
    // wins.
    const HopPitch hop = first_pass_hop(x.data(), 8000, 1, 256 * k, 44100, w.data());
    EXPECT_EQ(hop.freq, 44100.0 / 200.0) << k;
    EXPECT_GT(hop.amp, 0.0);
  }
}

TEST(FirstPass, SilenceIsUnvoiced) {
  const std::vector<double> w = window();
  const std::vector<int16_t> x(3000, 0);
  // Silence fits every lag perfectly, so a good fit alone must not make a hop voiced.
  const HopPitch hop = first_pass_hop(x.data(), 3000, 1, 512, 44100, w.data());
  EXPECT_EQ(hop.freq, 0.0);
  EXPECT_EQ(hop.amp, 0.0);
}

TEST(FirstPass, LevelLeavesOutFrameZero) {
  const std::vector<double> w = window();
  std::vector<int16_t> x(600, 0);
  x[0] = 10000;
  EXPECT_EQ(first_pass_hop(x.data(), 600, 1, 0, 44100, w.data()).amp, 0.0);
  x[0] = 0;
  // The level is the root of the window-weighted mean square over 512 frames: the weight is about
  // 0.506, so this gives about 314.4.
  x[1] = 10000;
  // Frame 1 sits at j = 129 of hop 0's window.
  EXPECT_DOUBLE_EQ(first_pass_hop(x.data(), 600, 1, 0, 44100, w.data()).amp,
                   std::sqrt(w[129] * 1e8 / 512.0));
}

TEST(WeightedAverage, SteadyPitchAndNoPitch) {
  const double steady[5] = {0.0, 200.0, 200.0, 200.0, 200.0};
  const double amp[5] = {100.0, 3000.0, 1000.0, 2000.0, 500.0};
  // The last argument is the index of the last entry, not the number of entries. The unvoiced
  // first entry does not pull the average down.
  EXPECT_DOUBLE_EQ(weighted_average_pitch(steady, amp, 4), 200.0);
  const double none[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(weighted_average_pitch(none, amp, 2), 0.0);
  // Disagreeing neighbours weigh an entry down: the lone 400 Hz entry after a steady run
  // barely moves the average.
  const double jump[8] = {200.0, 200.0, 200.0, 200.0, 200.0, 200.0, 200.0, 400.0};
  const double flat[8] = {1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0};
  const double avg = weighted_average_pitch(jump, flat, 7);
  // Strictly above 200, so the stray entry is weighed down but not dropped.
  EXPECT_GT(avg, 200.0);
  EXPECT_LT(avg, 200.001);
}

// Two entries worked by hand: hops before the first count as 0 Hz neighbours.
TEST(WeightedAverage, NeighboursBeforeTheFirstHopCountAsZeroHertz) {
  const double freq[2] = {200.0, 100.0};
  const double amp[2] = {1000.0, 1000.0};
  const double base = 1000.0 * 1000.0 / 32768.0;
  // Each of the six neighbours contributes a factor that shrinks with its distance in Hz: 200 Hz
  // away from 0 gives 1 / 201.
  const double t0 = base * std::pow(1.0 / 201.0, 6);
  // The 200 Hz neighbour and the five missing ones are all 100 Hz away, so the longer factor is 1
  // / 101 as well. The second entry outweighs the first and the average is about 101.6 Hz.
  const double t1 = base * (100.0 / (100.0 + 100.0 * 100.0)) * std::pow(1.0 / 101.0, 5);
  EXPECT_NEAR(weighted_average_pitch(freq, amp, 1), (t0 * 200.0 + t1 * 100.0) / (t0 + t1), 1e-9);
}

TEST(PeriodRange, AroundThePeriodAndSaneForAbsurdFrequencies) {
  struct Case {
    double f;
    int lo;
    int hi;
  };
  // The range runs from 0.8 to 1.25 times the period, cut to whole frames: 294 gives 235.2 and
  // 367.5, hence 235 and 367.
  const Case cases[] = {
      {220.5, 160, 250},                                 // L0 = 200
      {150.0, 235, 367},                                 // L0 = 294
      {1e-300, kMaxLag, kMaxLag},                        // period beyond any voice
      {1e12, 1, 1},                                      // period far below a frame
      {std::numeric_limits<double>::quiet_NaN(), 1, 1},  //
      {std::numeric_limits<double>::infinity(), 1, 1},   //
      {-100.0, 1, 1},                                    // negative period
  };
  for (const Case& c : cases) {
    // A start value that no case expects shows up an output left unwritten.
    int lo = -7;
    int hi = -7;
    period_range(44100, c.f, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.f;
    EXPECT_EQ(hi, c.hi) << c.f;
  }
}

}  // namespace
}  // namespace calvor
