// The analysis kernels on the plain path (compiled with that path's instruction set).
#define CALVOR_LANES 1
#define CALVOR_KERNELS_NAME analysis_kernels_plain
#include "analysis/analysis_kernels.inc"
