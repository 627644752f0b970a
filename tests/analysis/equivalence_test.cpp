// The optimised analysis against the straightforward evaluation kept as the yardstick: the same
// tables (every entry within a relative 1e-9, the same voiced and unvoiced entries) on synthetic
// and recorded-like voices, and the same results from the building blocks on awkward inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "common/flag_settings.h"
#include "common/vector_paths.h"
#include "reference/analysis/reference_analysis.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

constexpr double kPi = 3.14159265358979;
// Scaled by the yardstick's value at each use: 220 Hz may differ by 2.2e-7 Hz, while an unvoiced 0
// leaves no room and must match exactly.
constexpr double kTolerance = 1e-9;

// Largest relative difference seen over the whole run, printed at the end.
double g_max_difference = 0.0;

// Small deterministic generator, uniform in [-1, 1).
struct Noise {
  // Advanced by each draw, so a sequence depends on the seed and on the order of the calls.
  uint32_t state;
};
double next_noise(Noise* n) {
  // The unsigned product wraps modulo 2^32 by definition, which makes the sequence the same on
  // every run.
  n->state = n->state * 1664525u + 1013904223u;
  // The low 8 bits, the least random ones of such a generator, are dropped. The remaining 0 to
  // 16777215 maps to -1.0 up to just below 1.0.
  return (n->state >> 8) / 8388608.0 - 1.0;
}

// Clamps first, because converting an out-of-range double to int16_t is undefined: 40000.0 gives
// 32767. The fraction is cut towards zero, and -32768 is not produced.
int16_t to_sample(double v) {
  return static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, v)));
}

// A sung vowel: a glottal pulse train at f0(t) Hz with per-cycle jitter and shimmer (relative
// sizes), through four formant resonators, plus breath noise; peak about `level`.
std::vector<int16_t> recorded_like(int frames, double rate, const std::function<double(double)>& f0,
                                   double jitter, double shimmer, double breath, uint32_t seed,
                                   double level = 12000.0) {
  // Two-pole filter: a1 and a2 weigh the last two outputs y1 and y2, which start at zero.
  struct Resonator {
    double a1, a2, gain, y1, y2;
  };
  std::vector<Resonator> formants;
  // Centre frequency and bandwidth in Hz, one pair per resonator.
  const double centres_and_widths[4][2] = {{750, 90}, {1150, 110}, {2800, 170}, {3600, 250}};
  for (const double* fb : centres_and_widths) {
    // A wider band gives a smaller radius and faster decay. 90 Hz at 44,100 Hz gives about 0.9936;
    // staying below 1 keeps the filter stable.
    const double radius = std::exp(-kPi * fb[1] / rate);
    const double a1 = 2.0 * radius * std::cos(2.0 * kPi * fb[0] / rate);
    const double a2 = -radius * radius;
    // The gain 1 - a1 - a2 passes a constant input at unchanged size, so chaining four resonators
    // does not scale the low end.
    formants.push_back({a1, a2, 1.0 - a1 - a2, 0.0, 0.0});
  }
  Noise noise{seed};
  std::vector<double> y(static_cast<size_t>(frames));
  double phase = 0.0;
  double prev_pulse = 0.0;
  double cycle_jitter = 0.0;
  double cycle_gain = 1.0;
  for (int i = 0; i < frames; ++i) {
    // Phase counts cycles and is summed frame by frame, so a changing f0 bends the pitch without
    // jumps. 220 Hz at 44,100 Hz adds about 0.005 a frame, a cycle in some 200 frames.
    phase += f0(i / rate) * (1.0 + cycle_jitter) / rate;
    if (phase >= 1.0) {
      // Subtracting 1 instead of resetting to 0 keeps the fraction of a frame, so the period stays
      // right on average. One subtraction is enough while f0 is below the rate.
      phase -= 1.0;
      // Both are drawn once per cycle and held until the next: a jitter of 0.02 shifts a whole
      // cycle's pitch by at most 2 percent. Swapping the two draws would change the samples a seed
      // gives.
      cycle_jitter = jitter * next_noise(&noise);
      cycle_gain = 1.0 + shimmer * next_noise(&noise);
    }
    // The pulse rises from 0 to 1 over the first 0.6 of the cycle, falls back to 0 by 0.75 and
    // stays closed for the rest. The branches meet at 1 and at 0, so the pulse has no steps.
    const double pulse = phase < 0.6    ? 0.5 - 0.5 * std::cos(kPi * phase / 0.6)
                         : phase < 0.75 ? std::cos(0.5 * kPi * (phase - 0.6) / 0.15)
                                        : 0.0;
    // The resonators are driven by the pulse's change from frame to frame, which is strongest
    // where it closes.
    double v = (pulse - prev_pulse) * 40.0 * cycle_gain;
    prev_pulse = pulse;
    // Breath follows the pulse, from 0.3 of its size when closed to 1.3 at the peak. A number is
    // drawn on each frame even for a breath of 0, which keeps the draws in step.
    v += breath * next_noise(&noise) * (0.3 + pulse);
    // In series: each resonator's output is the next one's input. Taken by reference, since the
    // state must last to the next frame.
    for (Resonator& r : formants) {
      const double out = r.gain * v + r.a1 * r.y1 + r.a2 * r.y2;
      // y2 has to take the old y1 before y1 is overwritten.
      r.y2 = r.y1;
      r.y1 = out;
      v = out;
    }
    y[static_cast<size_t>(i)] = v;
  }
  // The scale needs the peak of the finished signal, hence a second pass. The largest sample lands
  // on level, whatever the formants and breath added up to.
  double peak = 0.0;
  for (double v : y) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    out[static_cast<size_t>(i)] = to_sample(y[static_cast<size_t>(i)] * level / peak);
  }
  return out;
}

