// The note: prepares the transform, windows and working arrays once, and runs the frame schedule
// on the calling thread, rendering every frame into the output; and its command-line form.
#include <climits>
#include <new>

#include "common/flags.h"
#include "driver/driver.h"
#include "input/input.h"
#include "reference/engine/reference_engine.h"

namespace calvor::reference {

int render_request(const RenderRequest& rq, double* output, int output_length) {
  const int frameSize = rq.frameSize;
  const int stepSize = rq.stepSize;
  // Only power-of-two frames the transform supports, with a positive hop, can be rendered.
  if (frameSize < 4 || frameSize > 2048 || stepSize <= 0) return 0;

  const EngineSettings& settings = rq.settings;
  FftPlan fft;
  if (fft_init(&fft, frameSize) != 0) return 0;

  NoteSchedule schedule;
  schedule.pitch_curve = rq.pitch_curve;
  schedule.point_count = rq.pitch_curve != nullptr && rq.point_count > 0 ? rq.point_count : 0;
  schedule.pitch_step = rq.pitch_step;
  schedule.freq_table = rq.freq_table;
  schedule.freq_count = rq.freq_count;
  schedule.freq_avg = rq.freq_avg;
  schedule.fixed_out_samples = fixed_output_samples(rq.fixed_samples, rq.velocity_factor);
  schedule.velocity_factor = rq.velocity_factor;
  schedule.stretch_ratio = rq.stretch_ratio;
  schedule.modulation_factor = rq.modulation_factor;
  schedule.offset_samples = rq.offset_samples;
  schedule.frameSize = frameSize;
  schedule.stepSize = stepSize;
  schedule.sample_rate = rq.source.sample_rate;
  schedule.stretch_noise_percent = settings.stretch_noise_percent;
  schedule.report = rq.report;
  finish_note_schedule(&schedule);

  // Frame starts and their last samples must stay within int.
  int frame_count = output_length / stepSize;
  const int max_frames = (INT_MAX - frameSize) / stepSize;
  if (frame_count > max_frames) frame_count = max_frames;

  // One block for the windows, the eight working arrays and the smoother's scratch.
  const int N = frameSize;
  const size_t total = static_cast<size_t>(2 * N + 8 * N + 1 + smooth_envelope_scratch_size(N));
  double* block = new (std::nothrow) double[total]();
  if (block == nullptr) {
    fft_free(&fft);
    return 0;
  }
  double* sine_window = block;
  double* hann_window = sine_window + N;
  FrameBuffers work;
  work.w1 = hann_window + N;
  work.w2 = work.w1 + N;
  work.w3 = work.w2 + N;
  work.w4 = work.w3 + N;
  work.w5 = work.w4 + N;
  work.w6 = work.w5 + N;
  work.w7 = work.w6 + N;
  work.w8 = work.w7 + N + 1;
  work.smooth_scratch = work.w8 + N;
  make_windows(N, sine_window, hann_window);

  SourceView source = rq.source;
  if (source.samples == nullptr || source.frames < 0) source.frames = 0;

  ScheduleState state;
  state.frame_phase = 0.25;
  state.prev_source_pos = rq.offset_samples;
  state.prev_period = 0.0;

  // One thread, whatever rq.threads asks: the frames in order, each added as it is rendered.
  for (int f = 0; f < frame_count; ++f) {
    const FramePlan plan = plan_frame(schedule, f, &state);
    render_frame(plan, settings, sine_window, hann_window, work, fft, source, N, output,
                 output_length);
  }

  delete[] block;
  fft_free(&fft);
  return 0;
}

int render_note(const double* pitch_curve, int pitch_step, const double* freq_table, int freq_count,
                double freq_avg, int fixed_samples, double velocity_factor, double stretch_ratio,
                double modulation_factor, const int16_t* samples, int sample_frames,
                int offset_samples, int /*source_length*/, int frameSize, int stepSize,
                double* output, int output_length) {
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
  rq.settings = read_engine_settings(flag_string());
  return reference::render_request(rq, output, output_length);
}

}  // namespace calvor::reference
