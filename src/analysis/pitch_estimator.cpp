#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "common/flags.h"
#include "common/report.h"

namespace calvor {

bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    const char* flags, FrequencyTable* table, const Reporter* report) {
  if (channels < 1 || frame_count < 0) return false;
  const int n = frame_count / kHop;
  std::vector<double> freq(table_entries(frame_count), 0.0);
  std::vector<double> amp(freq.size(), 0.0);
  const bool keep_outliers = flag_present(flags, 'I');
  double w[kWindowSize];
  build_analysis_window(w);

  // The component sines and cosines depend on the lag alone: built once, shared by all hops.
  ComponentTable angles;
  for (int k = 0; k <= n; ++k) {
    const HopPitch hop = first_pass_hop(samples, frame_count, channels, kHop * k, r, w, &angles);
    freq[k] = hop.freq;
    amp[k] = hop.amp;
    report_printf(report, "(1)%d/%d %0.2lfHz    \r", k, n, freq[k]);
  }

  const double freq_avg = weighted_average_pitch(freq.data(), amp.data(), n);
  if (freq_avg == 0.0) return false;
  report_printf(report, "avg=%lf                 \n", freq_avg);

  correct_pitch(freq.data(), n, freq_avg, keep_outliers, samples, frame_count, channels, r, w,
                report);
  refine_pitch(freq.data(), n, samples, frame_count, channels, r, report);

  // The copy of the last entry gives an interpolating reader a partner at the sample's end.
  freq[n + 1] = freq[n];
  amp[n + 1] = amp[n];
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = freq_avg;
  return true;
}

}  // namespace calvor
