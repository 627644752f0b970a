// Pitch analysis of voiced 44.1 kHz samples, the optimised procedures beside the straightforward
// evaluation kept as the yardstick. BM_EstimatePitch reports the optimised time per second of
// audio (s_per_audio_s); BM_AnalysisRatio times both alternately on the same sample and reports
// both per second of audio and the yardstick's time over the optimised one's (ratio), which
// drifts less than absolute times on a shared machine. BM_EstimatePitchThreads times the analysis
// on 1, 2 and 4 threads alternately with one thread in the same run.
#include "analysis/analysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "common/vector_paths.h"
#include "reference/analysis/reference_analysis.h"
#include "support/wav_fixture.h"

namespace {

// A voice with a gentle vibrato, so that every hop's period differs a little.
std::vector<int16_t> voice(int frames) {
  return calvor::testing::synth_voice(frames, 44100.0, [](double t) {
    return 196.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t));
  });
}

void report_rate(benchmark::State& state, int seconds) {
  // Items are seconds of audio: the inverse of the reported rate is the time per second.
  state.SetItemsProcessed(state.iterations() * seconds);
  state.counters["s_per_audio_s"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EstimatePitch(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const int frames = 44100 * seconds;
  const std::vector<int16_t> x = voice(frames);
  for (auto _ : state) {
    calvor::FrequencyTable table;
    const bool ok = calvor::estimate_pitch(x.data(), frames, 1, 44100, false, &table);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(table.freq.data());
  }
  report_rate(state, seconds);
}
BENCHMARK(BM_EstimatePitch)->Arg(1)->Arg(3)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The analysis of a 3-s sample on each vector path (0 plain ... 3 512-bit): ms_per_audio_s, and
// its ratio to the processor's widest path timed in the same run (vs_widest).
void BM_EstimatePitchPath(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto path = static_cast<calvor::VectorPath>(state.range(0));
  if (path > calvor::processor_vector_path()) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const int seconds = 3;
  const int frames = 44100 * seconds;
  const std::vector<int16_t> x = voice(frames);
  auto once = [&]() {
    calvor::FrequencyTable table;
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(calvor::estimate_pitch(x.data(), frames, 1, 44100, false, &table));
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  double widest_s = 1e30;
  calvor::set_vector_path_cap(calvor::processor_vector_path());
  for (int r = 0; r < 3; ++r) widest_s = std::min(widest_s, once());
  calvor::set_vector_path_cap(path);
  double best_s = 1e30;
  for (auto _ : state) best_s = std::min(best_s, once());
  calvor::set_vector_path_cap(calvor::VectorPath::k512);
  state.SetLabel(calvor::vector_path_name(path));
  state.counters["ms_per_audio_s"] = 1e3 * best_s / seconds;
  state.counters["vs_widest"] = best_s / widest_s;
}
BENCHMARK(BM_EstimatePitchPath)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The analysis of a sample of range(1) seconds on range(0) threads, alternately with one thread
// on the same sample: the best time per second of audio (ms_per_audio_s) and its ratio to the
// best on one thread (vs_one_thread; below 1 is faster). The iteration time is the threads'.
void BM_EstimatePitchThreads(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int threads = static_cast<int>(state.range(0));
  const int seconds = static_cast<int>(state.range(1));
  const int frames = 44100 * seconds;
  const std::vector<int16_t> x = voice(frames);
  auto once = [&](int count) {
    calvor::FrequencyTable table;
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(
        calvor::estimate_pitch(x.data(), frames, 1, 44100, false, &table, nullptr, count));
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  once(threads);  // the allocator's first blocks, the caches
  double one_s = 1e30;
  double best_s = 1e30;
  for (auto _ : state) {
    one_s = std::min(one_s, once(1));
    const double s = once(threads);
    best_s = std::min(best_s, s);
    state.SetIterationTime(s);
  }
  state.counters["ms_per_audio_s"] = 1e3 * best_s / seconds;
  state.counters["vs_one_thread"] = best_s / one_s;
}
BENCHMARK(BM_EstimatePitchThreads)
    ->ArgsProduct({{1, 2, 4}, {1, 4}})
    ->ArgNames({"threads", "s"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Both evaluations, alternately on the same sample; the iteration time is the optimised one's.
void BM_AnalysisRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int seconds = static_cast<int>(state.range(0));
  const int frames = 44100 * seconds;
  const std::vector<int16_t> x = voice(frames);
  double fast_s = 0.0;
  double reference_s = 0.0;
  for (auto _ : state) {
    calvor::FrequencyTable table;
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(calvor::estimate_pitch(x.data(), frames, 1, 44100, false, &table));
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(
        calvor::reference::estimate_pitch(x.data(), frames, 1, 44100, false, &table));
    const Clock::time_point t2 = Clock::now();
    fast_s += std::chrono::duration<double>(t1 - t0).count();
    reference_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_audio_s"] = 1e3 * fast_s / (runs * seconds);
  state.counters["ref_ms_per_audio_s"] = 1e3 * reference_s / (runs * seconds);
  state.counters["ratio"] = fast_s > 0.0 ? reference_s / fast_s : 0.0;
}
BENCHMARK(BM_AnalysisRatio)
    ->Arg(1)
    ->Arg(3)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
