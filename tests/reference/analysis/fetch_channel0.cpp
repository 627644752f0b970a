/*
 * Converts a run of channel 0 to doubles, with channel0_at supplying zeros wherever the run leaves
 * the sample.
 */
#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

void fetch_channel0(double* dst, const int16_t* samples, int frame_count, int channels,
                    int64_t start, int count) {
  for (int i = 0; i < count; ++i) dst[i] = channel0_at(samples, frame_count, channels, start + i);
}

}  // namespace reference
}  // namespace calvor
