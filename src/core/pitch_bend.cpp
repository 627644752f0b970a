// The pitch-bend text: pairs of Base64 digits, one 12-bit cent value per pitch point, with
// "#n#" run markers.
#include <cstring>

#include "common/flags.h"
#include "core/core.h"

namespace calvor {

int bend_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

size_t decode_pitch_bend(const char* text, int32_t* cents, int32_t capacity) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  size_t p = 0;
  int32_t w = 0;
  int32_t v = 0;
  while (p < length) {
    if (text[p] == '#') {
      int count = 0;
      // A count that does not read repeats nothing.
      if (scan_int(text + p + 1, &count)) {
        for (int i = 0; i < count && w < capacity; ++i) cents[w++] = v;
      }
      const char* close = std::strchr(text + p + 1, '#');
      p = close ? static_cast<size_t>(close - text) + 1 : length;
    } else {
      // text[p + 1] is at most the terminating zero, worth 0.
      v = 64 * bend_digit(text[p]) + bend_digit(text[p + 1]);
      if (v >= 2048) v -= 4096;
      if (w < capacity) cents[w++] = v;
      p += 2;
    }
  }
  return length;
}

}  // namespace calvor
