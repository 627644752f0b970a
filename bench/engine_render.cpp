// Rendering one note: a one-second note from a two-second 44.1 kHz voiced sample, per frame size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/flags.h"
#include "common/progress.h"
#include "engine/engine.h"
#include "input/input.h"
#include "support/wav_fixture.h"

namespace {

void BM_RenderNote(benchmark::State& state) {
  calvor::set_progress_enabled(false);
  calvor::set_flag_string("");
  calvor::g_wave_format.channels = 1;
  calvor::g_wave_format.sampleRate = 44100;

  const int frames = 2 * 44100;
  // A voice with a gentle vibrato around 220 Hz, rendered a fifth higher.
  std::vector<int16_t> x = calvor::testing::synth_voice(frames, 44100.0, [](double t) {
    return 220.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t));
  });
  x.resize(x.size() + calvor::kExtraFrames, 0);
  const std::vector<double> table(frames / 256 + 2, 220.0);
  const int output_length = 44100;
  const std::vector<double> curve(output_length / 256 + 2, 330.0);
  std::vector<double> out(output_length);

  const int frame_size = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0);
    calvor::render_note(curve.data(), 256, table.data(), static_cast<int>(table.size()), 220.0,
                        5292, 1.0, 1.0, 1.0, x.data(), frames + calvor::kExtraFrames, 2000, 0,
                        frame_size, frame_size / 4, out.data(), output_length);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderNote)->Arg(1024)->Arg(512)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
