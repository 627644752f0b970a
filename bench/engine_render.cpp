// Rendering one note: the engine against the straightforward evaluation kept as the yardstick, per
// frame size; the cost per second of output at 1, 4 and 16 seconds; and the whole `calvor`
// process on a one-second note with a cache file, with its peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "common/vector_paths.h"
#include "engine/engine.h"
#include "input/input.h"
#include "reference/engine/reference_engine.h"
#include "support/wav_fixture.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;

// A voice with a gentle vibrato around 220 Hz, with its zero tail.
std::vector<int16_t> vibrato_voice(int frames) {
  std::vector<int16_t> x = calvor::testing::synth_voice(frames, kRate, [](double t) {
    return 220.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t));
  });
  x.resize(x.size() + calvor::kExtraFrames, 0);
  return x;
}

// One note: output_length samples at 330 Hz (a fifth up) from a source of source_frames frames,
// the part beyond the fixed 120 ms stretched to fit.
struct NoteCase {
  std::vector<int16_t> x;
  int frames = 0;
  std::vector<double> table;
  std::vector<double> curve;
  int output_length = 0;
  int offset = 2000;
  int fixed = 5292;
  double stretch = 1.0;
};

NoteCase make_case(int source_frames, int output_length) {
  NoteCase c;
  c.frames = source_frames;
  c.x = vibrato_voice(source_frames);
  c.table.assign(source_frames / 256 + 2, 220.0);
  c.output_length = output_length;
  c.curve.assign(output_length / 256 + 2, 330.0);
  const int usable = source_frames - c.offset - c.fixed - 4096;
  c.stretch = static_cast<double>(output_length - c.fixed) / usable;
  return c;
}

// The engine's request for the case: no flags, a mono source at kRate, no progress lines (the
// benchmark's own output stays readable), the calling thread alone.
calvor::RenderRequest request_of(const NoteCase& c, int frame_size) {
  calvor::RenderRequest rq;
  rq.pitch_curve = c.curve.data();
  rq.point_count = static_cast<int>(c.curve.size());
  rq.pitch_step = 256;
  rq.freq_table = c.table.data();
  rq.freq_count = static_cast<int>(c.table.size());
  rq.freq_avg = 220.0;
  rq.fixed_samples = c.fixed;
  rq.stretch_ratio = c.stretch;
  rq.offset_samples = c.offset;
  rq.source.samples = c.x.data();
  rq.source.frames = c.frames + calvor::kExtraFrames;
  rq.source.channels = 1;
  rq.source.sample_rate = kRate;
  rq.frame_size = frame_size;
  rq.step_size = frame_size / 4;
  rq.settings = calvor::read_flag_settings("").engine;
  return rq;
}

template <typename Render>
void render_with(Render render, const NoteCase& c, int frame_size, std::vector<double>* out) {
  out->assign(c.output_length, 0.0);
  render(request_of(c, frame_size), out->data(), c.output_length);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The engine per frame size; counters: the yardstick's time for the same note and the ratio.
void BM_RenderNote(benchmark::State& state) {
  const int frame_size = static_cast<int>(state.range(0));
  const NoteCase c = make_case(2 * kRate, kRate);
  std::vector<double> out;

  // The yardstick, timed in the same run (best of three).
  double reference_s = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    render_with(calvor::reference::render_request, c, frame_size, &out);
    reference_s = std::min(reference_s, seconds_since(t0));
  }

  double best_s = 1e30;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    render_with(calvor::render_request, c, frame_size, &out);
    best_s = std::min(best_s, seconds_since(t0));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["reference_ms"] = reference_s * 1e3;
  state.counters["best_ms"] = best_s * 1e3;
  state.counters["speedup"] = reference_s / best_s;
}
BENCHMARK(BM_RenderNote)->Arg(1024)->Arg(512)->Arg(256)->Unit(benchmark::kMillisecond);

