// The command line's forms of the note's steps: the core's result, with the line the run prints
// for it.
#include <cstdio>

#include "common/flag_settings.h"
#include "driver/driver.h"

namespace calvor {

int invalid_parameter() {
  std::printf("Invalid parameter error.\n");
  return kExitInvalidParameter;
}

// timing is filled only on success. With velocity factor 1, 4000 usable samples, a 120 ms fixed
// part (5292 samples) and 1000 ms requested (44100), the source cannot cover the note and the
// second message prints.
int plan_note_timing(int frame_count, double offset_samples, double length_req, double fixed_length,
                     double endblank, double velocity_factor, const char* flags,
                     NoteTiming* timing) {
  const int code =
      plan_timing(frame_count, offset_samples, length_req, fixed_length, endblank, velocity_factor,
                  read_flag_settings(flags).min_stretch_ratio, timing);
  if (code == kExitInvalidParameter) return invalid_parameter();
  if (code == kExitNotEnoughSamples) std::printf("Not enough samples error.\n");
  return code;
}

// The null cents make the core decode the bend text instead. Lack of memory is returned without a
// line.
int build_pitch_curve(double base_frequency, int32_t output_length, const char* tempo,
                      const char* bend, PitchCurve* curve) {
  const int code = make_pitch_curve(base_frequency, output_length, tempo, bend, nullptr, 0, curve);
  return code == kExitInvalidParameter ? invalid_parameter() : code;
}

// Smoothing alters y in place, but the gain is only computed here and applied by passing it to
// write_wav. The output line prints before the write, so it appears even when that fails.
bool finish_output(double* y, int32_t n, const char* outfile, double volume_factor) {
  const double gain = finish_note_level(y, n, read_flag_settings(flag_string()), volume_factor);
  std::printf("Output file: %s       \n", outfile);
  return write_wav(y, n, outfile, gain) == 1;
}

}  // namespace calvor
