// Calvor: the one choice of vector path, shared by the engine and the pitch analysis.
//
// The hot kernels are written once over a lane type (common/lanes.h) and compiled for four
// widths: plain, 128-bit (SSE2 on x86, NEON on aarch64), 256-bit (AVX2 with FMA) and 512-bit
// (AVX-512F with AVX-512VL), each in its own translation unit. The widest that both the build and
// the processor have is chosen once. The programs' entry points cap it by the environment variable
// CALVOR_VECTOR (plain, 128, 256 or 512), read once at start-up, for diagnosis and benchmarks;
// the library never reads it. Nothing else is compiled for a wider instruction set than the
// build's own.
#pragma once

#include "common/cpu_features.h"

namespace calvor {

// Register widths of the kernels, narrowest first.
enum class VectorPath { kPlain = 0, k128 = 1, k256 = 2, k512 = 3 };

// The widest path a processor with these features runs (a pure function, for tests).
VectorPath widest_path(const CpuFeatures& features);

// The widest path this processor runs, widest_path(processor_features()) (the build may lack
// some: the kernels' dispatch takes the widest compiled one not above the active path).
VectorPath processor_vector_path();

// The path the kernels take: the processor's widest, capped by set_vector_path_cap. Safe to call
// from several threads.
VectorPath vector_path();

// Caps the path (for comparing the paths in one run; not while other threads render or analyse);
// returns the path now active. kPlain..k512; k512 lifts the cap.
VectorPath set_vector_path_cap(VectorPath cap);

// "plain", "128", "256" or "512".
const char* vector_path_name(VectorPath path);

// The path of one of those names; false, leaving *path, for any other text.
bool vector_path_from_name(const char* name, VectorPath* path);

// Caps the path by CALVOR_VECTOR when it names one (any other value, or none, changes nothing).
// For the programs' entry points, once before any work.
void cap_vector_path_from_environment();

}  // namespace calvor
