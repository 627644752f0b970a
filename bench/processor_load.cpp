// What calvor's start-up pays to choose its thread count: one reading of the processors' load
// (the usable processors and, on Linux, the runnable tasks). It must stay far below a note's
// start-up (about 1 ms).
#include <benchmark/benchmark.h>

#include "common/workers.h"
#include "platform/platform.h"

namespace {

void BM_ProcessorLoad(benchmark::State& state) {
  for (auto _ : state) {
    const calvor::ProcessorLoad load = calvor::processor_load();
    benchmark::DoNotOptimize(calvor::idle_worker_count(load));
  }
}
BENCHMARK(BM_ProcessorLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
