// The analysis kernels on the 256 path (compiled with that path's instruction set).
#define CALVOR_LANES 4
#define CALVOR_KERNELS_NAME analysis_kernels_256
#include "analysis/analysis_kernels.inc"
