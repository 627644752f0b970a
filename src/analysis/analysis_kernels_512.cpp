// The analysis kernels on the 512 path (compiled with that path's instruction set).
#define CALVOR_LANES 8
#define CALVOR_KERNELS_NAME analysis_kernels_512
#include "analysis/analysis_kernels.inc"
