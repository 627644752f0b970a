/*
 * Refines coarse pitch entries in place and checks where they land. The tests synthesise a voice,
 * start from entries that are off by a known amount and call refine_pitch, whose count is the
 * index of the last entry, so each array holds one more. An entry comes out sharpened, set to 0
 * when the search finds no peak inside its range, or unchanged when its pitch is too low or its
 * period too long.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

double cents(double f, double truth) { return 1200.0 * std::log2(f / truth); }

std::vector<int16_t> steady_voice(int frames, double rate, double f0) {
  return calvor::testing::synth_voice(frames, rate, [f0](double) { return f0; });
}

class RefinePitch : public ::testing::Test {
 protected:
};

TEST_F(RefinePitch, SharpensACoarsePeriodToTheTruePitch) {
  struct Case {
    double rate;
    double truth;
    int lag;  // the whole-frame period the first pass would find
  };
  // Each lag is the true period rounded to a whole frame: 44100 / 441.7 is 99.84, hence 100. The
  // starting pitches are then 2 to 6 cents off, so entries left as they were would fail the 1 cent
  // tolerance.
  const Case cases[] = {
      {44100, 441.7, 100}, {44100, 151.3, 291}, {48000, 233.3, 206}, {22050, 187.9, 117}};
  for (const Case& c : cases) {
    const std::vector<int16_t> x = steady_voice(4096, c.rate, c.truth);
    std::vector<double> freq(13, c.rate / c.lag);
    refine_pitch(freq.data(), 12, x.data(), 4096, 1, static_cast<uint32_t>(c.rate));
    // Hops whose compared segments lie inside the sample.
    for (int k = 3; k <= 12; ++k) {
      EXPECT_NEAR(cents(freq[static_cast<size_t>(k)], c.truth), 0.0, 1.0) << c.truth << " " << k;
    }
  }
}

TEST_F(RefinePitch, StaysWithinFiftyCentsOfTheCoarsePitch) {
  // Truth 30 cents above the coarse value, and 40 cents below it.
  for (double shift : {30.0, -40.0}) {
    const double coarse = 200.0;
    const double truth = coarse * std::pow(2.0, shift / 1200.0);
    const std::vector<int16_t> x = steady_voice(4096, 44100, truth);
    double freq[3] = {coarse, coarse, coarse};
    refine_pitch(freq, 2, x.data(), 4096, 1, 44100);
    // The factors are 50 cents up and down, applied to the period of 220.5 frames. The result must
    // therefore lie between 194.3 and 205.9 Hz; the longer period gives the lower bound.
    const double t = 44100.0 / coarse;
    EXPECT_GT(freq[1], 44100.0 / (1.02930223664349 * t));
    EXPECT_LT(freq[1], 44100.0 / (0.97153194115361 * t));
    EXPECT_NEAR(cents(freq[1], truth), 0.0, 1.0) << shift;
  }
}

TEST_F(RefinePitch, PeriodBeyondTheLongestCandidateBecomesUnvoiced) {
  // The true period is a semitone longer than the coarse one: the score rises to the end.
  const std::vector<int16_t> x = steady_voice(4096, 44100, 200.0);
  // The coarse pitch is 211.9 Hz, a period of 208.1 frames. Fifty cents more reach only 214.2,
  // short of the true 220.5, so no candidate has a lower score on both sides.
  double freq[3] = {200.0 * std::pow(2.0, 100.0 / 1200.0), 0.0, 0.0};
  freq[1] = freq[0];
  freq[2] = freq[0];
  refine_pitch(freq, 2, x.data(), 4096, 1, 44100);
  EXPECT_EQ(freq[1], 0.0);
}

TEST_F(RefinePitch, EntriesAtOrBelow55HzAreUntouched) {
  // 54 Hz is 32 cents below 55, within reach of the search, so refining an entry of 55.0 would
  // visibly move it. That pins the limit itself as excluded.
  const std::vector<int16_t> x = steady_voice(4096, 44100, 54.0);
  double freq[5] = {0.0, 55.0, 40.0, 54.999, 55.0};
  const double before[5] = {0.0, 55.0, 40.0, 54.999, 55.0};
  refine_pitch(freq, 4, x.data(), 4096, 1, 44100);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(freq[k], before[k]) << k;
}

TEST_F(RefinePitch, PeriodsTooLongForTheSpanAreUntouched) {
  // At 96 kHz a 60 Hz entry (period 1600 frames) reaches past the interpolated span.
  const std::vector<int16_t> x = steady_voice(8192, 96000, 60.0);
  double freq[3] = {60.0, 60.0, 70.0};
  refine_pitch(freq, 2, x.data(), 8192, 1, 96000);
  EXPECT_EQ(freq[0], 60.0);
  EXPECT_EQ(freq[1], 60.0);
  // Any change counts, the unvoiced 0 included, because the voice lies some 267 cents below this
  // entry.
  EXPECT_NE(freq[2], 70.0);  // period 1371 frames still fits
}

TEST_F(RefinePitch, ReadsChannelZeroOnlyAndZerosAroundTheSample) {
  const std::vector<int16_t> mono = steady_voice(600, 44100, 300.0);
  std::vector<int16_t> tri(1800);
  for (size_t i = 0; i < 600; ++i) {
    tri[3 * i] = mono[i];
    tri[3 * i + 1] = static_cast<int16_t>(1000 - i);
    tri[3 * i + 2] = static_cast<int16_t>(i * 50);
  }
  // Hop 0 reads 896 frames before the sample, hop 2 far past its end.
  double a[3] = {44100.0 / 147, 44100.0 / 147, 44100.0 / 147};
  double b[3] = {44100.0 / 147, 44100.0 / 147, 44100.0 / 147};
  // The two buffers differ in length and content, so equal results also depend on frames outside
  // the 600 counting as zero rather than being fetched from memory.
  refine_pitch(a, 2, mono.data(), 600, 1, 44100);
  refine_pitch(b, 2, tri.data(), 600, 3, 44100);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a[k], b[k]) << k;
}

TEST(RefinePitchProgress, OneLinePerEntryRepeatingTheLastPeak) {
  const std::vector<int16_t> x = steady_voice(4096, 44100, 300.0);
  double freq[5] = {0.0, 300.0, 50.0, 300.0, 0.0};
  ::testing::internal::CaptureStdout();
  refine_pitch(freq, 4, x.data(), 4096, 1, 44100, stdout_reporter());
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Split into lines at the carriage returns.
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', from)) {
    lines.push_back(out.substr(from, at - from));
    from = at + 1;
  }
  // Nothing may follow the last carriage return, or the split would have dropped it unnoticed.
  ASSERT_EQ(from, out.size());
  ASSERT_EQ(lines.size(), 5u);
  // No peak has been found yet, so the index is -1. Later skipped entries, 50 Hz and 0, repeat the
  // index of the entry before them.
  EXPECT_EQ(lines[0], "(3)0\t-1\ttone=0.000Hz          ");
  int peak1 = 0;
  int peak3 = 0;
  char tone[64];
  ASSERT_EQ(std::sscanf(lines[1].c_str(), "(3)1\t%d\ttone=%63s", &peak1, tone), 2);
  EXPECT_GE(peak1, 1);
  EXPECT_LE(peak1, 255);
  char expected[96];
  std::snprintf(expected, sizeof expected, "(3)1\t%d\ttone=%0.3lfHz          ", peak1, freq[1]);
  EXPECT_EQ(lines[1], expected);
  std::snprintf(expected, sizeof expected, "(3)2\t%d\ttone=50.000Hz          ", peak1);
  EXPECT_EQ(lines[2], expected);
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "(3)3\t%d\t", &peak3), 1);
  std::snprintf(expected, sizeof expected, "(3)4\t%d\ttone=0.000Hz          ", peak3);
  EXPECT_EQ(lines[4], expected);
}

}  // namespace
}  // namespace calvor
