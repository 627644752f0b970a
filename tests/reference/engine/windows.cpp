// The two frame windows: the sine window, applied before analysis and again at synthesis (Hann in
// total), and the Hann window for the side and noise grains.
#include <cmath>

#include "reference/engine/reference_engine.h"

namespace calvor::reference {

void make_windows(int n, double* sine_window, double* hann_window) {
  const double pi = 3.14159265358979;
  for (int j = 0; j < n; ++j) {
    const double angle = (j + 0.5) * pi / n;
    sine_window[j] = std::sin(angle);
    hann_window[j] = 0.5 - 0.5 * std::cos(2.0 * angle);
  }
}

}  // namespace calvor::reference
