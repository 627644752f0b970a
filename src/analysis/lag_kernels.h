// Calvor analysis internals: the difference sums of the lag searches, written once over the lane
// type and compiled per vector path (analysis/lag_kernels.inc). Every lag adds its terms in the
// order j = 0 ... 511 on every path, so all paths give the same bits.
#pragma once

#include <cstdint>

namespace calvor {

struct AnalysisKernels {
  // The difference sums of lags lo ... lo + count - 1 (count >= 1) as lag_sums takes them; may
  // fill a few lags beyond (fewer than kLagLanes). Returns how many lags it filled.
  int (*lag_sums)(const int32_t* x, const int32_t* x_reversed, int lo, int count, const double* w,
                  double* sums);
};

// The kernels of each path; nullptr when this build lacks the path's instruction set.
const AnalysisKernels* analysis_kernels_plain();
const AnalysisKernels* analysis_kernels_128();
const AnalysisKernels* analysis_kernels_256();
const AnalysisKernels* analysis_kernels_512();

// The active path's kernels (common/vector_paths.h), or the widest compiled narrower one.
const AnalysisKernels& analysis_kernels();

}  // namespace calvor
