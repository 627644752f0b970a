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
  ScheduleState state;
  start_note_schedule(rq, &schedule, &state);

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
                int offset_samples, int source_length, int frameSize, int stepSize, double* output,
                int output_length) {
  RenderRequest rq = command_line_request(pitch_curve, pitch_step, freq_table, freq_count, freq_avg,
                                          fixed_samples, velocity_factor, stretch_ratio,
                                          modulation_factor, samples, sample_frames, offset_samples,
                                          source_length, frameSize, stepSize, output_length);
  rq.report = nullptr;
  return reference::render_request(rq, output, output_length);
}

}  // namespace calvor::reference
