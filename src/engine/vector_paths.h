// Calvor engine internals: the choice between the wide-register (AVX2) loops and the plain ones.
//
// The wide loops are compiled for AVX2 (with FMA) function by function and taken only when the
// processor has it, so the program still runs on any x86-64 (and builds elsewhere without them).
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CALVOR_HAVE_AVX2_PATHS 1
#define CALVOR_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define CALVOR_HAVE_AVX2_PATHS 0
#define CALVOR_TARGET_AVX2
#endif

namespace calvor {

// True when the wide loops run: the processor has AVX2 and FMA, and they have not been switched
// off.
bool engine_avx2_active();

// Switches the wide loops off (false) or back on where the processor allows (true); returns
// whether they are now active. For comparing both paths in one run.
bool set_engine_avx2(bool wanted);

}  // namespace calvor
