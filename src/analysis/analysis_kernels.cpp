// The analysis kernels of the active vector path.
#include "analysis/analysis_kernels.h"

#include "analysis/analysis.h"
#include "common/vector_paths.h"

namespace calvor {

static_assert(kSplineBatch == 8, "the spline kernel runs two groups of four lanes");

const AnalysisKernels& analysis_kernels() {
  static const AnalysisKernels* const by_path[4] = {analysis_kernels_plain(),
                                                    analysis_kernels_128(), analysis_kernels_256(),
                                                    analysis_kernels_512()};
  int p = static_cast<int>(vector_path());
  while (by_path[p] == nullptr) --p;  // the plain kernels are always there
  return *by_path[p];
}

}  // namespace calvor