std::vector<int16_t> voice(int frames, double rate, const std::function<double(double)>& f0) {
  return calvor::testing::synth_voice(frames, rate, f0);
}

// Channel 0 of the demo sample (16-bit mono WAVE).
std::vector<int16_t> demo_voice() {
  std::vector<int16_t> x;
  const std::vector<uint8_t> bytes =
      calvor::testing::read_bytes(std::string(CALVOR_SOURCE_DIR) + "/demo/voice_a.wav");
  // Skips the 12-byte RIFF header ("RIFF", size, "WAVE") to the first chunk.
  size_t at = 12;
  // Runs while a whole chunk header, a 4-byte name and a 4-byte size, is left. Without a "data"
  // chunk the result is empty.
  while (at + 8 <= bytes.size()) {
    // Little-endian size. The top byte is widened to unsigned before the shift, as 128 or more
    // shifted by 24 would not fit an int.
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                          static_cast<uint32_t>(bytes[at + 7]) << 24;
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // A chunk size reaching past the end of the file is cut to the bytes there are.
      const size_t end = std::min(bytes.size(), at + 8 + size);
      // The test on i + 1 drops an odd last byte instead of reading beyond the chunk.
      for (size_t i = at + 8; i + 1 < end; i += 2) {
        // Low byte first: FF FF makes 65535, which becomes -1 as int16_t.
        x.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
      }
      break;
    }
    // RIFF chunks are padded to an even length: a 5-byte chunk moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return x;
}

void note_difference(double got, double want) {
  // Equal values leave early, which also keeps two zeros from dividing 0 by 0.
  if (got == want) return;
  // Relative to the larger of the two, so the order of the arguments does not matter. This feeds
  // the printed figure; the checks are made by the caller.
  const double d = std::fabs(got - want) / std::max(std::fabs(got), std::fabs(want));
  g_max_difference = std::max(g_max_difference, d);
}

