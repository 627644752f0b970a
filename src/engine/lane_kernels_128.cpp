// The engine's kernels on the 128 path (compiled with that path's instruction set).
#define CALVOR_LANES 2
#define CALVOR_KERNELS_NAME engine_kernels_128
#include "engine/lane_kernels.inc"
