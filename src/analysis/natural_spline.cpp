/*
 * Fits natural cubic splines through evenly spaced points, one set alone or up to kSplineBatch
 * together; the batch needs l and mu from spline_factors for the same n, which do not depend on y.
 */
#include "analysis/analysis.h"
#include "analysis/analysis_kernels.h"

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
    // Eliminates the 1, 4, 1 system: l[1] = 4, mu[1] = 0.25, l[2] = 3.75, so l stays above 3 and
    // never divides by zero.
    l[i] = 4.0 - mu[i - 1];
    mu[i] = 1.0 / l[i];
    z[i] = (alpha[i] - z[i - 1]) / l[i];
  }
  c[n - 1] = 0.0;
  // Backwards, since c[j] needs c[j + 1]; b[n - 1] and d[n - 1] stay unwritten.
  for (int j = n - 2; j >= 0; --j) {
    c[j] = z[j] - mu[j] * c[j + 1];
    b[j] = (y[j + 1] - y[j]) - (2.0 * c[j] + c[j + 1]) * (1.0 / 3.0);
    d[j] = (c[j + 1] - c[j]) * (1.0 / 3.0);
  }
}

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
  // On a rejected size the outputs keep their old contents.
  if (n < 2 || count < 1 || count > kSplineBatch) return;
  analysis_kernels().spline_batch(y, count, n, l, mu, b, c, d, work);
}

}  // namespace calvor