// Both evaluations on channel-interleaved samples; the tables must agree.
void expect_same_tables(const std::string& name, const std::vector<int16_t>& x, int channels,
                        uint32_t r, const char* flags) {
  SCOPED_TRACE(name);
  const int frames = static_cast<int>(x.size()) / channels;
  FrequencyTable got;
  FrequencyTable want;
  // Of the parsed flags just keep_outliers is used, and both evaluations get the same value.
  const bool keep_outliers = read_flag_settings(flags).keep_outliers;
  const bool got_ok = estimate_pitch(x.data(), frames, channels, r, keep_outliers, &got);
  const bool want_ok =
      reference::estimate_pitch(x.data(), frames, channels, r, keep_outliers, &want);
  // Both must also agree on whether there is a pitch at all. When both report failure the case
  // passes here, with no tables to compare.
  ASSERT_EQ(got_ok, want_ok);
  if (!want_ok) return;
  // Asserted before the loop, which indexes both tables by the yardstick's size. A failed ASSERT
  // leaves this function but not the calling test, so the remaining voices still run.
  ASSERT_EQ(got.freq.size(), want.freq.size());
  ASSERT_EQ(got.amp.size(), want.amp.size());
  int voiced = 0;
  for (size_t k = 0; k < want.freq.size(); ++k) {
    // Checked apart from the tolerance, so that a wrong voicing decision is reported as such and
    // ends the case.
    ASSERT_EQ(got.freq[k] > 0.0, want.freq[k] > 0.0) << "voicing of entry " << k;
    voiced += want.freq[k] > 0.0;
    EXPECT_NEAR(got.freq[k], want.freq[k], kTolerance * want.freq[k]) << "freq " << k;
    EXPECT_NEAR(got.amp[k], want.amp[k], kTolerance * want.amp[k]) << "amp " << k;
    note_difference(got.freq[k], want.freq[k]);
    note_difference(got.amp[k], want.amp[k]);
  }
  EXPECT_NEAR(got.freq_avg, want.freq_avg, kTolerance * want.freq_avg);
  note_difference(got.freq_avg, want.freq_avg);
  // A corpus entry that is nearly all unvoiced would test little.
  EXPECT_GT(voiced, 0);
}

// Holds no state for the tests; it exists for the report after the last of them.
class AnalysisEquivalence : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::printf("largest relative difference from the yardstick: %g\n", g_max_difference);
  }
};

TEST_F(AnalysisEquivalence, SyntheticVoices) {
  // Frames, not time: at 48,000 Hz the same count lasts about 0.92 s.
  const int second = 44100;
  expect_same_tables("steady 220 Hz", voice(second, 44100, [](double) { return 220.0; }), 1, 44100,
                     "");
  expect_same_tables("high steady 700 Hz", voice(second / 2, 44100, [](double) { return 700.0; }),
                     1, 44100, "");
  expect_same_tables("low steady 70 Hz", voice(second / 2, 44100, [](double) { return 70.0; }), 1,
                     44100, "");
  expect_same_tables("vibrato",
                     voice(second, 44100,
                           [](double t) {
                             // Half a semitone either way, 5.5 times a second: about 190.4 to
                             // 201.7 Hz.
                             return 196.0 *
                                    std::pow(2.0, 0.5 / 12.0 * std::sin(2.0 * kPi * 5.5 * t));
                           }),
                     1, 44100, "");
  // 110 Hz at the start, 220 Hz at half a second, 440 Hz at the end.
  const auto glide = [](double t) { return 110.0 * std::pow(2.0, 2.0 * t); };
  expect_same_tables("two-octave glide", voice(second, 44100, glide), 1, 44100, "");
  expect_same_tables("glide, flag I", voice(second, 44100, glide), 1, 44100, "I");

  // Noise bursts in a steady voice, and silence before the voice starts.
  std::vector<int16_t> bursts = voice(second, 44100, [](double) { return 247.0; });
  Noise noise{7u};
  for (int start : {6000, 20000, 33000}) {
    // Overwrites the voice rather than adding to it, 3000 frames (68 ms) at a time, so the pitch
    // is really gone there.
    for (int i = start; i < start + 3000; ++i) {
      bursts[static_cast<size_t>(i)] = to_sample(14000.0 * next_noise(&noise));
    }
  }
  expect_same_tables("noise bursts", bursts, 1, 44100, "");
  // 14,700 zero frames, a third of a second, come before the voice.
  std::vector<int16_t> late(static_cast<size_t>(second / 3), 0);
  const std::vector<int16_t> sung = voice(second / 2, 44100, [](double) { return 165.0; });
  late.insert(late.end(), sung.begin(), sung.end());
  expect_same_tables("silence then voice", late, 1, 44100, "");

  // Another rate, and a stereo sample whose second channel is something else entirely.
  expect_same_tables("48 kHz vibrato",
                     voice(second, 48000,
                           [](double t) {
                             return 300.0 *
                                    std::pow(2.0, 0.3 / 12.0 * std::sin(2.0 * kPi * 6.0 * t));
                           }),
                     1, 48000, "");
  const std::vector<int16_t> left = voice(second / 2, 44100, [](double) { return 330.0; });
  std::vector<int16_t> stereo;
  for (size_t i = 0; i < left.size(); ++i) {
    stereo.push_back(left[i]);
    // Drawn from the same generator as the bursts, so editing those changes this channel too. An
    // analysis that strode wrongly would take in this noise and part from the yardstick.
    stereo.push_back(to_sample(9000.0 * next_noise(&noise)));
  }
  expect_same_tables("stereo", stereo, 2, 44100, "");
}

