#include <new>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "common/piece_pool.h"
#include "common/report.h"
#include "common/workers.h"

namespace calvor {

namespace {

// Hops each thread of the first pass should have at least; a shorter sample is not worth a
// thread's start.
constexpr int kMinHopsPerWorker = 32;

}  // namespace

bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    bool keep_outliers, FrequencyTable* table, const Reporter* report,
                    int threads) {
  if (channels < 1 || frame_count < 0) return false;
  const int n = frame_count / kHop;
  // The table's own arrays that cannot be had leave the sample without a table; memory that
  // runs out later in the analysis comes through as std::bad_alloc.
  std::vector<double> freq, amp;
  try {
    freq.assign(table_entries(frame_count), 0.0);
    amp.assign(freq.size(), 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  double w[kWindowSize];
  build_analysis_window(w);

  // Every hop of the first pass stands alone. The component sines and cosines depend on the lag
  // alone: each thread builds its own as its hops need them, shared by all its hops, with the
  // same values whichever thread builds them.
  const int workers = worker_count(threads, n + 1, kMinHopsPerWorker);
  std::vector<ComponentTable> angles(static_cast<size_t>(workers));
  PieceSteps first_pass;
  first_pass.work = [&](int k, int worker) {
    const HopPitch hop = first_pass_hop(samples, frame_count, channels, kHop * k, r, w,
                                        &angles[static_cast<size_t>(worker)]);
    freq[static_cast<size_t>(k)] = hop.freq;
    amp[static_cast<size_t>(k)] = hop.amp;
  };
  first_pass.done = [&](int k) { report_printf(report, "(1)%d/%d %0.2lfHz    \r", k, n, freq[k]); };
  run_pieces_in_order(n + 1, workers, 0, first_pass);

  const double freq_avg = weighted_average_pitch(freq.data(), amp.data(), n);
  if (freq_avg == 0.0) return false;
  report_printf(report, "avg=%lf                 \n", freq_avg);

  // The correction walks back over entries it has just set, one after the other, and takes a
  // small part of the time: it stays on the calling thread.
  correct_pitch(freq.data(), n, freq_avg, keep_outliers, samples, frame_count, channels, r, w,
                report);
  refine_pitch(freq.data(), n, samples, frame_count, channels, r, report, threads);

  // The copy of the last entry gives an interpolating reader a partner at the sample's end.
  freq[n + 1] = freq[n];
  amp[n + 1] = amp[n];
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = freq_avg;
  return true;
}

}  // namespace calvor
