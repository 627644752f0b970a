// The note: prepares the transform, windows and working arrays once, and runs the frame schedule
// on the calling thread, rendering every frame into the output.
#include <climits>
#include <new>

#include "reference/engine/reference_engine.h"

namespace calvor::reference {

bool render_request(const RenderRequest& rq, double* output, int output_length) {
  const int frame_size = rq.frame_size;
  const int step_size = rq.step_size;
  // Only power-of-two frames the transform supports, with a positive hop, can be rendered.
  if (frame_size < 4 || frame_size > 2048 || step_size <= 0) return false;

  const EngineSettings& settings = rq.settings;
  FftPlan fft;
  const int planned = fft_init(&fft, frame_size);
  if (planned == 2) throw std::bad_alloc();
  if (planned != 0) return false;

  NoteSchedule schedule;
  ScheduleState state;
  start_note_schedule(rq, &schedule, &state);

  // Frame starts and their last samples must stay within int.
  int frame_count = output_length / step_size;
  const int max_frames = (INT_MAX - frame_size) / step_size;
  if (frame_count > max_frames) frame_count = max_frames;

  // One block for the windows, the eight working arrays and the smoother's scratch.
  const int N = frame_size;
  const size_t total = static_cast<size_t>(2 * N + 8 * N + 1 + smooth_envelope_scratch_size(N));
  double* block = new (std::nothrow) double[total]();
  if (block == nullptr) {
    fft_free(&fft);
    throw std::bad_alloc();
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
  return true;
}

}  // namespace calvor::reference