TEST_F(AnalysisEquivalence, RecordedLikeVoices) {
  expect_same_tables("demo sample", demo_voice(), 1, 44100, "");
  // Vibrato of 1.2 percent: about 217.4 to 222.6 Hz.
  const auto sung = [](double t) { return 220.0 * (1.0 + 0.012 * std::sin(2.0 * kPi * 5.5 * t)); };
  expect_same_tables("pulse train, light", recorded_like(44100, 44100, sung, 0.004, 0.03, 0.02, 1),
                     1, 44100, "");
  expect_same_tables("pulse train, rough",
                     recorded_like(
                         44100, 44100, [](double) { return 150.0; }, 0.02, 0.15, 0.3, 2),
                     1, 44100, "");
  expect_same_tables(
      "pulse train, breathy glide, 48 kHz",
      recorded_like(
          48000, 48000, [](double t) { return 180.0 * std::pow(2.0, t); }, 0.01, 0.08, 0.8, 3),
      1, 48000, "");
  // A quiet, noisy take: many entries near the voicing threshold.
  expect_same_tables("pulse train, quiet and noisy",
                     recorded_like(
                         30000, 44100, [](double) { return 260.0; }, 0.01, 0.1, 3.0, 4, 1500.0),
                     1, 44100, "");
}

// The narrower vector paths (the plain loops are all some processors have), each held to the
// straightforward evaluation too.
TEST_F(AnalysisEquivalence, NarrowerPathsToo) {
  // The cap outlasts the test, so the destructor puts it back however the test is left, the return
  // inside GTEST_SKIP included.
  struct Restore {
    ~Restore() { set_vector_path_cap(VectorPath::k512); }
  } restore;
  const int widest = static_cast<int>(processor_vector_path());
  if (widest == 0) GTEST_SKIP() << "only the plain path here: the other cases ran it";
  // Relies on the enum's values growing with the width, 0 being the plain loops. It starts below
  // the widest, which the other tests use: a widest of 2 runs 1, then 0.
  for (int p = widest - 1; p >= 0; --p) {
    const std::string name = vector_path_name(set_vector_path_cap(static_cast<VectorPath>(p)));
    expect_same_tables("demo sample, " + name + " path", demo_voice(), 1, 44100, "");
    expect_same_tables(
        "pulse train, breathy glide, 48 kHz, " + name + " path",
        recorded_like(
            48000, 48000, [](double t) { return 180.0 * std::pow(2.0, t); }, 0.01, 0.08, 0.8, 3),
        1, 48000, "");
  }
}

