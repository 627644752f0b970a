// The engine's kernels on the plain path (compiled with that path's instruction set).
#define CALVOR_LANES 1
#define CALVOR_KERNELS_NAME engine_kernels_plain
#include "engine/lane_kernels.inc"
