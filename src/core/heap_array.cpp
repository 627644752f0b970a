// Zeroed heap arrays that report failure instead of ending the process.
#include <cstdlib>

#include "core/core.h"

namespace calvor {

DoubleArray make_zeroed_doubles(size_t n) {
  return DoubleArray(static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double))));
}

}  // namespace calvor
