#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/analysis.h"

namespace calvor {
namespace {

struct Spline {
  std::vector<double> b, c, d;
};

Spline spline_of(const std::vector<double>& y) {
  const size_t n = y.size();
  Spline s{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  std::vector<double> work(4 * n);
  natural_spline(y.data(), static_cast<int>(n), s.b.data(), s.c.data(), s.d.data(), work.data());
  return s;
}

TEST(NaturalSpline, StraightLineHasNoCurvature) {
  std::vector<double> y(50);
  for (size_t i = 0; i < y.size(); ++i) y[i] = 3.0 * i - 7.0;
  const Spline s = spline_of(y);
  for (size_t i = 0; i + 1 < y.size(); ++i) {
    EXPECT_NEAR(s.b[i], 3.0, 1e-12) << i;
    EXPECT_NEAR(s.c[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(s.d[i], 0.0, 1e-12) << i;
  }
}

// Three points: the natural spline is known in closed form. Through (0,0), (1,1), (2,0) the
// curvature at the middle knot is c[1] = -1.5, so b[0] = 1.5, d[0] = -0.5, b[1] = 0, d[1] = 0.5.
TEST(NaturalSpline, ThreePointsInClosedForm) {
  const Spline s = spline_of({0.0, 1.0, 0.0});
  EXPECT_DOUBLE_EQ(s.c[0], 0.0);
  EXPECT_DOUBLE_EQ(s.c[1], -1.5);
  EXPECT_DOUBLE_EQ(s.c[2], 0.0);
  EXPECT_DOUBLE_EQ(s.b[0], 1.5);
  EXPECT_DOUBLE_EQ(s.d[0], -0.5);
  EXPECT_DOUBLE_EQ(s.b[1], 0.0);
  EXPECT_DOUBLE_EQ(s.d[1], 0.5);
}

TEST(NaturalSpline, InterpolatesASmoothFunctionWithContinuousDerivatives) {
  const int n = 2048;
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[static_cast<size_t>(i)] = 1000.0 * std::sin(0.05 * i);
  const Spline s = spline_of(y);
  for (int i = 0; i + 2 < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    // The piece ends on the next point, with the next piece's slope and curvature.
    EXPECT_NEAR(y[k] + s.b[k] + s.c[k] + s.d[k], y[k + 1], 1e-9);
    EXPECT_NEAR(s.b[k] + 2.0 * s.c[k] + 3.0 * s.d[k], s.b[k + 1], 1e-9);
    EXPECT_NEAR(s.c[k] + 3.0 * s.d[k], s.c[k + 1], 1e-9);
  }
  EXPECT_EQ(s.c[0], 0.0);
  EXPECT_EQ(s.c[n - 1], 0.0);
  // Away from the free ends the halfway values follow the function closely.
  for (int i = 100; i < n - 100; i += 37) {
    const size_t k = static_cast<size_t>(i);
    const double mid = ((s.d[k] * 0.5 + s.c[k]) * 0.5 + s.b[k]) * 0.5 + y[k];
    EXPECT_NEAR(mid, 1000.0 * std::sin(0.05 * (i + 0.5)), 0.01) << i;
  }
}

}  // namespace
}  // namespace calvor
