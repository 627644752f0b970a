// Pitch analysis of voiced 44.1 kHz samples; the rate is reported per second of audio.
#include "analysis/analysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/progress.h"
#include "support/wav_fixture.h"

namespace {

// A voice with a gentle vibrato, so that every hop's period differs a little.
std::vector<int16_t> voice(int frames) {
  return calvor::testing::synth_voice(frames, 44100.0, [](double t) {
    return 196.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t));
  });
}

void BM_EstimatePitch(benchmark::State& state) {
  calvor::set_progress_enabled(false);
  const int seconds = static_cast<int>(state.range(0));
  const int frames = 44100 * seconds;
  const std::vector<int16_t> x = voice(frames);
  for (auto _ : state) {
    calvor::FrequencyTable table;
    const bool ok = calvor::estimate_pitch(x.data(), frames, 1, 44100, "", &table);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(table.freq.data());
  }
  // Items are seconds of audio: the inverse of the reported rate is the time per second.
  state.SetItemsProcessed(state.iterations() * seconds);
  state.counters["s_per_audio_s"] =
      benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EstimatePitch)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
