// Calvor analysis internals: the difference sums of the lag searches, written once over the lane
// type, and the refinement's splines and scores, compiled per vector path
// (analysis/analysis_kernels.inc). Every path computes each value with the same operations in the
// same order, so all paths give the same bits.
#pragma once

#include <cstdint>

namespace calvor {

struct AnalysisKernels {
  // The difference sums of lags lo ... lo + count - 1 (count >= 1) as lag_sums takes them; may
  // fill a few lags beyond (fewer than kLagLanes). Returns how many lags it filled.
  int (*lag_sums)(const int32_t* x, const int32_t* x_reversed, int lo, int count, const double* w,
                  double* sums);
  // natural_spline_batch (analysis.h) for 1 ... 8 point sets.
  void (*spline_batch)(const double* const* y, int count, int n, const double* l, const double* mu,
                       double* const* b, double* const* c, double* const* d, double* work);
  // The refinement's scores of two candidate periods from one spline (y, b, c, d): segment s
  // (0, 1 of the first candidate, 2, 3 of the second) on pieces starts[s] + m at fraction
  // fractions[s], m = 0 ... 511; each score is the segments' product sum over their difference
  // sum, each sum taken in the order m = 0 ... 511.
  void (*candidate_scores)(const double* y, const double* b, const double* c, const double* d,
                           const int* starts, const double* fractions, double* sa, double* sb);
};

// The kernels of each path; nullptr when this build lacks the path's instruction set.
const AnalysisKernels* analysis_kernels_plain();
const AnalysisKernels* analysis_kernels_128();
const AnalysisKernels* analysis_kernels_256();
const AnalysisKernels* analysis_kernels_512();

// The active path's kernels (common/vector_paths.h), or the widest compiled narrower one.
const AnalysisKernels& analysis_kernels();

}  // namespace calvor
