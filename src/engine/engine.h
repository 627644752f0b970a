// Calvor resynthesis engine: renders one note frame by frame.
#pragma once

#include <cstdint>

namespace calvor {

// Renders the note and adds it into output (output_length doubles, on the 16-bit scale; the
// caller zeroes it). pitch_curve: target Hz per pitch point, pitch_step output samples apart.
// freq_table: freq_count source Hz per hop of 256 frames (55 Hz or less = unvoiced). samples:
// channel-interleaved int16 with sample_frames readable frames (data and zero tail); frames
// beyond read as 0. Timing arguments as planned by the driver. frameSize is 256, 512 or 1024 and
// stepSize a quarter of it. Reads channels and sampleRate from g_wave_format and the engine flags
// from the process-wide flag string; prints one progress line per frame. Returns 0.
int render_note(const double* pitch_curve, int pitch_step, const double* freq_table,
                int freq_count, double freq_avg, int fixed_samples, double velocity_factor,
                double stretch_ratio, double modulation_factor, const int16_t* samples,
                int sample_frames, int offset_samples, int source_length, int frameSize,
                int stepSize, double* output, int output_length);

}  // namespace calvor
