// The pitch curve: one target frequency per pitch point, from the base frequency and the
// optional tempo and pitch-bend arguments.
#include <cmath>
#include <memory>
#include <new>

#include "common/flags.h"
#include "core/core.h"

namespace calvor {

Outcome make_pitch_curve(double base_frequency, int32_t output_length, const char* tempo,
                         const char* bend, const int32_t* bend_cents, int32_t bend_count,
                         PitchCurve* curve) {
  if (output_length < 0) return Outcome::kInvalidParameter;
  const bool bend_form =
      tempo != nullptr && (bend != nullptr || bend_cents != nullptr) && tempo[0] == '!';

  int64_t step = 256;
  int64_t count = 0;  // the last point index
  if (bend_form) {
    double bpm = 0.0;
    scan_real(tempo + 1, &bpm);
    if (bpm == 0.0) bpm = 120.0;
    // One pitch point per ninety-sixth of a beat, rounded half up.
    const double spacing = std::trunc(0.625 / bpm * 44100.0 + 0.5);
    // A very fast or negative tempo leaves no usable spacing.
    if (!(spacing >= 1.0) || spacing > 2147483647.0) return Outcome::kInvalidParameter;
    step = static_cast<int64_t>(spacing);
    count = output_length / step + 1;
  } else {
    count = output_length / step + 1;
  }
  const int64_t point_count = count + 1;
  if (point_count > INT32_MAX) return Outcome::kInvalidParameter;

  DoubleArray frequencies = make_zeroed_doubles(static_cast<size_t>(point_count));
  if (!frequencies) return Outcome::kNoMemory;

  if (bend_form) {
    std::unique_ptr<int32_t[]> cents(new (std::nothrow) int32_t[point_count]());
    if (!cents) return Outcome::kNoMemory;
    if (bend_cents != nullptr) {
      const int64_t n = bend_count < point_count ? bend_count : point_count;
      for (int64_t i = 0; i < n; ++i) cents[static_cast<size_t>(i)] = bend_cents[i];
    } else {
      decode_pitch_bend(bend, cents.get(), static_cast<int32_t>(point_count));
    }
    const double per_cent = 1.0 / 1200.0;
    for (int64_t i = 0; i <= count; ++i) {
      const int32_t c = cents[static_cast<size_t>(i)];
      frequencies[static_cast<size_t>(i)] =
          c == 0 ? base_frequency : base_frequency * std::pow(2.0, c * per_cent);
    }
  } else {
    for (int64_t i = 0; i < point_count; ++i) frequencies[static_cast<size_t>(i)] = base_frequency;
  }

  curve->frequencies = std::move(frequencies);
  curve->pitch_step = static_cast<int32_t>(step);
  curve->point_count = static_cast<int32_t>(point_count);
  return Outcome::kOk;
}

}  // namespace calvor