// The searches at the sample's ends, with empty, tiny and very long lag ranges.
TEST_F(AnalysisEquivalence, LagSearchOnAwkwardRanges) {
  double w[kWindowSize];
  build_analysis_window(w);
  const std::vector<int16_t> x = recorded_like(
      6000, 44100, [](double) { return 200.0; }, 0.01, 0.1, 0.2, 5);
  const int frames = static_cast<int>(x.size());
  // First and last lag, both included: {40, 30} is empty, {7, 7} a single lag, {-5, 3} starts
  // below zero and the last range lies far beyond the 6000 frames.
  const int ranges[][2] = {{51, 70},   {1, 9},     {-5, 3},   {40, 30},      {7, 7},
                           {566, 800}, {900, 913}, {1, 2500}, {60000, 65536}};
  // From the first frame to the end of the sample (6000) and past it (9000).
  for (int p : {0, 256, 2816, 5632, 6000, 9000}) {
    for (const int* range : ranges) {
      const LagResult got = lag_search(x.data(), frames, 1, p, range[0], range[1], w);
      const reference::LagResult want =
          reference::lag_search(x.data(), frames, 1, p, range[0], range[1], w);
      // Compared exactly, unlike the tables: the searches have to give the very same doubles.
      EXPECT_EQ(got.lag, want.lag) << p << " " << range[0] << ".." << range[1];
      EXPECT_EQ(got.dmin, want.dmin) << p << " " << range[0] << ".." << range[1];
      EXPECT_EQ(got.mean_square, want.mean_square) << p << " " << range[0] << ".." << range[1];
    }
  }
}

// Both kernels of the difference sums (the wide one where the processor has it) give the
// yardstick's values, on ranges that end inside, at and beyond a pass of lanes.
TEST_F(AnalysisEquivalence, LagKernelsAgree) {
  double w[kWindowSize];
  build_analysis_window(w);
  const std::vector<int16_t> x = recorded_like(
      5000, 44100, [](double) { return 330.0; }, 0.01, 0.1, 0.2, 8);
  const int frames = static_cast<int>(x.size());
  const int p = 2048;
  const int reach = lag_buffer_reach(800);
  // Room for the window with reach more entries on both sides.
  std::vector<int32_t> forward(kWindowSize + 2 * static_cast<size_t>(reach));
  std::vector<int32_t> backward(forward.size());
  fill_lag_buffers(forward.data(), backward.data(), x.data(), frames, 1, p, reach);
  // Sized for the widest range below, 1..800, and used again for the narrower ones.
  std::vector<double> sums(static_cast<size_t>(lag_sums_size(1, 800)));
  // 51..58 and 51..66 hold 8 and 16 lags, 51..59 and 51..67 one more each, and 800..800 a single
  // one.
  const int ranges[][2] = {{51, 70}, {51, 58}, {51, 59}, {51, 66}, {51, 67}, {1, 800}, {800, 800}};
  for (const int* range : ranges) {
    const reference::LagResult want =
        reference::lag_search(x.data(), frames, 1, p, range[0], range[1], w);
    for (LagKernel kernel : {LagKernel::kBest, LagKernel::kPortable}) {
      // The kernels take pointers into the buffers: forward at its window's first entry, backward
      // at the last one, with reach entries still behind it.
      const LagResult got =
          lag_search_buffers(forward.data() + reach, backward.data() + reach + kWindowSize - 1,
                             range[0], range[1], w, sums.data(), kernel);
      EXPECT_EQ(got.lag, want.lag) << range[0] << ".." << range[1];
      EXPECT_EQ(got.dmin, want.dmin) << range[0] << ".." << range[1];
      EXPECT_EQ(got.mean_square, want.mean_square) << range[0] << ".." << range[1];
    }
  }
}