// The engine on each vector path (0 plain, 1 128-bit, 2 256-bit, 3 512-bit), frame 1024: best_ms
// for the path, widest_ms for the processor's widest path timed in the same run, and their ratio
// (vs_widest).
void BM_RenderNotePath(benchmark::State& state) {
  const auto path = static_cast<calvor::VectorPath>(state.range(0));
  if (path > calvor::processor_vector_path()) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const NoteCase c = make_case(2 * kRate, kRate);
  std::vector<double> out;
  auto best_of = [&](calvor::VectorPath p, int runs) {
    calvor::set_vector_path_cap(p);
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      render_with(calvor::render_request, c, 1024, &out);
      best = std::min(best, seconds_since(t0));
    }
    return best;
  };
  const double widest_s = best_of(calvor::processor_vector_path(), 5);
  calvor::set_vector_path_cap(path);
  double best_s = 1e30;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    render_with(calvor::render_request, c, 1024, &out);
    best_s = std::min(best_s, seconds_since(t0));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  calvor::set_vector_path_cap(calvor::VectorPath::k512);
  state.SetLabel(calvor::vector_path_name(path));
  state.counters["best_ms"] = best_s * 1e3;
  state.counters["widest_ms"] = widest_s * 1e3;
  state.counters["vs_widest"] = best_s / widest_s;
}
BENCHMARK(BM_RenderNotePath)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The engine on 1, 2, 4 and 8 threads (frames of 512 and 1024, the widest path): best_ms, and
// one_thread_ms and the ratio (vs_one_thread) from the same run. The note's bits are the same for
// every count.
void BM_RenderNoteThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int frame_size = static_cast<int>(state.range(1));
  const NoteCase c = make_case(2 * kRate, kRate);
  std::vector<double> out;
  auto render_on = [&](int t) {
    calvor::RenderRequest rq = request_of(c, frame_size);
    rq.threads = t;
    out.assign(c.output_length, 0.0);
    const auto t0 = std::chrono::steady_clock::now();
    calvor::render_request(rq, out.data(), c.output_length);
    return seconds_since(t0);
  };
  double one_s = 1e30;
  for (int r = 0; r < 5; ++r) one_s = std::min(one_s, render_on(1));
  double best_s = 1e30;
  for (auto _ : state) {
    best_s = std::min(best_s, render_on(threads));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["best_ms"] = best_s * 1e3;
  state.counters["one_thread_ms"] = one_s * 1e3;
  state.counters["vs_one_thread"] = best_s / one_s;
}
BENCHMARK(BM_RenderNoteThreads)
    ->ArgsProduct({{1, 2, 4, 8}, {512, 1024}})
    ->Unit(benchmark::kMillisecond);

// Cost per second of output at 1, 4 and 16 seconds (frame 1024): flat when the cost is linear.
void BM_RenderLength(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const NoteCase c = make_case((seconds + 1) * kRate, seconds * kRate);
  std::vector<double> out;
  double best_s = 1e30;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    render_with(calvor::render_request, c, 1024, &out);
    best_s = std::min(best_s, seconds_since(t0));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["best_ms_per_output_s"] = best_s * 1e3 / seconds;
}
BENCHMARK(BM_RenderLength)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The whole process as a host starts it: a one-second note (frame 512 by the sample's pitch) from
// a two-second voice whose cache file exists. Counter: the largest peak resident size of a run
// as the children's usage gives it, an upper bound (a spawned child starts with this process's
// high-water mark; bench_whole_process reads calvor's own at its exit).
// Argument: the vector path as CALVOR_VECTOR caps it (0 plain ... 3 512-bit; 4 leaves it unset).
void BM_Process(benchmark::State& state) {
  const int capped = static_cast<int>(state.range(0));
  std::vector<std::string> env_words;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("CALVOR_VECTOR=", 0) != 0) env_words.push_back(*e);
  }
  if (capped < 4) {
    const auto path = static_cast<calvor::VectorPath>(capped);
    if (path > calvor::processor_vector_path()) {
      state.SkipWithError("this processor lacks the path");
      return;
    }
    env_words.push_back(std::string("CALVOR_VECTOR=") + calvor::vector_path_name(path));
    state.SetLabel(calvor::vector_path_name(path));
  }
  std::vector<char*> env;
  for (std::string& e : env_words) env.push_back(&e[0]);
  env.push_back(nullptr);
  const std::string dir = calvor::testing::temp_dir("bench_engine");
  const std::string in = dir + "/voice.wav";
  const std::string out = dir + "/note.wav";
  std::vector<int16_t> x = vibrato_voice(2 * kRate);
  x.resize(2 * kRate);
  calvor::testing::write_bytes(in, calvor::testing::wave_image(x, 1, kRate));
  std::vector<std::string> args = {CALVOR_BINARY, in,     out,   "E4", "100", "",
                                   "0",           "1000", "120", "44", "100", "100"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  auto run = [&]() {
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), env.data()) != 0) return -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  if (run() != 0) {  // the first run leaves the cache file
    state.SkipWithError("calvor did not render the note");
    return;
  }
  for (auto _ : state) {
    if (run() != 0) {
      state.SkipWithError("calvor did not render the note");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_Process)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
