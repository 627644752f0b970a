// The voiced floor of the frequency table: entries of 55 Hz or less mark unvoiced hops.
#include "reference/engine/reference_engine.h"

namespace calvor::reference {

double voiced_freq(double a, double b) { return (a > 55.0) ? a : b; }

}  // namespace calvor::reference
