// The analysis kernels on the 128 path (compiled with that path's instruction set).
#define CALVOR_LANES 2
#define CALVOR_KERNELS_NAME analysis_kernels_128
#include "analysis/analysis_kernels.inc"
