#include "common/flags.h"

#include <gtest/gtest.h>

#include <climits>

namespace calvor {
namespace {

TEST(Flags, FirstOccurrenceCaseSensitive) {
  int v = -7;
  EXPECT_TRUE(flag_int("g5G9g7", 'g', &v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(flag_int("g5G9", 'G', &v));
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(flag_present("abc", 'd'));
  EXPECT_FALSE(flag_present(nullptr, 'd'));
  EXPECT_FALSE(flag_present("abc", '\0'));
}

TEST(Flags, PresentWithoutNumberKeepsPreset) {
  struct Case {
    const char* flags;
    bool present;
    int expect;
  } cases[] = {
      {"", false, 42},
      {"n", true, 42},
      {"nx", true, 42},
      {"n+", true, 42},
      {"n 12", true, 12},
      {"n-3", true, -3},
      {"n+4x", true, 4},
      {"Yn250", true, 250},
      {"n99999999999", true, INT_MAX},
      {"n-99999999999", true, INT_MIN},
  };
  for (const Case& c : cases) {
    int v = 42;
    EXPECT_EQ(flag_int(c.flags, 'n', &v), c.present) << c.flags;
    EXPECT_EQ(v, c.expect) << c.flags;
  }
}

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
