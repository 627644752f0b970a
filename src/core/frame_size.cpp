// The analysis frame size and the hop between output frames.
#include "core/core.h"

namespace calvor {

void choose_frame_size(int frame_choice, uint32_t sample_rate, double freq_avg, int* frame_size,
                       int* step_size) {
  int f = frame_choice;
  if (f == 0) {
    // Longer frames for lower voices, so that a frame always spans several periods.
    const double r = static_cast<double>(sample_rate);
    if (r / 256.0 > freq_avg) {
      f = 1;
    } else if (r / 128.0 > freq_avg) {
      f = 2;
    } else {
      f = 3;
    }
  }
  if (f == 1) {
    *frame_size = 1024;
  } else if (f == 2) {
    *frame_size = 512;
  } else {
    *frame_size = 256;
  }
  *step_size = *frame_size / 4;
}

}  // namespace calvor
