// Placeholder: the pitch analysis is being written.
#include "analysis/analysis.h"

namespace calvor {

bool estimate_pitch(const int16_t*, int, int, uint32_t, const char*, FrequencyTable*) {
  return false;
}

}  // namespace calvor
