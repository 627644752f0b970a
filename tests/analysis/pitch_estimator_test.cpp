/*
 * Feeds generated 16-bit voices of known pitch to estimate_pitch and compares the resulting table
 * of frequencies and amplitudes with the contour that made them. The cases go from silence and
 * inputs below one hop, through table size and accuracy at several rates, to the outlier flag,
 * interleaved stereo and the printed progress. The last case calls correct_pitch directly, with a
 * window that build_analysis_window has filled first. Pitch errors are measured in cents, so a
 * tolerance means the same at low and high pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using Contour = std::function<double(double)>;

// Signed distance, 1200 to the octave: 300 against 150 gives 1200, 150 against 300 gives -1200. An
// entry of 0 gives minus infinity, so an unvoiced result fails the EXPECT_NEAR checks below.
double cents(double f, double truth) { return 1200.0 * std::log2(f / truth); }

// Empty, but GoogleTest wants one fixture class per suite name, so a plain TEST has to use another
// name, as EstimatePitchProgress does.
class EstimatePitch : public ::testing::Test {
 protected:
};

TEST_F(EstimatePitch, DigitalSilenceFailsAndLeavesTheTable) {
  const std::vector<int16_t> x(5000, 0);
  FrequencyTable table;
  // A marker entry: a failed call that cleared or refilled the table would show in the size check.
  table.freq = {1.0};
  EXPECT_FALSE(estimate_pitch(x.data(), 5000, 1, 44100, false, &table));
  EXPECT_EQ(table.freq.size(), 1u);
  EXPECT_FALSE(estimate_pitch(nullptr, 0, 1, 44100, false, &table));
}

TEST_F(EstimatePitch, SampleShorterThanOneHopGivesTwoEqualEntries) {
  // 255 samples hold no whole hop, yet the table still gets entry 0 and the copy that closes it.
  const std::vector<int16_t> x =
      calvor::testing::synth_voice(255, 44100, [](double) { return 800.0; });
  FrequencyTable table;
  ASSERT_TRUE(estimate_pitch(x.data(), 255, 1, 44100, false, &table));
  ASSERT_EQ(table.freq.size(), 2u);
  ASSERT_EQ(table.amp.size(), 2u);
  EXPECT_NEAR(cents(table.freq[0], 800.0), 0.0, 5.0);
  EXPECT_EQ(table.freq[1], table.freq[0]);
  EXPECT_GT(table.amp[0], 0.0);
  EXPECT_EQ(table.amp[1], table.amp[0]);
  EXPECT_GT(table.freq_avg, 0.0);
}

TEST_F(EstimatePitch, TableHasOneEntryPerHopAndACopyOfTheLast) {
  // 1000 frames hold three whole hops, so entries 0 to 3 are measured and entry 4 repeats entry 3
  // exactly.
  const std::vector<int16_t> x =
      calvor::testing::synth_voice(1000, 44100, [](double) { return 300.0; });
  FrequencyTable table;
  ASSERT_TRUE(estimate_pitch(x.data(), 1000, 1, 44100, false, &table));
  ASSERT_EQ(table.freq.size(), 5u);
  ASSERT_EQ(table.amp.size(), 5u);
  EXPECT_EQ(table.freq[4], table.freq[3]);
  EXPECT_EQ(table.amp[4], table.amp[3]);
}

// Synthetic voices with a known contour: every entry whose window and search reach lie inside
// the voiced part comes out within a few cents of the contour at the window's centre.
TEST_F(EstimatePitch, FollowsKnownContoursAtSeveralRates) {
  struct Case {
    const char* name;
    double rate;
    double seconds;
    Contour f0;
    double silent_lead;  // seconds of digital silence before the voice
    double tolerance;    // cents
  };
  const double pi = 3.14159265358979;
  // The vibratos swing half a semitone, 50 cents, each way, and the glides cover an octave in 0.8
  // s. Their pitch moves within a single window, so they get 3 or 4 cents where steady tones get
  // 1.
  const Case cases[] = {
      {"steady 44.1k", 44100, 0.4, [](double) { return 150.0; }, 0.0, 1.0},
      {"steady high 44.1k", 44100, 0.3, [](double) { return 523.25; }, 0.0, 1.0},
      {"vibrato 44.1k", 44100, 0.5,
       [pi](double t) { return 220.0 * std::pow(2.0, 0.5 / 12.0 * std::sin(2 * pi * 5.5 * t)); },
       0.0, 3.0},
      {"octave glide 44.1k", 44100, 0.8, [](double t) { return 110.0 * std::pow(2.0, t / 0.8); },
       0.0, 4.0},
      {"after silence 44.1k", 44100, 0.5, [](double) { return 170.0; }, 0.2, 1.0},
      {"vibrato 48k", 48000, 0.5,
       [pi](double t) { return 180.0 * std::pow(2.0, 0.5 / 12.0 * std::sin(2 * pi * 5.0 * t)); },
       0.0, 3.0},
      {"octave glide 22.05k", 22050, 0.8, [](double t) { return 300.0 * std::pow(2.0, -t / 0.8); },
       0.0, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int frames = static_cast<int>(c.rate * c.seconds);
    const int lead = static_cast<int>(c.rate * c.silent_lead);
    std::vector<int16_t> x = calvor::testing::synth_voice(frames, c.rate, c.f0);
    // Zeroing keeps the remaining voice at its old position, so c.f0 still takes time counted from
    // frame 0.
    for (int i = 0; i < lead; ++i) x[static_cast<size_t>(i)] = 0;

    FrequencyTable table;
    ASSERT_TRUE(estimate_pitch(x.data(), frames, 1, static_cast<uint32_t>(c.rate), false, &table));
    const int n = frames / kHop;
    // Must stop the test on a mismatch, because the loop below indexes the table up to n.
    ASSERT_EQ(table.freq.size(), static_cast<size_t>(n) + 2);
    int checked = 0;
    for (int k = 0; k <= n; ++k) {
      // The window of entry k is the 512 samples from first to last inclusive; for k = 0 that is
      // -128 to 383, so it begins before the sample does.
      const int first = kHop * k - 128;
      const int last = kHop * k + 383;
      if (last < lead) {
        EXPECT_EQ(table.freq[static_cast<size_t>(k)], 0.0) << k;  // silence stays unvoiced
      }
      // Leave room for the comparison reach of the longest period on both sides.
      if (first < lead + 1000 || last + 1000 > frames) continue;
      // The centre matters on a glide: at 44100 Hz, 256 samples to either side the octave glide is
      // already about 8.7 cents away, past its tolerance of 4.
      const double truth = c.f0((kHop * k + 128) / c.rate);
      EXPECT_NEAR(cents(table.freq[static_cast<size_t>(k)], truth), 0.0, c.tolerance) << k;
      ++checked;
    }
    // Keeps a case from passing because the skip above left nothing to compare.
    EXPECT_GT(checked, n / 3);
    EXPECT_GT(table.freq_avg, 0.0);
  }
}

// A short stretch an octave above the rest of the voice: a correction pass takes it for an
// octave error and moves it down to the average's octave; flag I keeps it.
TEST_F(EstimatePitch, FlagIKeepsEntriesFarFromTheAverage) {
  const double rate = 44100;
  const auto f0 = [](double t) { return t > 0.5 && t < 0.62 ? 300.0 : 150.0; };
  const int frames = static_cast<int>(rate * 0.75);
  const std::vector<int16_t> x = calvor::testing::synth_voice(frames, rate, f0);
  FrequencyTable plain;
  FrequencyTable kept;
  ASSERT_TRUE(estimate_pitch(x.data(), frames, 1, 44100, false, &plain));
  ASSERT_TRUE(estimate_pitch(x.data(), frames, 1, 44100, true, &kept));
  // The average must not depend on the flag; only the entries corrected against it may differ.
  EXPECT_EQ(plain.freq_avg, kept.freq_avg);
  int inside = 0;
  for (int k = 0; k < frames / kHop; ++k) {
    const double first = (kHop * k - 128) / rate;
    const double last = (kHop * k + 383) / rate;
    // The 10 ms margins keep these windows clear of both jumps in f0. Entries near a jump fall in
    // neither branch and are not compared.
    if (first > 0.51 && last < 0.61) {
      EXPECT_NEAR(cents(kept.freq[static_cast<size_t>(k)], 300.0), 0.0, 1.0) << k;
      EXPECT_NEAR(cents(plain.freq[static_cast<size_t>(k)], 150.0), 0.0, 1.0) << k;
      ++inside;
    } else if (last < 0.49 && first > 0.03) {
      // Ahead of the high stretch there is nothing to correct, so the flag must change no bit of
      // the value.
      EXPECT_EQ(kept.freq[static_cast<size_t>(k)], plain.freq[static_cast<size_t>(k)]) << k;
    }
  }
  EXPECT_GT(inside, 10);
}

TEST_F(EstimatePitch, StereoIsAnalysedOnChannelZero) {
  const std::vector<int16_t> mono =
      calvor::testing::synth_voice(3000, 44100, [](double) { return 250.0; });
  std::vector<int16_t> stereo(6000);
  for (size_t i = 0; i < 3000; ++i) {
    stereo[2 * i] = mono[i];
    // Channel 1 gets a repeatable jagged signal (0, 7919, 15838, 3757, ...) that stays within
    // int16_t, so any leak of it into the analysis would break the exact comparisons below.
    stereo[2 * i + 1] = static_cast<int16_t>((i * 7919) % 20000);
  }
  FrequencyTable a;
  FrequencyTable b;
  ASSERT_TRUE(estimate_pitch(mono.data(), 3000, 1, 44100, false, &a));
  // The length is passed in frames, so it stays 3000 although the buffer holds 6000 values.
  ASSERT_TRUE(estimate_pitch(stereo.data(), 3000, 2, 44100, false, &b));
  EXPECT_EQ(a.freq, b.freq);
  EXPECT_EQ(a.amp, b.amp);
  EXPECT_EQ(a.freq_avg, b.freq_avg);
}

TEST(EstimatePitchProgress, PrintsFirstPassAverageAndRefinementLines) {
  // 441 Hz at 44100 Hz is a period of exactly 100 samples, which lets the expected text below
  // spell out 441.00.
  const std::vector<int16_t> x =
      calvor::testing::synth_voice(600, 44100, [](double) { return 441.0; });
  FrequencyTable table;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(estimate_pitch(x.data(), 600, 1, 44100, false, &table, stdout_reporter()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // n = 2: three first-pass lines, the average, three refinement lines.
  EXPECT_EQ(out.rfind("(1)0/2 ", 0), 0u) << out;
  EXPECT_NE(out.find("(1)1/2 441.00Hz    \r"), std::string::npos) << out;
  char avg[64];
  std::snprintf(avg, sizeof avg, "avg=%lf                 \n", table.freq_avg);
  const size_t at = out.find(avg);
  ASSERT_NE(at, std::string::npos) << out;
  // A missing line makes find return npos, the largest size_t, so this fails then too.
  EXPECT_LT(out.find("(1)2/2 "), at);
  EXPECT_GT(out.find("(3)0\t"), at);
  // The last line is the refinement of entry 2.
  const size_t line = out.rfind('\r', out.size() - 2) + 1;
  char last[96];
  std::snprintf(last, sizeof last, "\ttone=%0.3lfHz          \r", table.freq[2]);
  // The output itself ends in '\r', so the search for the start of its last line begins at size -
  // 2 and stops at the '\r' before.
  EXPECT_EQ(out.compare(line, 5, "(3)2\t"), 0) << out;
  EXPECT_EQ(out.substr(out.size() - std::strlen(last)), last) << out;
}

// Correction passes over absurd tables must stay defined and bounded.
TEST_F(EstimatePitch, CorrectionsStaySaneForAbsurdFrequencies) {
  const std::vector<int16_t> x =
      calvor::testing::synth_voice(3000, 44100, [](double) { return 200.0; });
  std::vector<double> w(kWindowSize);
  build_analysis_window(w.data());
  // Dividing the rate by 1e-300 gives a period near 4.4e304 samples, far beyond any integer type,
  // while 1e300 gives one near zero.
  double freq[6] = {0.0, 1e-300, 0.0, 1e300, 4e9, 0.0};
  correct_pitch(freq, 5, 1e-300, false, x.data(), 3000, 1, 44100, w.data());
  // Works on whatever the first call left in freq, now with the largest uint32_t as the rate.
  correct_pitch(freq, 5, 1e300, false, x.data(), 3000, 1, 4294967295u, w.data());
  for (double f : freq) EXPECT_FALSE(std::isnan(f));
}

}  // namespace
}  // namespace calvor
