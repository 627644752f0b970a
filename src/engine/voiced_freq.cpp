// The voiced floor of the frequency table: entries of 55 Hz or less mark unvoiced hops.
#include "engine/engine.h"

namespace calvor {

double voiced_freq(double a, double b) { return (a > 55.0) ? a : b; }

}  // namespace calvor
