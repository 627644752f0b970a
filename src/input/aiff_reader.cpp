// Placeholder until the AIFF reader lands: every AIFF file is refused.
#include <cstdio>
#include <cstdlib>

#include "input/input.h"

namespace calvor {

void load_aiff(const char*, WaveFormat*, int, std::vector<int16_t>*) {
  std::printf("AIFF input is not built yet\n");
  std::exit(-1);
}

}  // namespace calvor
