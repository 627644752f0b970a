// The engine's kernels on the 512 path (compiled with that path's instruction set).
#define CALVOR_LANES 8
#define CALVOR_KERNELS_NAME engine_kernels_512
#include "engine/lane_kernels.inc"
