/*
 * Checks how a note's timing request becomes sample counts in a NoteTiming plan, and which
 * requests are turned down. A table of cases feeds one parameterised test: the flag text goes
 * through read_flag_settings for its stretch limit, plan_timing fills the plan, and the outcome
 * code decides whether the counts are compared. Separate tests then look at the stretch ratio
 * itself, which the table does not carry. The expected counts follow from 44100 samples a second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/flag_settings.h"
#include "core/core.h"

namespace calvor {
namespace {

// Positions are given in samples but lengths in milliseconds, so 120 ms of fixed part is 120 *
// 44.1 = 5292 samples.
struct TimingCase {
  const char* name;
  int frames;
  double offset_samples;
  // A positive endblank is cut from the sample's end: 66150 - 44 * 44.1 leaves 64209. A negative
  // one gives the usable length from the offset instead: -3 gives 132 samples, while -2.9 gives
  // 127, which is too few, and the whole rest is used.
  double length_req, fixed_length, endblank;
  // Divides the fixed part's length in the output. In short_request_fast_velocity 5292 source
  // samples take 5292 / sqrt(2) = 3742 output samples; the 667 still wanted are added to both
  // sides, giving 5959 and 4409.
  double velocity_factor;
  const char* flags;
  Outcome code;  // expected return
  // Expected plan when code is kOk (-1 = not checked).
  int fixed_samples, source_length, output_length;
};

const double kSqrt2 = std::sqrt(2.0);
constexpr Outcome kPlanned = Outcome::kOk;
constexpr Outcome kRefused = Outcome::kInvalidParameter;
constexpr Outcome kTooShort = Outcome::kNotEnoughSamples;

// 66150 frames is the 1.5 s sample of the worked example.
const TimingCase kCases[] = {
    // Worked example: the limit 1.0 shortens the source to the request...
    {"worked_example", 66150, 0, 1000, 120, 44, 1.0, "", kPlanned, 5292, 44100, 44100},
    // ...while m2 and m0 keep all of it and compress the stretched part.
    {"worked_example_m2", 66150, 0, 1000, 120, 44, 1.0, "m2", kPlanned, 5292, 64209, 44100},
    {"worked_example_m0", 66150, 0, 1000, 120, 44, 1.0, "m0", kPlanned, 5292, 64209, 44100},
    {"m_half_forces_stretch", 66150, 0, 500, 120, 44, 1.0, "m0.5", kPlanned, 5292, 13671, 22050},
    {"endblank_zero_uses_rest", 10000, 0, 1000, 120, 0, 1.0, "m0", kPlanned, 5292, 10000, -1},
    {"endblank_too_large_uses_rest", 10000, 0, 1000, 120, 230, 1.0, "", kPlanned, 5292, 10000, -1},
    {"endblank_leaves_less_than_fixed", 10000, 0, 1000, 120, 200, 1.0, "", kTooShort, 0, 0, 0},
    {"negative_endblank_127_falls_back", 10000, 0, 2000, 0, -2.9, 1.0, "", kPlanned, 0, 10000, -1},
    {"negative_endblank_132", 10000, 0, 2000, 0, -3, 1.0, "", kPlanned, 0, 132, -1},
    {"tiny_sample", 100, 0, 1000, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"offset_at_end", 10000, 10000, 1000, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"short_request_all_fixed", 66150, 0, 100, 120, 44, 1.0, "", kPlanned, 4410, 4410, 4410},
    {"short_request_fast_velocity", 66150, 0, 100, 120, 44, kSqrt2, "", kPlanned, 5292, 5959, 4409},
    {"usable_source_below_fixed", 66150, 0, 50, 120, -70, 1.0, "", kPlanned, 2205, 2205, 2205},
    {"usable_source_below_fixed_slow", 66150, 0, 50, 120, -70, 0.5, "", kPlanned, 1102, 1102, 2204},
    {"request_zero", 66150, 0, 0, 120, 44, 1.0, "", kPlanned, 0, 0, 0},
    {"negative_offset_widens_source", 10000, -441, 1000, 120, 44, 1.0, "m0", kPlanned, 5292, 8500,
     -1},
    // Sample counts that a 32-bit integer cannot hold, and lengths that cannot be written.
    {"offset_out_of_range", 66150, 4.41e10, 1000, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"length_out_of_range", 66150, 0, 1e8, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"fixed_out_of_range", 66150, 0, 1000, -1e8, 44, 1.0, "", kRefused, 0, 0, 0},
    {"endblank_out_of_range", 66150, 0, 1000, 120, 1e12, 1.0, "", kRefused, 0, 0, 0},
    {"negative_endblank_out_of_range", 66150, 0, 1000, 120, -1e12, 1.0, "", kRefused, 0, 0, 0},
    {"available_out_of_range", 1000000, -2147483000.0, 1000, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"negative_output_length", 66150, 0, -100, 120, 44, 1.0, "", kRefused, 0, 0, 0},
    {"output_beyond_riff_limit", 66150, 0, 48695774, 0, 44, 1.0, "", kRefused, 0, 0, 0},
};

class TimingTable : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTable, Plans) {
  const TimingCase& c = GetParam();
  NoteTiming t;
  const Outcome code =
      plan_timing(c.frames, c.offset_samples, c.length_req, c.fixed_length, c.endblank,
                  c.velocity_factor, read_flag_settings(c.flags).min_stretch_ratio, &t);
  // The code is compared before the plan, because the counts in a refused row are only
  // placeholders.
  ASSERT_EQ(code, c.code);
  if (code != Outcome::kOk) return;
  EXPECT_EQ(t.offset_samples, static_cast<int>(c.offset_samples));
  EXPECT_EQ(t.velocity_factor, c.velocity_factor);
  EXPECT_EQ(t.fixed_samples, c.fixed_samples);
  EXPECT_EQ(t.source_length, c.source_length);
  // Zero is a real expectation (request_zero), so only a negative entry skips the check.
  if (c.output_length >= 0) {
    EXPECT_EQ(t.output_length, c.output_length);
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TimingTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoteTiming, StretchRatioOfTheWorkedExample) {
  NoteTiming limited, free;
  ASSERT_EQ(
      plan_timing(66150, 0, 1000, 120, 44, 1.0, read_flag_settings("").min_stretch_ratio, &limited),
      Outcome::kOk);
  EXPECT_EQ(limited.stretch_ratio, 1.0);
  ASSERT_EQ(
      plan_timing(66150, 0, 1000, 120, 44, 1.0, read_flag_settings("m0").min_stretch_ratio, &free),
      Outcome::kOk);
  // Output over source, both without the fixed part: 44100 - 5292 = 38808 and 64209 - 5292 =
  // 58917, about 0.66. Without the m0 flag the limit raises this to 1.0 and shortens the source
  // instead.
  EXPECT_DOUBLE_EQ(free.stretch_ratio, 38808.0 / 58917.0);
}

TEST(NoteTiming, ZeroFixedPartScalesWholeSource) {
  // fixed_length 0: output_length = trunc(L * stretch_ratio).
  NoteTiming t;
  ASSERT_EQ(plan_timing(66150, 0, 1000, 0, 44, 1.0, read_flag_settings("m0").min_stretch_ratio, &t),
            Outcome::kOk);
  EXPECT_EQ(t.fixed_samples, 0);
  EXPECT_EQ(t.source_length, 64209);
  // The expectation uses the plan's own ratio, since 44100 / 64209 is not exact in a double and
  // the truncated product may fall just below 44100.
  EXPECT_EQ(t.output_length, static_cast<int>(64209 * t.stretch_ratio));
}

TEST(NoteTiming, FlagMWithoutNumberIsTheDefaultLimit) {
  NoteTiming t;
  ASSERT_EQ(
      plan_timing(66150, 0, 1000, 120, 44, 1.0, read_flag_settings("mx").min_stretch_ratio, &t),
      Outcome::kOk);
  // The free ratio here would be about 0.66, so exactly 1.0 shows that the limit took effect and
  // that an unreadable number did not switch it off as m0 does.
  EXPECT_EQ(t.stretch_ratio, 1.0);
  EXPECT_EQ(t.source_length, 44100);
}

}  // namespace
}  // namespace calvor
