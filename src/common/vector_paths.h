// Calvor: the one choice of vector path, shared by the engine and the pitch analysis.
//
// The hot kernels are written once over a lane type (common/lanes.h) and compiled for four
// widths: plain, 128-bit (SSE2 on x86, NEON on aarch64), 256-bit (AVX2 with FMA) and 512-bit
// (AVX-512F), each in its own translation unit. The widest that both the build and the processor
// have is chosen once; the environment variable CALVOR_VECTOR (plain, 128, 256 or 512), read
// once, caps it for diagnosis and benchmarks. A few whole procedures are also compiled a second
// time for AVX2 with FMA by a target attribute (`CALVOR_TARGET_AVX2`, in
// `#if CALVOR_HAVE_AVX2_PATHS`) and run on the 256- and 512-bit paths; that they contract no
// product into a sum keeps their results those of the plain compilation.
#pragma once

#include "common/cpu_features.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CALVOR_HAVE_AVX2_PATHS 1
#define CALVOR_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define CALVOR_HAVE_AVX2_PATHS 0
#define CALVOR_TARGET_AVX2
#endif

namespace calvor {

// Register widths of the kernels, narrowest first.
enum class VectorPath { kPlain = 0, k128 = 1, k256 = 2, k512 = 3 };

// The widest path a processor with these features runs (a pure function, for tests).
VectorPath widest_path(const CpuFeatures& features);

// The widest path this processor runs, widest_path(processor_features()) (the build may lack
// some: the kernels' dispatch takes the widest compiled one not above the active path).
VectorPath processor_vector_path();

// The path the kernels take: the processor's widest, capped by CALVOR_VECTOR and by
// set_vector_path_cap. Safe to call from several threads.
VectorPath vector_path();

// Caps the path (for comparing the paths in one run; not while other threads render or analyse);
// returns the path now active. kPlain..k512; k512 lifts the cap.
VectorPath set_vector_path_cap(VectorPath cap);

// "plain", "128", "256" or "512".
const char* vector_path_name(VectorPath path);

// True when the procedures compiled a second time for AVX2 run: compiled in, the active path 256
// bits or wider.
bool avx2_paths_active();

}  // namespace calvor
