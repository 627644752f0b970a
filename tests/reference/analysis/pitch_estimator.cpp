/*
 * Builds the frequency table in steps that depend on their order: a first pass over the hops, a
 * weighted average of the results, a correction against that average, then refinement in place.
 * The work happens in local vectors that are moved into the caller's table at the end, so a false
 * return leaves that table untouched.
 */
#include <utility>
#include <vector>

#include "common/report.h"
#include "reference/analysis/reference_analysis.h"

namespace calvor {
namespace reference {

bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    bool keep_outliers, FrequencyTable* table, const Reporter* report) {
  if (channels < 1 || frame_count < 0) return false;
  const int n = frame_count / kHop;
  // The loops include hop n, and one more entry holds the closing copy: 1000 frames give n = 3,
  // hops 0 to 3 and 5 entries.
  std::vector<double> freq(static_cast<size_t>(n) + 2, 0.0);
  std::vector<double> amp(static_cast<size_t>(n) + 2, 0.0);
  double w[kWindowSize];
  build_analysis_window(w);

  for (int k = 0; k <= n; ++k) {
    const HopPitch hop = first_pass_hop(samples, frame_count, channels, kHop * k, r, w);
    freq[k] = hop.freq;
    amp[k] = hop.amp;
    report_printf(report, "(1)%d/%d %0.2lfHz    \r", k, n, freq[k]);
  }

  const double freq_avg = weighted_average_pitch(freq.data(), amp.data(), n);
  if (freq_avg == 0.0) return false;
  report_printf(report, "avg=%lf                 \n", freq_avg);

  correct_pitch(freq.data(), n, freq_avg, keep_outliers, samples, frame_count, channels, r, w,
                report);
  reference::refine_pitch(freq.data(), n, samples, frame_count, channels, r, report);

  // The copy of the last entry gives an interpolating reader a partner at the sample's end.
  freq[n + 1] = freq[n];
  amp[n + 1] = amp[n];
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = freq_avg;
  return true;
}

}  // namespace reference
}  // namespace calvor
