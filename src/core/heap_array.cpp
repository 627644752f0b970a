// Zeroed heap arrays that report failure instead of throwing.
#include <new>

#include "core/core.h"

namespace calvor {

DoubleArray make_zeroed_doubles(size_t n) {
  return DoubleArray(new (std::nothrow) double[n > 0 ? n : 1]());
}

}  // namespace calvor
