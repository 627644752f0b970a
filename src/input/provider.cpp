// Placeholder until provider modules land: no module ever delivers anything.
#include "input/input.h"

namespace calvor {

bool load_from_module(const char*, const char*, int, WaveFormat*, std::vector<int16_t>*,
                      FrequencyTable*) {
  return false;
}

}  // namespace calvor
