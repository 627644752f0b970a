#include "common/flags.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/flag_settings.h"

namespace calvor {
namespace {

TEST(Flags, FirstOccurrenceCaseSensitive) {
  EXPECT_STREQ(flag_find("g5G9g7", 'g'), "5G9g7");
  EXPECT_STREQ(flag_find("g5G9", 'G'), "9");
  EXPECT_EQ(flag_find("abc", 'd'), nullptr);
  EXPECT_EQ(flag_find(nullptr, 'd'), nullptr);
  EXPECT_EQ(flag_find("abc", '\0'), nullptr);
}

// n reads 0 when absent and 1 when present without a number; t has no limits, so its integer
// shows the scan's saturation.
TEST(Flags, PresentWithoutNumberKeepsPreset) {
  struct Case {
    const char* flags;
    int low_cut;
    int transpose;
  } cases[] = {
      {"", 0, 0},
      {"n", 1, 0},
      {"nx", 1, 0},
      {"n+", 1, 0},
      {"n 12", 12, 0},
      {"n-3t-3", 0, -3},
      {"n+4x", 4, 0},
      {"Yn250", 250, 0},
      {"t99999999999", 0, INT_MAX},
      {"t-99999999999", 0, INT_MIN},
  };
  for (const Case& c : cases) {
    const FlagSettings s = read_flag_settings(c.flags);
    EXPECT_EQ(s.engine.low_cut, c.low_cut) << c.flags;
    EXPECT_EQ(s.transpose, c.transpose) << c.flags;
  }
}

// A readable prefix is enough, so 1e2x gives 100, while 1e999 overflows to infinity and is refused
// like inf.
TEST(Flags, RealScanRejectsNonFinite) {
  struct Case {
    const char* text;
    bool reads;
    double expect;
  } cases[] = {
      {"70.5", true, 70.5}, {" -3", true, -3.0}, {"1e2x", true, 100.0}, {"x", false, 0.5},
      {"nan", false, 0.5},  {"inf", false, 0.5}, {"1e999", false, 0.5}, {"", false, 0.5},
  };
  for (const Case& c : cases) {
    double v = 0.5;
    EXPECT_EQ(scan_real(c.text, &v), c.reads) << c.text;
    EXPECT_EQ(v, c.expect) << c.text;
  }
}

}  // namespace
}  // namespace calvor