// Sums made pass by pass over consecutive ranges, each pass reusing the lags the one before made
// beyond its range (as the first pass's stages do), give every range the yardstick's result.
TEST_F(AnalysisEquivalence, LagSumsReusedAcrossRanges) {
  double w[kWindowSize];
  build_analysis_window(w);
  const std::vector<int16_t> x = recorded_like(
      4000, 44100, [](double) { return 150.0; }, 0.01, 0.1, 0.2, 10);
  const int frames = static_cast<int>(x.size());
  const int reach = lag_buffer_reach(800);
  std::vector<int32_t> forward(kWindowSize + 2 * static_cast<size_t>(reach));
  std::vector<int32_t> backward(forward.size());
  for (int p : {0, 1792, 3840}) {
    fill_lag_buffers(forward.data(), backward.data(), x.data(), frames, 1, p, reach);
    const int32_t* xf = forward.data() + reach;
    const int32_t* xr = backward.data() + reach + kWindowSize - 1;
    for (LagKernel kernel : {LagKernel::kBest, LagKernel::kPortable}) {
      // Fresh for each kernel, so that neither reads the other's sums. The extra kLagLanes entries
      // take what the last pass makes beyond lag 800.
      std::vector<double> sums(800 + kLagLanes);
      const int first = 51;
      // The highest lag whose sum exists; 50 means none yet.
      int made = first - 1;
      int lo = first;
      for (int hi : {52, 70, 71, 100, 141, 200, 230, 282, 400, 565, 800}) {
        // A range that the surplus of earlier passes covers needs no call: if the pass for 53..70
        // reached lag 71, then 71..71 is answered from sums already there.
        if (hi > made) {
          // Goes on right after the last lag made. The first call makes 51 and 52 at index 0, as
          // index i holds lag first + i.
          const int count =
              lag_sums(xf, xr, made + 1, hi - made, w, sums.data() + (made + 1 - first), kernel);
          // The count returned may exceed the one asked for, by less than a full set of lanes.
          // That bound is what keeps the writes inside sums.
          EXPECT_GE(count, hi - made);
          EXPECT_LT(count, hi - made + kLagLanes);
          // Advances by what was made, not to hi, or the surplus would be computed again.
          made += count;
        }
        const LagResult got = lag_result_from_sums(sums.data() + (lo - first), lo, hi);
        const reference::LagResult want = reference::lag_search(x.data(), frames, 1, p, lo, hi, w);
        EXPECT_EQ(got.lag, want.lag) << p << " " << lo << ".." << hi;
        EXPECT_EQ(got.dmin, want.dmin) << p << " " << lo << ".." << hi;
        EXPECT_EQ(got.mean_square, want.mean_square) << p << " " << lo << ".." << hi;
        lo = hi + 1;
      }
    }
  }
}

// Splines solved side by side equal the one-by-one solution bit for bit, for every batch size.
TEST_F(AnalysisEquivalence, BatchedSplinesEqualSingleOnes) {
  constexpr int kN = 300;
  std::vector<double> l(kN);
  std::vector<double> mu(kN);
  // The factors depend on the number of points alone, so one set serves all the splines.
  spline_factors(kN, l.data(), mu.data());
  std::vector<std::vector<double>> ys(kSplineBatch, std::vector<double>(kN));
  Noise noise{9u};
  for (auto& y : ys) {
    for (double& v : y) v = 30000.0 * next_noise(&noise);
  }
  std::vector<double> work(3 * static_cast<size_t>(kN) * kSplineBatch);
  std::vector<double> single_work(4 * kN);
  for (int count = 1; count <= kSplineBatch; ++count) {
    // Filled anew with -1.0 for each count, so a coefficient the batch leaves unwritten does not
    // pass on a value from the previous round.
    std::vector<std::vector<double>> coefficients(3 * count, std::vector<double>(kN, -1.0));
    const double* y[kSplineBatch];
    double* b[kSplineBatch];
    double* c[kSplineBatch];
    double* d[kSplineBatch];
    for (int h = 0; h < count; ++h) {
      // Spline h owns rows 3h to 3h + 2: spline 2 writes its b, c and d to rows 6, 7 and 8.
      y[h] = ys[static_cast<size_t>(h)].data();
      b[h] = coefficients[static_cast<size_t>(3 * h)].data();
      c[h] = coefficients[static_cast<size_t>(3 * h + 1)].data();
      d[h] = coefficients[static_cast<size_t>(3 * h + 2)].data();
    }
    natural_spline_batch(y, count, kN, l.data(), mu.data(), b, c, d, work.data());
    for (int h = 0; h < count; ++h) {
      std::vector<double> b1(kN, -1.0);
      std::vector<double> c1(kN, -1.0);
      std::vector<double> d1(kN, -1.0);
      natural_spline(y[h], kN, b1.data(), c1.data(), d1.data(), single_work.data());
      // b and d belong to the 299 pieces between the 300 points, so their last entry is not
      // compared; c has a value at each point and is compared in full below.
      for (int i = 0; i + 1 < kN; ++i) {
        ASSERT_EQ(b[h][i], b1[static_cast<size_t>(i)]) << count << " " << h << " " << i;
        ASSERT_EQ(d[h][i], d1[static_cast<size_t>(i)]) << count << " " << h << " " << i;
      }
      for (int i = 0; i < kN; ++i) {
        ASSERT_EQ(c[h][i], c1[static_cast<size_t>(i)]) << count << " " << h << " " << i;
      }
    }
  }
}

