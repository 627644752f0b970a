// Calvor common: small text helpers shared by the programs.
#pragma once

#include <cstring>

namespace calvor {

// Whether the zero-terminated text ends with suffix (every text ends with the empty suffix).
inline bool ends_with(const char* text, const char* suffix) {
  const size_t n = std::strlen(text);
  const size_t m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

}  // namespace calvor
