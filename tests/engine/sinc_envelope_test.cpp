#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/engine.h"

namespace calvor {
namespace {

constexpr double kShortPi = 3.14159265358979;

// Kernel weight of a reader with `lobes` lobes at offset t - pos, width f.
double kernel(double offset, double f, int lobes) {
  const double x = offset * (kShortPi / f);
  return x == 0.0 ? 1.0 : std::cos(x / (2.0 * lobes)) * std::sin(x) / x;
}

std::vector<int16_t> ramp_samples(int n) {
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>(1000 * std::sin(0.7 * i) + 37 * i);
  return s;
}

TEST(SincRead, IntegerPositionReturnsTheSample) {
  const std::vector<int16_t> s = ramp_samples(64);
  for (int pos : {3, 10, 40}) {
    EXPECT_NEAR(sinc_read2(pos, s.data(), 64, 1.0, 1), s[pos], 1e-9 * 4096) << pos;
    EXPECT_NEAR(sinc_read3(pos, s.data(), 64, 1.0, 1), s[pos], 1e-9 * 4096) << pos;
  }
}

TEST(SincRead, HalfPositionNearTheStartCountsTheWeightBeforeFrameZero) {
  const std::vector<int16_t> s = {1000, -2000, 3000, 500, 0, 0, 0, 0};
  // Position 0.5, width 1: frames -1 .. 2; frame -1 adds its weight but no value.
  double weights = 0.0, values = 0.0;
  for (int t = -1; t <= 2; ++t) {
    const double g = kernel(t - 0.5, 1.0, 2);
    weights += g;
    if (t >= 0) values += g * s[t];
  }
  EXPECT_NEAR(sinc_read2(0.5, s.data(), 8, 1.0, 1), values / weights, 1e-12);
  // A constant source thus reads off its value at the very start (the missing frame -1 has a
  // negative weight here), and at its value further in.
  const std::vector<int16_t> flat(32, 1000);
  EXPECT_GT(sinc_read2(0.5, flat.data(), 32, 1.0, 1), 1010.0);
  EXPECT_NEAR(sinc_read3(10.5, flat.data(), 32, 1.0, 1), 1000.0, 1e-9);
}

TEST(SincRead, WidenedKernelSpansItsSupportExactly) {
  // Width 2 at position 100: frames 94 .. 106 take part, 93 and 107 do not.
  for (int t : {93, 94, 106, 107}) {
    std::vector<int16_t> s(200, 0);
    s[t] = 30000;
    const double v = sinc_read3(100.0, s.data(), 200, 2.0, 1);
    if (t == 93 || t == 107) {
      EXPECT_EQ(v, 0.0) << t;
    } else {
      EXPECT_NE(v, 0.0) << t;
    }
  }
}

TEST(SincRead, ReadsOnlyChannelZeroAndOnlyReadableFrames) {
  // Stereo: channel 1 holds a value that must never show.
  std::vector<int16_t> st(2 * 40, 0);
  for (int f = 0; f < 40; ++f) {
    st[2 * f] = 500;
    st[2 * f + 1] = -30000;
  }
  EXPECT_NEAR(sinc_read3(20.25, st.data(), 40, 1.0, 2), 500.0, 1e-9);
  // Frames at or beyond the bound read as 0 even when the array holds more.
  std::vector<int16_t> s(40, 700);
  EXPECT_EQ(sinc_read3(37.0, s.data(), 30, 1.0, 1), 0.0);
  std::vector<int16_t> cut(40, 700);
  for (int i = 30; i < 40; ++i) cut[i] = 0;
  EXPECT_EQ(sinc_read3(29.0, s.data(), 30, 1.0, 1), sinc_read3(29.0, cut.data(), 40, 1.0, 1));
}

TEST(SincRead, UnreadablePositionsAndWidthsGiveSilence) {
  const std::vector<int16_t> s(16, 1000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double pos : {nan, inf, -inf, 1e300, -1e300, 3e9, -3e9}) {
    EXPECT_EQ(sinc_read2(pos, s.data(), 16, 1.0, 1), 0.0) << pos;
    EXPECT_EQ(sinc_read3(pos, s.data(), 16, 1.0, 1), 0.0) << pos;
  }
  for (double f : {0.0, -1.0, nan, inf, 1e12}) {
    EXPECT_EQ(sinc_read3(8.0, s.data(), 16, f, 1), 0.0) << f;
  }
}

TEST(SmoothEnvelope, ZeroFundamentalCopies) {
  const int n = 64;
  std::vector<double> src(n / 2 + 1), dst(n / 2 + 1), scratch(smooth_envelope_scratch_size(n));
  for (int k = 0; k <= n / 2; ++k) src[k] = 3.0 + std::sin(0.9 * k) * 2.0;
  smooth_envelope(src.data(), dst.data(), 0.0, n, 0, 44100.0, scratch.data());
  for (int k = 0; k <= n / 2; ++k) EXPECT_EQ(dst[k], src[k]) << k;
  smooth_envelope(src.data(), dst.data(), 0.0, n, 1, 44100.0, scratch.data());
  for (int k = 0; k <= n / 2; ++k) EXPECT_NEAR(dst[k], src[k], 1e-12) << k;
}

TEST(SmoothEnvelope, MirrorsAtTheLowEnd) {
  // n 1024 at 44100 Hz and f0 441 Hz: harmonic spacing 10.24 bins, half-width K = 40.
  const int n = 1024;
  const double d = n * 441.0 / 44100.0;
  std::vector<double> src(n / 2 + 1, 0.0), dst(n / 2 + 1);
  std::vector<double> scratch(smooth_envelope_scratch_size(n));
  src[5] = 1.0;
  smooth_envelope(src.data(), dst.data(), 441.0, n, 0, 44100.0, scratch.data());
  auto g = [&](int i) {
    const double x = i * (kShortPi / d);
    return i == 0 ? 1.0 : std::cos(x * 0.125) * std::sin(x) / x;
  };
  double total = 0.0;
  for (int i = -40; i <= 40; ++i) total += g(i);
  // Bin 3 sees bin 5 directly (i = 2) and through the mirror at 0 (i = -8).
  EXPECT_NEAR(dst[3], (g(2) + g(-8)) / total, 1e-15);
  // Bin 45 reaches bin 5 only at i = -40, the kernel's edge; bin 46 not at all.
  EXPECT_NEAR(dst[45], g(-40) / total, 1e-15);
  EXPECT_EQ(dst[46], 0.0);
}

TEST(SmoothEnvelope, KernelsWiderThanTheSpectrumFoldBackIntoIt) {
  // n 16 with f0 10 kHz gives K = 14 > n/2; a constant spectrum must stay constant.
  const int n = 16;
  std::vector<double> src(n / 2 + 1, 2.5), dst(n / 2 + 1);
  std::vector<double> scratch(smooth_envelope_scratch_size(n));
  for (double f0 : {10000.0, 44100.0, 1e9, 1e300}) {
    for (int mode : {0, 1}) {
      smooth_envelope(src.data(), dst.data(), f0, n, mode, 44100.0, scratch.data());
      for (int k = 0; k <= n / 2; ++k) {
        ASSERT_TRUE(std::isfinite(dst[k])) << f0;
        EXPECT_NEAR(dst[k], 2.5, 1e-9) << f0 << " bin " << k;
      }
    }
  }
}

TEST(VoicedFreq, FloorAt55Hz) {
  EXPECT_EQ(voiced_freq(55.0, 123.0), 123.0);
  EXPECT_EQ(voiced_freq(std::nextafter(55.0, 100.0), 123.0), std::nextafter(55.0, 100.0));
  EXPECT_EQ(voiced_freq(0.0, 123.0), 123.0);
  EXPECT_EQ(voiced_freq(std::numeric_limits<double>::quiet_NaN(), 123.0), 123.0);
  EXPECT_EQ(voiced_freq(220.0, 123.0), 220.0);
}

}  // namespace
}  // namespace calvor
