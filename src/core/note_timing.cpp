// The note timing plan: where the note lies in the sample, how the fixed part and the stretched
// part share the requested length, and how long the output is.
#include <cmath>
#include <cstdint>

#include "core/core.h"

namespace calvor {

namespace {

// The WAVE writer's 32-bit RIFF size field (36 + 2 n) must not wrap.
constexpr int64_t kMaxOutputLength = (INT64_C(0xFFFFFFFF) - 36) / 2;

bool fits_int32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// trunc(v) into *out when it fits int32; false otherwise (NaN included).
bool to_int32(double v, int32_t* out) {
  const double t = std::trunc(v);
  if (!fits_int32(t)) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

}  // namespace

Outcome plan_timing(int frame_count, double offset_samples, double length_req, double fixed_length,
                    double endblank, double velocity_factor, double min_stretch_ratio,
                    NoteTiming* timing) {
  // Every millisecond argument must give a sample count that a 32-bit integer holds.
  int32_t offset = 0, fixed = 0, requested = 0, endblank_samples = 0;
  if (!to_int32(offset_samples, &offset) || !to_int32(fixed_length * kSamplesPerMs, &fixed) ||
      !to_int32(length_req * kSamplesPerMs, &requested) ||
      !fits_int32(std::trunc(endblank * kSamplesPerMs)) ||
      !to_int32(-endblank * kSamplesPerMs, &endblank_samples)) {
    return Outcome::kInvalidParameter;
  }

  const int64_t available64 = static_cast<int64_t>(frame_count) - offset;
  if (available64 < INT32_MIN || available64 > INT32_MAX) return Outcome::kInvalidParameter;
  const int32_t available = static_cast<int32_t>(available64);

  int32_t length = 0;
  if (endblank > 0.0) {
    if (!to_int32(available - endblank * kSamplesPerMs, &length)) return Outcome::kInvalidParameter;
  } else {
    length = endblank_samples;  // trunc(-endblank * 44.1)
    if (available < length) length = available;
  }

  // Too short a usable source falls back to the whole rest of the sample.
  if (length <= 128) {
    length = available;
    if (length <= 128) return Outcome::kInvalidParameter;
  }

  double stretch_ratio = 1.0;
  if (length > fixed) {
    if (requested > fixed / velocity_factor) {
      const double stretched_out = requested - fixed / velocity_factor;
      stretch_ratio = stretched_out / static_cast<double>(static_cast<int64_t>(length) - fixed);
      if (min_stretch_ratio > 0.0 && stretch_ratio < min_stretch_ratio) {
        // Rather than play the stretched part faster than allowed, use less of the source.
        if (!to_int32(stretched_out / min_stretch_ratio + fixed, &length)) {
          return Outcome::kInvalidParameter;
        }
        stretch_ratio = min_stretch_ratio;
      }
    } else {
      if (!to_int32(requested * velocity_factor, &fixed)) return Outcome::kInvalidParameter;
      length = fixed;
    }
  } else {
    fixed = length;
    stretch_ratio = 1.0;
    if (requested > length / velocity_factor) {
      return Outcome::kNotEnoughSamples;
    }
    if (!to_int32(requested * velocity_factor, &fixed)) return Outcome::kInvalidParameter;
    length = fixed;
  }

  double out = 0.0;
  if (fixed > 0) {
    out = static_cast<double>(static_cast<int64_t>(length) - fixed) * stretch_ratio +
          fixed / velocity_factor;
  } else {
    out = length * stretch_ratio;
  }
  int32_t output_length = 0;
  if (!to_int32(out, &output_length) || output_length < 0 || output_length > kMaxOutputLength) {
    return Outcome::kInvalidParameter;
  }

  timing->offset_samples = offset;
  timing->fixed_samples = fixed;
  timing->source_length = length;
  timing->velocity_factor = velocity_factor;
  timing->stretch_ratio = stretch_ratio;
  timing->output_length = output_length;
  return Outcome::kOk;
}

}  // namespace calvor
