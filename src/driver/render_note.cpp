// The engine as the command line calls it: the note's arguments in their traditional order, the
// sample's channels and rate from the run's format record and the engine flags from its flag
// string.
#include "common/flag_settings.h"
#include "driver/driver.h"
#include "engine/engine.h"

namespace calvor {

RenderRequest command_line_request(const double* pitch_curve, int pitch_step,
                                   const double* freq_table, int freq_count, double freq_avg,
                                   int fixed_samples, double velocity_factor, double stretch_ratio,
                                   double modulation_factor, const int16_t* samples,
                                   int sample_frames, int offset_samples, int /*source_length*/,
                                   int frameSize, int stepSize, int output_length) {
  RenderRequest rq;
  rq.pitch_curve = pitch_curve;
  // The pitch curve holds a point at or beyond the last output sample and one more.
  rq.point_count = (pitch_step > 0 && output_length >= 0) ? output_length / pitch_step + 2 : 0;
  rq.pitch_step = pitch_step;
  rq.freq_table = freq_table;
  rq.freq_count = freq_count;
  rq.freq_avg = freq_avg;
  rq.fixed_samples = fixed_samples;
  rq.velocity_factor = velocity_factor;
  rq.stretch_ratio = stretch_ratio;
  rq.modulation_factor = modulation_factor;
  rq.offset_samples = offset_samples;
  rq.source.samples = samples;
  rq.source.frames = (samples != nullptr && sample_frames > 0) ? sample_frames : 0;
  rq.source.channels = g_wave_format.channels;
  rq.source.sample_rate = static_cast<double>(g_wave_format.sampleRate);
  rq.frameSize = frameSize;
  rq.stepSize = stepSize;
  rq.settings = read_flag_settings(flag_string()).engine;
  rq.report = stdout_reporter();
  return rq;
}

int render_note(const double* pitch_curve, int pitch_step, const double* freq_table, int freq_count,
                double freq_avg, int fixed_samples, double velocity_factor, double stretch_ratio,
                double modulation_factor, const int16_t* samples, int sample_frames,
                int offset_samples, int source_length, int frameSize, int stepSize, double* output,
                int output_length) {
  const RenderRequest rq = command_line_request(
      pitch_curve, pitch_step, freq_table, freq_count, freq_avg, fixed_samples, velocity_factor,
      stretch_ratio, modulation_factor, samples, sample_frames, offset_samples, source_length,
      frameSize, stepSize, output_length);
  return render_request(rq, output, output_length);
}

}  // namespace calvor
