// Placeholder: the WAVE reader is being written.
#include "input/input.h"

namespace calvor {

WaveStatus parse_wave(const uint8_t*, size_t, int, WaveFormat*, int32_t*, std::vector<int16_t>*) {
  return WaveStatus::kNoData;
}

bool load_wave(const char*, WaveFormat*, int, std::vector<int16_t>*) { return false; }

}  // namespace calvor
