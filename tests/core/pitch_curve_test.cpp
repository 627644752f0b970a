/*
 * Checks how a note's pitch is built: a base frequency from the tone name, and a curve of
 * frequencies bent around it. Bend text is read in pairs of base-64 digits, each pair a signed
 * number of cents, with markers between # signs that repeat the current value. make_pitch_curve
 * takes the spacing of its points from the tempo and their number from the output length, then
 * applies the cents point by point. Points without a bend value keep the base frequency.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/core.h"
#include "freqtable/freqtable.h"

namespace calvor {
namespace {

TEST(BendDigit, Alphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) EXPECT_EQ(bend_digit(alphabet[i]), int(i));
  // Characters outside the alphabet read as 0, just like 'A'. The byte 0xC3 below is negative
  // where char is signed, so it must not serve directly as a table index.
  for (char c : std::string("#-_=. \t\x7f")) EXPECT_EQ(bend_digit(c), 0) << int(c);
  EXPECT_EQ(bend_digit('\0'), 0);
  EXPECT_EQ(bend_digit(static_cast<char>(0xC3)), 0);
}

std::vector<int32_t> decode(const char* text, int capacity = 8) {
  std::vector<int32_t> cents(static_cast<size_t>(capacity), 0);
  decode_pitch_bend(text, cents.data(), capacity);
  return cents;
}

TEST(PitchBend, Decodes) {
  struct Case {
    const char* text;
    std::vector<int32_t> cents;  // first entries of a capacity of 8, the rest 0
  };
  // A pair is first * 64 + second, less 4096 from 2048 upwards: Bk is 1 * 64 + 36 = 100, and gA is
  // 2048 - 4096 = -2048. #n# writes the current value n more times, so AB#4 gives five ones;
  // before any pair that value is 0. A last digit without a partner counts as the first of a pair,
  // so the B in AAB gives 64.
  const Case cases[] = {
      {"", {}},
      {"AA", {0}},
      {"ABBkf/gA//", {1, 100, 2047, -2048, -1}},
      {"AA#2#Bk", {0, 0, 0, 100}},
      {"#3#AB", {0, 0, 0, 1}},
      {"AB#0#AC", {1, 2}},
      {"AB#-2#AC", {1, 2}},
      {"AB#4", {1, 1, 1, 1, 1}},
      {"AAB", {0, 64}},
      // A count that does not read repeats nothing, also after an earlier marker.
      {"AB#2###AC", {1, 1, 1, 2}},
      {"AB#2##x#AC", {1, 1, 1, 2}},
      {"AB# 2#", {1, 1, 1}},
      {"AB#1x#AC", {1, 1, 2}},
      {"AB#99#", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"AB#2147483647999#", {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> want = c.cents;
    want.resize(8, 0);
    EXPECT_EQ(decode(c.text), want) << c.text;
  }
}

TEST(PitchBend, SurplusIsDroppedButStaysCurrent) {
  // Capacity 2: the third pair is dropped, but the marker after it repeats it (nothing to write).
  EXPECT_EQ(decode("ABACAD#3#", 2), (std::vector<int32_t>{1, 2}));
  // The sevens show which entries were written. The return value follows the characters read, not
  // the cents stored: 2 for AB with room for one value, 4 for AB#4 though five values do not fit.
  std::vector<int32_t> sentinel = {7, 7, 7};
  EXPECT_EQ(decode_pitch_bend("AB", sentinel.data(), 1), 2u);
  EXPECT_EQ(sentinel, (std::vector<int32_t>{1, 7, 7}));
  EXPECT_EQ(decode_pitch_bend(nullptr, sentinel.data(), 3), 0u);
  EXPECT_EQ(decode_pitch_bend("AB#4", sentinel.data(), 3), 4u);
}

TEST(PitchCurve, StepAndCount) {
  struct Case {
    const char* tempo;
    const char* bend;
    int output_length;
    int step;
    int count;
  };
  // The step is 0.625 / tempo * 44100, rounded: tempo 120 gives 229.69, so 230. Without both
  // arguments and the '!' it is 256. The count is output_length / step + 2, so 1000 / 230 gives 4
  // + 2 = 6. A tempo of 0 or one that does not read counts as 120.
  const Case cases[] = {
      {nullptr, nullptr, 44100, 256, 174},
      {"!120", nullptr, 44100, 256, 174},  // the twelfth argument alone is ignored
      {"120", "AB", 44100, 256, 174},      // no '!': ignored
      {"!120", "", 44100, 230, 193},
      {"!60", "", 1000, 459, 4},
      {"!240", "", 1000, 115, 10},
      {"!", "AB", 1000, 230, 6},
      {"!0", "AB", 1000, 230, 6},
      {"!x", "AB", 1000, 230, 6},
      {"!120", "", 0, 230, 2},
      {nullptr, nullptr, 0, 256, 2},
      {"!55125", "", 10, 1, 12},  // 0.625 / 55125 * 44100 = 0.5 rounds up to 1
  };
  for (const Case& c : cases) {
    PitchCurve curve;
    ASSERT_EQ(make_pitch_curve(300.0, c.output_length, c.tempo, c.bend, nullptr, 0, &curve),
              Outcome::kOk);
    EXPECT_EQ(curve.pitch_step, c.step) << (c.tempo ? c.tempo : "-");
    EXPECT_EQ(curve.point_count, c.count) << (c.tempo ? c.tempo : "-");
    for (int i = 0; i < curve.point_count; ++i) {
      // The bend is tested first, so the tempo is only looked at in rows that have one. Rows with
      // an ignored bend must stay flat too.
      if (c.bend == nullptr || c.bend[0] == '\0' || c.tempo[0] != '!') {
        EXPECT_EQ(curve.frequencies[i], 300.0);
      }
    }
  }
}

TEST(PitchCurve, TempoWithoutSpacingIsRefused) {
  // At 55126 the step is just under 0.5 and rounds to 0, while a negative tempo gives a negative
  // step and 1e-300 one far beyond an int.
  for (const char* tempo : {"!1e9", "!-120", "!55126", "!1e-300"}) {
    PitchCurve curve;
    EXPECT_EQ(make_pitch_curve(300.0, 44100, tempo, "AB", nullptr, 0, &curve),
              Outcome::kInvalidParameter)
        << tempo;
  }
}

TEST(PitchCurve, CentsMoveThePitch) {
  PitchCurve curve;
  // 1000 samples at 230 give 6 points: +100, -1200, 0, then nothing (base).
  ASSERT_EQ(make_pitch_curve(440.0, 1000, "!120", "BktQ", nullptr, 0, &curve), Outcome::kOk);
  ASSERT_EQ(curve.point_count, 6);
  // Works out the second pair of the text: 45 * 64 + 16 = 2896, less 4096. It is one octave down,
  // hence 220 from 440.
  EXPECT_EQ(bend_digit('t') * 64 + bend_digit('Q') - 4096, -1200);
  EXPECT_DOUBLE_EQ(curve.frequencies[0], 440.0 * std::pow(2.0, 1.0 / 12.0));
  EXPECT_DOUBLE_EQ(curve.frequencies[1], 220.0);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(curve.frequencies[i], 440.0);

  // More pairs than points: the surplus is dropped.
  PitchCurve short_curve;
  // Even an empty note has 0 / 230 + 2 = 2 points, so three of the five pairs find no place.
  ASSERT_EQ(make_pitch_curve(440.0, 0, "!120", "BkBkBkBkBk", nullptr, 0, &short_curve),
            Outcome::kOk);
  ASSERT_EQ(short_curve.point_count, 2);
  EXPECT_DOUBLE_EQ(short_curve.frequencies[1], 440.0 * std::pow(2.0, 1.0 / 12.0));
}

TEST(ToneFrequency, NamesAndPercentages) {
  build_pitch_scale();
  EXPECT_DOUBLE_EQ(tone_frequency("A4", 0, 200.0), 440.0);
  // t counts in tenths of a semitone, so t10 raises the tone by one semitone.
  EXPECT_NEAR(tone_frequency("A4", read_flag_settings("t10").transpose, 200.0),
              440.0 * std::pow(2.0, 1.0 / 12.0), 1e-9);
  EXPECT_DOUBLE_EQ(tone_frequency("A4", read_flag_settings("tx").transpose, 200.0),
                   440.0);  // t without a number is 0
  // A plain number is a percentage of the last argument: 50 of 200 is 100. Text that gives no
  // finite number leaves that frequency as it is, but a readable 0 really yields 0.
  EXPECT_DOUBLE_EQ(tone_frequency("50", 0, 200.0), 100.0);
  EXPECT_DOUBLE_EQ(tone_frequency("xyz", 0, 200.0), 200.0);
  EXPECT_DOUBLE_EQ(tone_frequency("nan", 0, 200.0), 200.0);
  EXPECT_EQ(tone_frequency("0", 0, 200.0), 0.0);
}

}  // namespace
}  // namespace calvor
