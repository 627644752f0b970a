// Placeholder: the cache files are being written.
#include "freqtable/freqtable.h"

namespace calvor {

bool load_frequency_table(const char*, const char*, const int16_t*, int, int, uint32_t, int,
                          FrequencyTable*) {
  return false;
}

}  // namespace calvor
