// The note: prepares the transform, windows and working arrays once, and runs the frame
// schedule, rendering every frame into the output.
#include <climits>
#include <new>

#include "engine/engine.h"

namespace calvor {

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

  // One block for the windows and the working arrays, zeroed once.
  const int N = frameSize;
  const size_t total = static_cast<size_t>(2 * N) + static_cast<size_t>(frame_buffers_size(N));
  double* block = new (std::nothrow) double[total]();
  if (block == nullptr) {
    fft_free(&fft);
    return 0;
  }
  double* sine_window = block;
  double* hann_window = sine_window + N;
  const FrameBuffers work = frame_buffers_layout(hann_window + N, N);
  make_windows(N, sine_window, hann_window);

  SourceView source = rq.source;
  if (source.samples == nullptr || source.frames < 0) source.frames = 0;

  ScheduleState state;
  state.frame_phase = 0.25;
  state.prev_source_pos = rq.offset_samples;
  state.prev_period = 0.0;

  for (int f = 0; f < frame_count; ++f) {
    const FramePlan plan = plan_frame(schedule, f, &state);
    render_frame(plan, settings, sine_window, hann_window, work, fft, source, N, output,
                 output_length);
  }

  delete[] block;
  fft_free(&fft);
  return 0;
}

}  // namespace calvor
