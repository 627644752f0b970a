// The note: prepares the transform, windows and working arrays once, and runs the frame
// schedule, rendering every frame into the output, on the calling thread or on several.
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/workers.h"
#include "engine/engine.h"

namespace calvor {

namespace {

// Frames each thread should have at least; a shorter note is not worth a thread's start.
constexpr int kMinFramesPerWorker = 16;
// Finished frames waiting for their turn in the output, per thread.
constexpr int kSlotsPerWorker = 8;

// What the threads of one note share. The schedule is run under the lock in frame order (it
// carries state from frame to frame and prints the progress lines); the frames are rendered
// outside it, each into a slot of its own; whichever thread finds the next frame in order
// finished adds it into the output, so the additions keep the one-thread order exactly.
struct FramePool {
  const NoteSchedule* schedule = nullptr;
  const EngineSettings* settings = nullptr;
  const double* sine_window = nullptr;
  const double* hann_window = nullptr;
  const FftPlan* fft = nullptr;
  const SourceView* source = nullptr;
  int N = 0;
  double* output = nullptr;
  int output_length = 0;
  int frame_count = 0;

  int slot_count = 0;
  std::vector<double> slots;  // slot_count frames of addends
  std::vector<FramePlan> slot_plan;
  std::vector<int> slot_state;  // kFree, kActive (addends ready) or kSilent (nothing to add)

  std::mutex lock;
  std::condition_variable room;  // a slot came free
  ScheduleState state;
  int next = 0;   // next frame to plan
  int added = 0;  // frames already in the output
  bool adding = false;
};

constexpr int kFree = 0;
constexpr int kActive = 1;
constexpr int kSilent = 2;
constexpr int kRendering = 3;

void work_on_frames(FramePool* pool, const FrameBuffers& work) {
  std::unique_lock<std::mutex> held(pool->lock);
  for (;;) {
    while (pool->next < pool->frame_count && pool->next - pool->added >= pool->slot_count) {
      pool->room.wait(held);
    }
    if (pool->next >= pool->frame_count) return;
    const int f = pool->next++;
    const int slot = f % pool->slot_count;
    const FramePlan plan = plan_frame(*pool->schedule, f, &pool->state);
    pool->slot_plan[slot] = plan;
    pool->slot_state[slot] = kRendering;
    held.unlock();
    double* addend = pool->slots.data() + static_cast<size_t>(slot) * pool->N;
    const bool active =
        render_frame_addends(plan, *pool->settings, pool->sine_window, pool->hann_window, work,
                             *pool->fft, *pool->source, pool->N, addend);
    held.lock();
    pool->slot_state[slot] = active ? kActive : kSilent;
    if (pool->adding) continue;  // the thread adding now takes this frame in its turn
    pool->adding = true;
    while (pool->added < pool->frame_count) {
      const int s = pool->added % pool->slot_count;
      const int st = pool->slot_state[s];
      if (st != kActive && st != kSilent) break;
      held.unlock();
      if (st == kActive) {
        add_frame(pool->slot_plan[s], pool->slots.data() + static_cast<size_t>(s) * pool->N,
                  pool->N, pool->output, pool->output_length);
      }
      held.lock();
      pool->slot_state[s] = kFree;
      ++pool->added;
      pool->room.notify_all();
    }
    pool->adding = false;
  }
}

// The frames on `workers` threads (the calling one among them), each extra thread with working
// arrays of its own. False, having rendered nothing, when the pool cannot be set up; fewer
// threads than asked for when some cannot be started.
bool render_frames_on_threads(FramePool* pool, const FrameBuffers& work, int workers) {
  const int N = pool->N;
  std::vector<std::unique_ptr<double[]>> blocks;
  std::vector<FrameBuffers> extra;
  try {
    pool->slot_count = kSlotsPerWorker * workers;
    pool->slots.assign(static_cast<size_t>(pool->slot_count) * N, 0.0);
    pool->slot_plan.assign(pool->slot_count, FramePlan());
    pool->slot_state.assign(pool->slot_count, kFree);
    for (int t = 1; t < workers; ++t) {
      blocks.emplace_back(new (std::nothrow) double[frame_buffers_size(N)]());
      if (!blocks.back()) {
        blocks.pop_back();
        break;
      }
      extra.push_back(frame_buffers_layout(blocks.back().get(), N));
    }
  } catch (...) {
    return false;
  }
  std::vector<std::thread> threads;
  for (const FrameBuffers& w : extra) {
    try {
      threads.emplace_back(work_on_frames, pool, std::cref(w));
    } catch (...) {
      break;  // the threads started, and this one, render the rest
    }
  }
  work_on_frames(pool, work);
  for (std::thread& t : threads) t.join();
  return true;
}

}  // namespace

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

  const int workers = worker_count(rq.threads, frame_count, kMinFramesPerWorker);
  bool rendered = false;
  if (workers > 1) {
    FramePool pool;
    pool.schedule = &schedule;
    pool.settings = &settings;
    pool.sine_window = sine_window;
    pool.hann_window = hann_window;
    pool.fft = &fft;
    pool.source = &source;
    pool.N = N;
    pool.output = output;
    pool.output_length = output_length;
    pool.frame_count = frame_count;
    pool.state = state;
    rendered = render_frames_on_threads(&pool, work, workers);
  }
  if (!rendered) {
    for (int f = 0; f < frame_count; ++f) {
      const FramePlan plan = plan_frame(schedule, f, &state);
      render_frame(plan, settings, sine_window, hann_window, work, fft, source, N, output,
                   output_length);
    }
  }

  delete[] block;
  fft_free(&fft);
  return 0;
}

}  // namespace calvor
