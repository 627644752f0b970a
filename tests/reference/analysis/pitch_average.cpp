#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

double weighted_average_pitch(const double* freq, const double* amp, int n) {
  double weighted_sum = 0.0;
  double weight_sum = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double f = freq[k];
    if (!(f > 0.0)) continue;
    // Loud hops count more; so do hops that agree with the hops before them.
    double t = amp[k] * amp[k] / 32768.0;
    for (int g = k - 1; g >= k - 6; --g) {
      if (g >= 0) {
        const double diff = freq[g] - f;
        t *= f / (f + diff * diff);
      } else {
        t *= 1.0 / (f + 1.0);
      }
    }
    weighted_sum += t * f;
    weight_sum += t;
  }
  if (weighted_sum == 0.0 || weight_sum == 0.0) return 0.0;
  return weighted_sum / weight_sum;
}

}  // namespace reference
}  // namespace calvor
