// The pitch scale and note names in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "freqtable/freqtable.h"

namespace calvor {
namespace {

class NoteNames : public ::testing::Test {
 protected:
  // The scale must be filled before a test reads it through step. Once per suite is enough, since
  // the tests here only read it.
  static void SetUpTestSuite() { build_pitch_scale(); }
  static double step(int k) { return pitch_scale()[k]; }
};

// Step k lies at 55 * 2^(k / 120) Hz, so step 360 is three octaves up at 440 Hz and step 900 seven
// and a half octaves up.
TEST_F(NoteNames, ScaleIsTenCentSteps) {
  EXPECT_EQ(step(0), 55.0);
  EXPECT_EQ(step(120), 110.0);
  EXPECT_EQ(step(360), 440.0);
  EXPECT_NEAR(step(900), 55.0 * std::pow(2.0, 7.5), 1e-9);
  for (int k = 1; k < kScaleSteps; ++k) {
    ASSERT_NEAR(step(k) / step(k - 1), std::pow(2.0, 1.0 / 120.0), 1e-13) << k;
  }
}

TEST_F(NoteNames, NearestScaleIndex) {
  // The midpoint is taken in Hz, not in cents, and goes to the upper step. Frequencies outside the
  // scale are clamped to index 0 or 900.
  const double halfway = (step(100) + step(101)) / 2;
  const struct {
    double f;
    int index;
  } cases[] = {
      {0.0, 0},
      {-5.0, 0},
      {30.0, 0},
      {55.0, 0},
      {440.0, 360},
      {20000, 900},
      {1e300, 900},
      {halfway, 101},
      {step(101) - 1e-3, 101},
      {step(500) * 1.0001, 500},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_scale_index(c.f), c.index) << c.f;
}

TEST_F(NoteNames, ParseNoteName) {
  // The offset counts ten-cent steps, ten to a semitone. Octave numbers change at C: A4 is step
  // 360 and C4, nine semitones lower, is 270, while B3 and Cb4 are both 260. A little below step 0
  // a frequency is still computed (A0 gives 27.5), but above step 900 the result is 0.0.
  const struct {
    const char* text;
    int offset;
    double hz;
  } cases[] = {
      {"A1", 0, step(0)},
      {"A4", 0, step(360)},
      {"C4", 0, step(270)},
      {"A#3", 0, step(250)},
      {"Bb3", 0, step(250)},
      {"Cb4", 0, step(260)},
      {"B3", 0, step(260)},
      {"E#4", 0, step(320)},
      {"F4", 0, step(320)},
      {"A4", 5, step(365)},
      {"A1", -10, 55.0 * std::pow(2.0, -1.0 / 12.0)},
      {"A0", 0, 27.5},
      {"A4xyz", 0, 440.0},
      {"A 4", 0, 440.0},
      {"A+4", 0, 440.0},
      {"D#9", 0, step(900)},
      {"E9", 0, 0.0},  // step 910, above the scale
      {"C10", 0, 0.0},
      {"a4", 0, 0.0},
      {"H4", 0, 0.0},
      {"X", 0, 0.0},
      {"440", 0, 0.0},
      {"A", 0, 0.0},
      {"A#", 0, 0.0},
      {"Cx", 0, 0.0},
      {"", 0, 0.0},
      {"A99999999999999", 0, 0.0},   // the octave saturates; no overflow
      {"A-99999999999999", 0, 0.0},  // far below the scale
      {"A4", 2147483647, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(parse_note_name(c.text, c.offset), c.hz) << c.text << " " << c.offset;
  }
  EXPECT_EQ(parse_note_name(nullptr, 0), 0.0);
}

// The deviation is in semitones from the nearest note, and an exact half stays with the lower one:
// step 25 is B1 +0.5, step 26 is C2 -0.4.
TEST_F(NoteNames, FormatNoteName) {
  const struct {
    double f;
    const char* text;
  } cases[] = {
      {0.0, "A1"},           {30.0, "A1"},          {55.0, "A1"},           {step(6), "A#1 -0.4"},
      {step(25), "B1 +0.5"}, {step(26), "C2 -0.4"}, {step(29), "C2 -0.1"},  {step(30), "C2"},
      {step(270), "C4"},     {440.0, "A4"},         {step(361), "A4 +0.1"}, {20000.0, "D#9"},
  };
  for (const auto& c : cases) EXPECT_STREQ(format_note_name(c.f), c.text) << c.f;
}

TEST_F(NoteNames, EveryStepFormatsToANameThatParsesBack) {
  for (int k = 0; k < kScaleSteps; ++k) {
    const std::string text = format_note_name(step(k));
    ASSERT_EQ(text.find('b'), std::string::npos) << text;
    double deviation = 0.0;
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) {
      ASSERT_EQ(std::sscanf(text.c_str() + blank, "%lf", &deviation), 1);
    }
    // Step 6 formats as A#1 -0.4, which gives offset -4; A#1 is step 10, and 10 - 4 leads back to
    // 6.
    const int offset = static_cast<int>(std::lround(deviation * 10));
    ASSERT_EQ(parse_note_name(text.c_str(), offset), step(k)) << k << " " << text;
  }
}

// A later call overwrites the earlier result, so text that must outlast it has to be copied, as
// the round-trip test does.
TEST_F(NoteNames, FormatSharesOneBuffer) {
  const char* first = format_note_name(440.0);
  const char* second = format_note_name(55.0);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "A1");
}

}  // namespace
}  // namespace calvor
