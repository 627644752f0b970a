#include "analysis/analysis.h"
#include "common/vector_paths.h"

namespace calvor {

void natural_spline(const double* y, int n, double* b, double* c, double* d, double* work) {
  if (n < 2) return;
  double* alpha = work;
  double* l = work + n;
  double* mu = work + 2 * n;
  double* z = work + 3 * n;
  for (int i = 1; i <= n - 2; ++i) {
    alpha[i] = 3.0 * (y[i + 1] - y[i]) - 3.0 * (y[i] - y[i - 1]);
  }
  // Unit knot spacing; second derivative 0 at both ends.
  l[0] = 1.0;
  mu[0] = 0.0;
  z[0] = 0.0;
  for (int i = 1; i <= n - 2; ++i) {
    l[i] = 4.0 - mu[i - 1];
    mu[i] = 1.0 / l[i];
    z[i] = (alpha[i] - z[i - 1]) / l[i];
  }
  c[n - 1] = 0.0;
  for (int j = n - 2; j >= 0; --j) {
    c[j] = z[j] - mu[j] * c[j + 1];
    b[j] = (y[j + 1] - y[j]) - (2.0 * c[j] + c[j + 1]) * (1.0 / 3.0);
    d[j] = (c[j + 1] - c[j]) * (1.0 / 3.0);
  }
}

}  // namespace calvor

namespace calvor {

namespace {

// Four doubles in one register where the processor has wide ones (else two), read and written
// in place in arrays of doubles.
typedef double Double4 __attribute__((vector_size(32), aligned(8), may_alias));
#define CALVOR_AT4(p) (*reinterpret_cast<Double4*>(p))

// natural_spline's operations, lane by lane: lane h works on y[h] alone, so each lane's
// coefficients round exactly as natural_spline's do. Only the two chains from point to point
// (the divisions forward, the back-substitution) run in lanes, eight splines sharing each step;
// the steps are long enough to hide the gathering and scattering of the lanes.
inline __attribute__((always_inline)) void spline_lanes(const double* const* y, int count, int n,
                                                        const double* l, const double* mu,
                                                        double* const* b, double* const* c,
                                                        double* const* d, double* work) {
  static_assert(kSplineBatch == 8, "two groups of four lanes");
  constexpr int kB = kSplineBatch;
  double* zl = work;  // z of point i, lane h at kB i + h
  double* spare = zl + static_cast<size_t>(n) * kB;
  // alpha goes where d will, until d is due; lanes beyond count repeat lane 0 and write to spare.
  for (int h = 0; h < count; ++h) {
    const double* yh = y[h];
    double* alpha = d[h];
    for (int i = 1; i <= n - 2; ++i) {
      alpha[i] = 3.0 * (yh[i + 1] - yh[i]) - 3.0 * (yh[i] - yh[i - 1]);
    }
  }
  const double* alpha[kB];
  double* cl[kB];
  for (int h = 0; h < kB; ++h) {
    alpha[h] = d[h < count ? h : 0];
    cl[h] = h < count ? c[h] : spare;
  }

  Double4 z0 = {0.0, 0.0, 0.0, 0.0};
  Double4 z1 = z0;
  CALVOR_AT4(zl) = z0;
  CALVOR_AT4(zl + 4) = z1;
  for (int i = 1; i <= n - 2; ++i) {
    const Double4 a0 = {alpha[0][i], alpha[1][i], alpha[2][i], alpha[3][i]};
    const Double4 a1 = {alpha[4][i], alpha[5][i], alpha[6][i], alpha[7][i]};
    z0 = (a0 - z0) / l[i];
    z1 = (a1 - z1) / l[i];
    CALVOR_AT4(zl + kB * i) = z0;
    CALVOR_AT4(zl + kB * i + 4) = z1;
  }
  Double4 c0 = {0.0, 0.0, 0.0, 0.0};
  Double4 c1 = c0;
  for (int h = 0; h < kB; ++h) cl[h][n - 1] = 0.0;
  for (int j = n - 2; j >= 0; --j) {
    c0 = CALVOR_AT4(zl + kB * j) - mu[j] * c0;
    c1 = CALVOR_AT4(zl + kB * j + 4) - mu[j] * c1;
    for (int h = 0; h < 4; ++h) {
      cl[h][j] = c0[h];
      cl[h + 4][j] = c1[h];
    }
  }
  for (int h = 0; h < count; ++h) {
    const double* yh = y[h];
    double* bh = b[h];
    const double* ch = c[h];
    double* dh = d[h];
    for (int j = 0; j <= n - 2; ++j) {
      bh[j] = (yh[j + 1] - yh[j]) - (2.0 * ch[j] + ch[j + 1]) * (1.0 / 3.0);
      dh[j] = (ch[j + 1] - ch[j]) * (1.0 / 3.0);
    }
  }
}

#undef CALVOR_AT4

void spline_lanes_plain(const double* const* y, int count, int n, const double* l, const double* mu,
                        double* const* b, double* const* c, double* const* d, double* work) {
  spline_lanes(y, count, n, l, mu, b, c, d, work);
}

#if CALVOR_HAVE_AVX2_PATHS
CALVOR_TARGET_AVX2 void spline_lanes_avx2(const double* const* y, int count, int n, const double* l,
                                          const double* mu, double* const* b, double* const* c,
                                          double* const* d, double* work) {
  spline_lanes(y, count, n, l, mu, b, c, d, work);
}
#endif

}  // namespace

void spline_factors(int n, double* l, double* mu) {
  l[0] = 1.0;
  mu[0] = 0.0;
  for (int i = 1; i <= n - 2; ++i) {
    l[i] = 4.0 - mu[i - 1];
    mu[i] = 1.0 / l[i];
  }
}

void natural_spline_batch(const double* const* y, int count, int n, const double* l,
                          const double* mu, double* const* b, double* const* c, double* const* d,
                          double* work) {
  if (n < 2 || count < 1 || count > kSplineBatch) return;
#if CALVOR_HAVE_AVX2_PATHS
  if (avx2_paths_active()) {
    spline_lanes_avx2(y, count, n, l, mu, b, c, d, work);
    return;
  }
#endif
  spline_lanes_plain(y, count, n, l, mu, b, c, d, work);
}

}  // namespace calvor
