// The note: prepares the transform, windows and working arrays once, and runs the frame
// schedule, rendering every frame into the output, on the calling thread or on several.
#include <climits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/piece_pool.h"
#include "common/workers.h"
#include "engine/engine.h"

namespace calvor {

namespace {

// Frames each thread should have at least; a shorter note is not worth a thread's start.
constexpr int kMinFramesPerWorker = 16;
// Frames planned and not yet in the output, per thread.
constexpr int kSlotsPerWorker = 8;

// One note's frames on several threads: planned in frame order (the schedule carries state from
// frame to frame), each rendered into a slot of its own with its thread's working arrays, then
// reported and added into the output in frame order on the calling thread, so that the additions
// and the lines are those of one thread.
struct NoteFrames {
  NoteSchedule schedule;  // as the note's, without the reporter: the lines come in order at the end
  ScheduleState state;
  const Reporter* report = nullptr;
  const EngineSettings* settings = nullptr;
  const double* sine_window = nullptr;
  const double* hann_window = nullptr;
  const FftPlan* fft = nullptr;
  const SourceView* source = nullptr;
  int N = 0;
  double* output = nullptr;
  int output_length = 0;
  int slot_count = 0;
  std::vector<double> slots;  // slot_count frames of addends
  std::vector<FramePlan> slot_plan;
  std::vector<char> slot_active;
  std::vector<FrameBuffers> work;  // per thread
};

// The frames on up to `workers` threads: false, having rendered nothing, when the slots cannot be
// had; fewer threads when working arrays or threads cannot be had. What a step throws comes
// through.
bool render_frames_on_threads(NoteFrames* nf, const FrameBuffers& own, int frame_count,
                              int workers) {
  const int N = nf->N;
  std::vector<std::unique_ptr<double[]>> blocks;
  try {
    nf->work.push_back(own);
    for (int t = 1; t < workers; ++t) {
      std::unique_ptr<double[]> b(new (std::nothrow) double[frame_buffers_size(N)]());
      if (!b) break;
      nf->work.push_back(frame_buffers_layout(b.get(), N));
      blocks.push_back(std::move(b));
    }
    workers = static_cast<int>(nf->work.size());
    nf->slot_count = kSlotsPerWorker * workers;
    nf->slots.assign(static_cast<size_t>(nf->slot_count) * N, 0.0);
    nf->slot_plan.assign(nf->slot_count, FramePlan());
    nf->slot_active.assign(nf->slot_count, 0);
  } catch (const std::bad_alloc&) {
    return false;  // one thread renders the same bits without them
  }
  // Each step captures one pointer, which the function objects hold without allocating.
  PieceSteps steps;
  steps.begin = [nf](int f) {
    nf->slot_plan[f % nf->slot_count] = plan_frame(nf->schedule, f, &nf->state);
  };
  steps.work = [nf](int f, int worker) {
    const int slot = f % nf->slot_count;
    nf->slot_active[slot] = render_frame_addends(
        nf->slot_plan[slot], *nf->settings, nf->sine_window, nf->hann_window, nf->work[worker],
        *nf->fft, *nf->source, nf->N, nf->slots.data() + static_cast<size_t>(slot) * nf->N);
  };
  steps.done = [nf](int f) {
    const int slot = f % nf->slot_count;
    const FramePlan& plan = nf->slot_plan[slot];
    report_frame(nf->report, plan);
    if (nf->slot_active[slot] != 0) {
      add_frame(plan, nf->slots.data() + static_cast<size_t>(slot) * nf->N, nf->N, nf->output,
                nf->output_length);
    }
  };
  run_pieces_in_order(frame_count, workers, nf->slot_count, steps);
  return true;
}

// Releases the plan's tables however the note ends.
struct FftTables {
  FftPlan plan;
  ~FftTables() { fft_free(&plan); }
};

}  // namespace

bool render_request(const RenderRequest& rq, double* output, int output_length) {
  const int frame_size = rq.frame_size;
  const int step_size = rq.step_size;
  // Only power-of-two frames the transform supports, with a positive hop, can be rendered.
  if (frame_size < 4 || frame_size > 2048 || step_size <= 0) return false;

  const EngineSettings& settings = rq.settings;
  FftTables tables;
  const FftPlan& fft = tables.plan;
  const int planned = fft_init(&tables.plan, frame_size);
  if (planned == 2) throw std::bad_alloc();
  if (planned != 0) return false;

  NoteSchedule schedule;
  ScheduleState state;
  start_note_schedule(rq, &schedule, &state);

  // Frame starts and their last samples must stay within int.
  int frame_count = output_length / step_size;
  const int max_frames = (INT_MAX - frame_size) / step_size;
  if (frame_count > max_frames) frame_count = max_frames;

  // One block for the windows and the working arrays, zeroed once.
  const int N = frame_size;
  const size_t total = static_cast<size_t>(2 * N) + static_cast<size_t>(frame_buffers_size(N));
  const std::unique_ptr<double[]> block(new double[total]());
  double* sine_window = block.get();
  double* hann_window = sine_window + N;
  const FrameBuffers work = frame_buffers_layout(hann_window + N, N);
  make_windows(N, sine_window, hann_window);

  SourceView source = rq.source;
  if (source.samples == nullptr || source.frames < 0) source.frames = 0;

  const int workers = worker_count(rq.threads, frame_count, kMinFramesPerWorker);
  bool rendered = false;
  if (workers > 1) {
    NoteFrames nf;
    nf.schedule = schedule;
    nf.schedule.report = nullptr;
    nf.state = state;
    nf.report = rq.report;
    nf.settings = &settings;
    nf.sine_window = sine_window;
    nf.hann_window = hann_window;
    nf.fft = &fft;
    nf.source = &source;
    nf.N = N;
    nf.output = output;
    nf.output_length = output_length;
    rendered = render_frames_on_threads(&nf, work, frame_count, workers);
  }
  if (!rendered) {
    for (int f = 0; f < frame_count; ++f) {
      const FramePlan plan = plan_frame(schedule, f, &state);
      render_frame(plan, settings, sine_window, hann_window, work, fft, source, N, output,
                   output_length);
    }
  }

  return true;
}

}  // namespace calvor
