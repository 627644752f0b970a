// Batch analysis of a folder of 200 generated half-second voice samples: throughput with one job
// and with a job per core (samples per second in items_per_second; the speed-up is their ratio).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/wav_fixture.h"
#include "tools/tools.h"

namespace {

constexpr int kSamples = 200;

// The folder of samples, made once per process.
const std::vector<std::string>& sample_folder() {
  static const std::vector<std::string> paths = [] {
    const std::string dir = calvor::testing::temp_dir("bench_batch");
    std::vector<std::string> out;
    for (int i = 0; i < kSamples; ++i) {
      // Pitches over two octaves, each with a slow vibrato, as a voice library has them.
      const double f = 110.0 * std::pow(2.0, (i % 24) / 12.0);
      const std::vector<int16_t> x = calvor::testing::synth_voice(
          22050, 44100.0, [f](double t) { return f * (1.0 + 0.01 * std::sin(6.0 * 6.2832 * t)); });
      const std::string path = dir + "/s" + std::to_string(i) + ".wav";
      calvor::testing::write_bytes(path, calvor::testing::wave_image(x, 1, 44100));
      out.push_back(path);
    }
    return out;
  }();
  return paths;
}

void BM_AnalyzeBatch(benchmark::State& state) {
  calvor::build_pitch_scale();
  const std::vector<std::string>& paths = sample_folder();
  calvor::BatchOptions opt;
  opt.jobs = static_cast<int>(state.range(0));
  opt.force = true;  // every sample analysed every time
  size_t failed = 0;
  for (auto _ : state) {
    std::vector<calvor::BatchItem> items(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) items[i].path = paths[i];
    calvor::run_batch(&items, opt, nullptr);
    for (const calvor::BatchItem& item : items) {
      failed += item.outcome != calvor::BatchOutcome::kAnalysed ? 1 : 0;
    }
  }
  if (failed > 0) state.SkipWithError("some samples failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
}

const int kCores = [] {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}();

BENCHMARK(BM_AnalyzeBatch)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(kCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
