// Calvor: the one choice between the wide-register (AVX2) loops and the plain ones, shared by the
// engine and the pitch analysis.
//
// The wide loops are compiled for AVX2 (with FMA) function by function and taken only when the
// processor has it, so the program still runs on any x86 processor. Elsewhere (aarch64, other
// compilers) they are not compiled at all and the plain loops run. Code with wide loops wraps
// them, and its <immintrin.h>, in `#if CALVOR_HAVE_AVX2_PATHS`.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CALVOR_HAVE_AVX2_PATHS 1
#define CALVOR_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define CALVOR_HAVE_AVX2_PATHS 0
#define CALVOR_TARGET_AVX2
#endif

namespace calvor {

// True when the wide loops run: they were compiled in, the processor has AVX2 and FMA, and they
// have not been switched off. Safe to call from several threads.
bool avx2_paths_active();

// Switches the wide loops off (false) or back on where the processor allows (true); returns
// whether they are now active. For comparing both paths in one run; not while other threads
// render or analyse.
bool set_avx2_paths(bool wanted);

}  // namespace calvor
