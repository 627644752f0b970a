#include "common/flags.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace calvor {

const char* flag_find(const char* flags, char c) {
  // strchr would match '\0' at the terminator, and hit + 1 would then point past the string.
  if (flags == nullptr || c == '\0') return nullptr;
  const char* hit = std::strchr(flags, c);
  return hit ? hit + 1 : nullptr;
}

bool scan_int(const char* text, int* value) {
  if (text == nullptr) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  if (!std::isdigit(*p)) return false;
  // Accumulate as a negative magnitude so INT_MIN is representable; saturate on overflow.
  long long acc = 0;
  for (; std::isdigit(*p); ++p) {
    // Beyond 2^40 further digits are skipped without being added, so acc cannot overflow;
    // 3000000000 accumulates fully and is clamped to INT_MAX below.
    if (acc > -(1LL << 40)) acc = acc * 10 - (*p - '0');
  }
  long long v = negative ? acc : -acc;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return true;
}

bool scan_real(const char* text, double* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return false;
  // strtod accepts "inf" and "nan", and returns infinity for 1e999.
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace calvor
