// The engine's kernels on the 256 path (compiled with that path's instruction set).
#define CALVOR_LANES 4
#define CALVOR_KERNELS_NAME engine_kernels_256
#include "engine/lane_kernels.inc"