// Refinement of arbitrary tables: flat scores (silence), periods at the edges of the span, the
// 55 Hz threshold and entries far from the signal's pitch, whose climbs run far from the middle.
TEST_F(AnalysisEquivalence, RefinementOfArbitraryTables) {
  const std::vector<int16_t> x = recorded_like(
      8000, 44100, [](double) { return 210.0; }, 0.01, 0.1, 0.2, 6);
  const int frames = static_cast<int>(x.size());
  const int n = frames / kHop;
  // At 44,100 Hz a period is about 802 frames for 55 Hz and 0.04 of a frame for 1e6 Hz; 420 and
  // 630 are multiples of the voice's 210 Hz, and 0.0 is an unvoiced entry.
  const double choices[] = {0.0,   55.0,  55.5,  60.0,  105.0, 150.0,  200.0, 209.0,
                            210.0, 212.5, 420.0, 630.0, 900.0, 3000.0, 1e6};
  std::vector<double> got(static_cast<size_t>(n) + 1);
  for (size_t k = 0; k < got.size(); ++k) got[k] = choices[k % (sizeof choices / sizeof *choices)];
  // Copied before the first call, because refinement overwrites its table.
  std::vector<double> want = got;
  refine_pitch(got.data(), n, x.data(), frames, 1, 44100);
  reference::refine_pitch(want.data(), n, x.data(), frames, 1, 44100);
  // Up to and including n: the table has n + 1 entries.
  for (int k = 0; k <= n; ++k) EXPECT_EQ(got[static_cast<size_t>(k)], want[static_cast<size_t>(k)]);

  const std::vector<int16_t> silence(3000, 0);
  std::vector<double> flat(12, 220.0);
  std::vector<double> flat_want = flat;
  refine_pitch(flat.data(), 11, silence.data(), 3000, 1, 44100);
  reference::refine_pitch(flat_want.data(), 11, silence.data(), 3000, 1, 44100);
  EXPECT_EQ(flat, flat_want);
}

// Channel 0 fetched across both ends of the sample and wholly outside it, mono and stereo.
TEST_F(AnalysisEquivalence, FetchAcrossTheEnds) {
  // The same 1400 values serve as 1400 mono frames or 700 stereo ones.
  std::vector<int16_t> x(2 * 700);
  Noise noise{11u};
  for (int16_t& v : x) v = to_sample(30000.0 * next_noise(&noise));
  // For stereo, 699 is the last frame and 700 the first beyond it. From -900, 2048 frames run
  // across both ends; from -3000 they stop short of frame 0.
  const int64_t starts[] = {-3000, -900, -1, 0, 5, 300, 690, 699, 700, 5000};
  for (int channels : {1, 2}) {
    const int frames = static_cast<int>(x.size()) / channels;
    for (int64_t start : starts) {
      for (int count : {0, 1, 7, 512, 2048}) {
        // One entry more than is fetched, preset to -1.0: a write past count would show in the
        // comparison, and with a count of 0 that entry is all there is.
        std::vector<double> got(static_cast<size_t>(count) + 1, -1.0);
        std::vector<double> want(got.size(), -1.0);
        fetch_channel0(got.data(), x.data(), frames, channels, start, count);
        reference::fetch_channel0(want.data(), x.data(), frames, channels, start, count);
        EXPECT_EQ(got, want) << channels << " " << start << " " << count;
      }
    }
  }
}

}  // namespace
}  // namespace calvor
