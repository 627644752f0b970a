// Reference engine internals: double-to-int conversions that cannot overflow.
#pragma once

#include <climits>

namespace calvor::reference {

// x truncated toward zero, saturated to lo .. hi; NaN gives nan_value.
inline int trunc_clamped(double x, int lo, int hi, int nan_value) {
  if (x != x) return nan_value;
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<int>(x);
}

// x truncated toward zero, saturated to the int range; NaN gives 0.
inline int trunc_to_int(double x) { return trunc_clamped(x, INT_MIN, INT_MAX, 0); }

}  // namespace calvor::reference
