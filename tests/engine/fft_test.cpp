/*
 * Checks the transform plan and the transforms run with it against known values, the defining sum
 * and each other. A test builds a plan with fft_init, which returns 0 on success, passes it to
 * transforms that work on separate real and imaginary arrays, and releases it with fft_free. The
 * complex transform overwrites its arrays, so inputs needed later are copied or built again first.
 * The choice of vector path is held outside the plan, so the test that lowers its cap raises it
 * again before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/vector_paths.h"
#include "engine/engine.h"

namespace calvor {
namespace {

TEST(FftInit, SmallestPlanHasExactTables) {
  FftPlan plan;
  ASSERT_EQ(fft_init(&plan, 4), 0);
  EXPECT_EQ(plan.size, 4);
  EXPECT_EQ(plan.sine_table[0], 0.0);
  // EXPECT_EQ takes 0.0 and -0.0 as equal, so only signbit can tell the two zero entries apart.
  EXPECT_FALSE(std::signbit(plan.sine_table[0]));
  EXPECT_EQ(plan.sine_table[1], 1.0);
  EXPECT_EQ(plan.sine_table[2], 0.0);
  EXPECT_TRUE(std::signbit(plan.sine_table[2]));  // the half-period entry ends as -0
  const int32_t rev4[] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(plan.bit_reverse[i], rev4[i]);
  fft_free(&plan);

  ASSERT_EQ(fft_init(&plan, 8), 0);
  // With 8 points an index has three bits: 1 is 001 and reverses to 100, which is 4; 3 is 011 and
  // reverses to 110, which is 6.
  const int32_t rev8[] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(plan.bit_reverse[i], rev8[i]);
  fft_free(&plan);
}

TEST(FftInit, LargePlanHoldsThreeQuartersOfASine) {
  FftPlan plan;
  ASSERT_EQ(fft_init(&plan, 1024), 0);
  // 768 is three quarters of 1024. As cos(x) = sin(x + pi/2), the cosine for any k below 512
  // stands at entry k + 256.
  for (int k = 0; k < 768; ++k) {
    EXPECT_NEAR(plan.sine_table[k], std::sin(2.0 * M_PI * k / 1024), 1e-15) << k;
  }
  // The peak and the zero crossing must be exact: std::sin of the rounded pi gives about 1.2e-16,
  // which the tolerance above would let through.
  EXPECT_EQ(plan.sine_table[256], 1.0);
  EXPECT_EQ(plan.sine_table[512], 0.0);
  // Every index appears once in the bit-reversal table, and reversing twice gives it back.
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(plan.bit_reverse[plan.bit_reverse[i]], i);
  fft_free(&plan);
}

TEST(FftInit, RejectsSizesThatAreNotPowersOfTwoFromFour) {
  FftPlan plan;
  ASSERT_EQ(fft_init(&plan, 16), 0);
  // Keeping the pointer shows that a refused size leaves the working plan's table in place,
  // neither freed nor replaced.
  const double* table = plan.sine_table;
  // 2 and 1 are powers of two but lie below the smallest size, 4.
  for (int n : {3, 6, 1000, 2, 1, 0, -4, -1024, 0x7fffffff}) {
    EXPECT_EQ(fft_init(&plan, n), 1) << n;
    EXPECT_EQ(plan.size, 16);
    EXPECT_EQ(plan.sine_table, table);
  }
  fft_free(&plan);
  EXPECT_EQ(plan.size, 0);
  EXPECT_EQ(plan.sine_table, nullptr);
  EXPECT_EQ(plan.bit_reverse, nullptr);
  fft_free(&plan);  // freeing an empty plan is harmless
  EXPECT_EQ(plan.size, 0);
}

TEST(FftTransform, ImpulseAndConstant) {
  FftPlan plan;
  ASSERT_EQ(fft_init(&plan, 16), 0);
  std::vector<double> re(16, 0.0), im(16, 0.0);
  re[0] = 1.0;
  fft_transform(&plan, 0, re.data(), im.data());
  for (int k = 0; k < 16; ++k) {
    EXPECT_DOUBLE_EQ(re[k], 1.0);
    EXPECT_DOUBLE_EQ(im[k], 0.0);
  }
  re.assign(16, 1.0);
  im.assign(16, 0.0);
  fft_transform(&plan, 0, re.data(), im.data());
  // The forward direction is unscaled: sixteen ones add up to 16 in bin 0 and cancel in the other
  // bins.
  EXPECT_DOUBLE_EQ(re[0], 16.0);
  for (int k = 1; k < 16; ++k) {
    EXPECT_NEAR(re[k], 0.0, 1e-14);
    EXPECT_NEAR(im[k], 0.0, 1e-14);
  }
  fft_free(&plan);
}

TEST(FftTransform, MatchesTheDefinitionAndInvertsItself) {
  for (int n : {4, 8, 256, 1024}) {
    FftPlan plan;
    ASSERT_EQ(fft_init(&plan, n), 0);
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) {
      re[i] = std::sin(0.37 * i * i + 1.0);
      im[i] = std::cos(1.3 * i) * 0.5;
    }
    const std::vector<double> re0 = re, im0 = im;
    fft_transform(&plan, 0, re.data(), im.data());
    // Forward is X[k] = sum x[m] e^(-2 pi i k m / n): check a few bins against the sum itself.
    for (int k : {0, 1, n / 4, n / 2, n - 1}) {
      std::complex<double> sum = 0.0;
      for (int m = 0; m < n; ++m) {
        sum += std::complex<double>(re0[m], im0[m]) *
               std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) * m / n);
      }
      EXPECT_NEAR(re[k], sum.real(), 1e-9 * n) << n << " bin " << k;
      EXPECT_NEAR(im[k], sum.imag(), 1e-9 * n) << n << " bin " << k;
    }
    // The input comes back with no division here, so the 1/n factor belongs to the inverse
    // transform.
    fft_transform(&plan, 1, re.data(), im.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(re[i], re0[i], 1e-12);
      EXPECT_NEAR(im[i], im0[i], 1e-12);
    }
    fft_free(&plan);
  }
}

// Every vector path does the same operations in the same order as the plain loops.
TEST(FftTransform, EveryPathAgreesWithThePlainLoopsToTheBit) {
  for (int n : {4, 8, 16, 32, 256, 1024, 2048}) {
    FftPlan plan;
    ASSERT_EQ(fft_init(&plan, n), 0);
    for (int inverse : {0, 1}) {
      std::vector<double> re[4], im[4];
      for (int path = 0; path <= static_cast<int>(processor_vector_path()); ++path) {
        re[path].resize(n);
        im[path].resize(n);
        for (int i = 0; i < n; ++i) {
          re[path][i] = std::sin(0.37 * i * i + 1.0) * 1000.0;
          im[path][i] = (i % 3 == 0) ? 0.0 : std::cos(1.3 * i);
        }
        set_vector_path_cap(static_cast<VectorPath>(path));
        fft_transform(&plan, inverse, re[path].data(), im[path].data());
      }
      // Lifting the cap keeps later tests from running on whichever path the loop ended with.
      set_vector_path_cap(VectorPath::k512);
      for (int path = 1; path <= static_cast<int>(processor_vector_path()); ++path) {
        ASSERT_EQ(re[path], re[0]) << n << " inverse " << inverse << " path " << path;
        ASSERT_EQ(im[path], im[0]) << n << " inverse " << inverse << " path " << path;
      }
    }
    fft_free(&plan);
  }
}

// The half-size real transforms against the complex one: the forward spectrum of a real signal,
// and the real part of the inverse of a one-sided spectrum.
TEST(FftTransform, RealTransformsMatchTheComplexOne) {
  for (int n : {4, 8, 16, 256, 1024}) {
    FftPlan plan;
    ASSERT_EQ(fft_init(&plan, n), 0);
    std::vector<double> x(n), re(n), im(n), cre(n), cim(n, 0.0);
    for (int i = 0; i < n; ++i) x[i] = cre[i] = std::sin(0.37 * i * i + 1.0) * 100.0;
    fft_real_forward(&plan, x.data(), re.data(), im.data());
    fft_transform(&plan, 0, cre.data(), cim.data());
    // For real input, bin n - k is the conjugate of bin k, so bins 0 to n/2 hold the whole
    // spectrum.
    for (int k = 0; k <= n / 2; ++k) {
      EXPECT_NEAR(re[k], cre[k], 1e-11 * n) << n << " bin " << k;
      EXPECT_NEAR(im[k], cim[k], 1e-11 * n) << n << " bin " << k;
    }
    // A one-sided spectrum with every part non-zero, bins 0 and n/2 included.
    for (int k = 0; k <= n / 2; ++k) {
      cre[k] = re[k] = std::cos(0.7 * k) * 50.0;
      cim[k] = im[k] = std::sin(1.9 * k + 0.3) * 20.0;
    }
    // With the upper half zero the complex inverse is not real, and only its real part is
    // compared. Each bin counts once, not doubled for a mirror image, and the imaginary parts of
    // bins 0 and n/2 add nothing to the real part.
    for (int k = n / 2 + 1; k < n; ++k) cre[k] = cim[k] = 0.0;
    fft_real_inverse(&plan, re.data(), im.data(), x.data());
    fft_transform(&plan, 1, cre.data(), cim.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], cre[i], 1e-12 * n) << n << " at " << i;
    fft_free(&plan);
  }
}

TEST(FftTransform, EmptyPlanChangesNothing) {
  FftPlan plan;
  ASSERT_EQ(fft_init(&plan, 8), 0);
  // Freeing sets the size to 0, and both directions must then return with the arrays untouched.
  fft_free(&plan);
  std::vector<double> re = {1, 2, 3, 4, 5, 6, 7, 8}, im(8, 0.5);
  fft_transform(&plan, 0, re.data(), im.data());
  fft_transform(&plan, 1, re.data(), im.data());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(re[i], i + 1.0);
    EXPECT_EQ(im[i], 0.5);
  }
}

}  // namespace
}  // namespace calvor
