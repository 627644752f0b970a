#include <algorithm>

#include "analysis/analysis.h"

namespace calvor {

void fetch_channel0(double* dst, const int16_t* samples, int frame_count, int channels,
                    int64_t start, int count) {
  if (count <= 0) return;
  // The frames inside the sample, [begin, end) of dst, without a bounds test per frame.
  const int64_t begin = std::min<int64_t>(count, std::max<int64_t>(0, -start));
  const int64_t end = std::max(begin, std::min<int64_t>(count, frame_count - start));
  for (int64_t i = 0; i < begin; ++i) dst[i] = 0.0;
  if (end > begin) {
    const int16_t* src = samples + (start + begin) * channels;
    if (channels == 1) {
      for (int64_t i = begin; i < end; ++i) dst[i] = static_cast<double>(src[i - begin]);
    } else {
      for (int64_t i = begin; i < end; ++i) {
        dst[i] = static_cast<double>(src[(i - begin) * channels]);
      }
    }
  }
  for (int64_t i = end; i < count; ++i) dst[i] = 0.0;
}

}  // namespace calvor
