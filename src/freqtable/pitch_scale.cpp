// The 10-cent pitch scale from A1 = 55 Hz and the search for the step nearest to a frequency.
#include <cmath>

#include "freqtable/freqtable.h"

namespace calvor {

namespace {

// The process-wide scale, filled by its first user: the language makes that first filling
// thread-safe, so notes rendered on several threads at once share it without a race.
struct Scale {
  double step[kScaleSteps];
  Scale() {
    for (int k = 0; k < kScaleSteps; ++k) step[k] = 55.0 * std::pow(2.0, k / 120.0);
  }
};

const double* scale() {
  static const Scale s;
  return s.step;
}

}  // namespace

void build_pitch_scale() { scale(); }

const double* pitch_scale() { return scale(); }

int nearest_scale_index(double f) {
  // The scale rises, so the distance falls until the nearest step and grows after it; an equal
  // distance keeps walking, which gives a tie to the higher step.
  const double* g_scale = scale();
  double d = std::fabs(f - g_scale[0]);
  for (int i = 1; i < kScaleSteps; ++i) {
    const double e = std::fabs(f - g_scale[i]);
    if (e > d) return i - 1;
    d = e;
  }
  return kScaleSteps - 1;
}

}  // namespace calvor
