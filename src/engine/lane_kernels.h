// Calvor engine internals: the engine's hot loops, written once over the lane type and compiled
// per vector path (engine/lane_kernels.inc). Every path's lanes compute what the one-lane loop
// computes for its element, in the same order, so all paths give the same bits.
#pragma once

#include <cstdint>

namespace calvor {

struct EngineKernels {
  // out[j] = (sum over k = 0 .. n - 1, in that order, of weights[k] s[j + k]) / weight_sum,
  // j = 0 .. count - 1 (mono 16-bit source).
  void (*filter)(const double* weights, int n, const int16_t* s, int count, double weight_sum,
                 double* out);
  // The butterflies of the stage of half-span h (a multiple of 4) over all blocks of the n-point
  // transform: t = (c br + s bi, c bi - s br), then b = a - t and a = a + t.
  void (*butterflies)(int n, int h, const double* c, const double* s, double* re, double* im);
  // The stages of half-spans h and 2 h (h a multiple of 4, 4 h <= n) in one pass; t1 and t2 are
  // the stages' twiddles (cosines, then sines). The same operations as the two stages.
  void (*butterfly_pairs)(int n, int h, const double* t1, const double* t2, double* re, double* im);
  // Magnitudes of the two real signals in one complex transform (zr, zi of n points) for bins
  // 1 .. last: ma[k] = |(Z[k] + conj Z[n-k]) / 2|, mb[k] = |(Z[k] - conj Z[n-k]) / 2i|.
  void (*pair_magnitudes)(const double* zr, const double* zi, int n, int last, double* ma,
                          double* mb);
};

// The kernels of each path; nullptr when this build lacks the path's instruction set.
const EngineKernels* engine_kernels_plain();
const EngineKernels* engine_kernels_128();
const EngineKernels* engine_kernels_256();
const EngineKernels* engine_kernels_512();

// The active path's kernels (common/vector_paths.h), or the widest compiled narrower one.
const EngineKernels& engine_kernels();

}  // namespace calvor
