// Calvor engine internals: the engine's hot loops, written once over the lane type and compiled
// per vector path (engine/lane_kernels.inc). Every path's lanes compute what the one-lane loop
// computes for its element, in the same order, so all paths give the same bits.
#pragma once

#include <cstdint>

namespace calvor {

// The tap tables of a block of resampled reads (engine/sinc_stream.h): cos k w, sin k w,
// cos c k w and sin c k w, readable three entries past the widest read's last tap; w the kernel's
// angle per frame.
struct BlockTables {
  const double* cos_kw;
  const double* sin_kw;
  const double* cos_ckw;
  const double* sin_ckw;
  double w;
};

struct EngineKernels {
  // Whether the path fuses a product and a sum in one rounding where the 256-bit path does (every
  // path but plain and SSE2 on x86): the paths that do give the 256-bit path's bits.
  bool fused_products;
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
  // The angles of n reads (n rounded up to the width is readable and writable) whose first taps
  // lie alpha[j] frames from their positions, for a kernel of `lobes` lobes, reach lobes f, angle
  // w per frame and window factor c: as, aco = sin and cos of alpha w, asc, acc = sin and cos of
  // c alpha w, from the series of u / 2 and c u with u = (alpha + reach) w.
  void (*read_angles)(const double* alpha, int n, double reach, double w, double c, int lobes,
                      double* as, double* aco, double* asc, double* acc);
  // Weights and sums of a block's n reads, read by read, each read's taps 0 .. taps[j] - 1 gathered
  // in four partial sums by tap k mod 4 and added (0 + 1) + (2 + 3): weight_sum[j] of the weights
  // cos(c x) sin(x) / x with x = (alpha[j] + k) w, value_sum[j] of them times src[first[j] + k].
  // All arrays hold n rounded up to 8 entries (reads past n with taps 0, which count nothing, and
  // sums written for them); src must stay readable three entries past first[j] + T - 1 for every
  // read, T the most taps of any read.
  void (*block_sums)(const BlockTables& tables, int n, const double* alpha, const int* first,
                     const int* taps, const double* as, const double* aco, const double* asc,
                     const double* acc, const double* src, double* weight_sum, double* value_sum);
  // out[i] = s[i] as a double, i = 0 .. n - 1 (mono 16-bit source).
  void (*widen)(const int16_t* s, int n, double* out);
  // out[j] = num[j] / den[j], j = 0 .. n - 1.
  void (*quotients)(const double* num, const double* den, int n, double* out);
  // The first taps of n resampled reads (positions pos, n rounded up to the width readable; the
  // outputs as much writable) of a kernel reaching `reach` frames either side: alpha[j], the
  // first tap's offset from the position (-reach for a read whose kernel leaves 0 .. frames - 1),
  // lo[j] its frame, and taps[j] the read's taps, 0 for a read that must go alone (leaving the
  // data, more than max_taps taps, or closer than `near` in kernel angle w to a frame);
  // span[0] and span[1] the first and the last lo of the reads that do not go alone (frames and
  // -1 when every read does). Returns whether any read of the n rounded up goes alone.
  bool (*read_positions)(const double* pos, int n, double reach, int frames, double w, double near,
                         int max_taps, double* alpha, double* lo, double* taps, double* span);
  // sum[j] = sum over i = -K .. K, in that order, of weight[i] value[j + i], j = 0 .. count - 1;
  // the bins below count rounded down to a multiple of 8 fuse each product with its sum where
  // the path fuses products.
  void (*smooth_sums)(const double* weight, const double* value, int K, int count, double* sum);
  // value[m] = ln(64 src[m] + 1), m = 0 .. count - 1: groups of four within the normal range by
  // the kernels' own logarithm, other groups and the last count mod 4 by the library's.
  void (*log_values)(const double* src, int count, double* value);
  // dst[j] = (e^(sum[j] / weight_sum) - 1) / 64, j = 0 .. count - 1: groups of four with
  // |sum / weight_sum| < 700 by the kernels' own exponential, the rest by the library's.
  void (*exp_values)(const double* sum, double weight_sum, int count, double* dst);
  // Whether every pos[j], j = 0 .. count - 1, has its first tap at frame lo0 + j, taps taps and
  // the first tap's offset from the position within reuse of alpha0, for a kernel reaching
  // `reach` frames either side (taps from trunc(p - reach) to trunc(p + reach)).
  bool (*filter_positions)(const double* pos, int count, double reach, double lo0, double taps,
                           double alpha0, double reuse);
  // The envelope correction of bins from .. half, four at a time while every bin's source bins
  // k / ratio and k ff stay within half_d: bin k's spectrum (re, im) times 2 wanted / current
  // where current > 0, with current = the source envelope at k / ratio blended with the shifted
  // envelope at k, wanted = the source envelope at k ff; the bins' magnitudes and their gained
  // halves gathered in four partial sums by bin mod 4, added (0 + 1) + (2 + 3) to *magnitude_in
  // and *magnitude_out. Returns the first bin left.
  int (*correct_bins)(double* re, double* im, const double* source_envelope,
                      const double* shifted_envelope, double ratio, double ff, double half_d,
                      double blend, int from, int half, double* magnitude_in,
                      double* magnitude_out);
  // The bit-reversed reordering of an n-point transform (16 <= n <= 1024; rev[i rs] the reversal
  // of i) and its stages of half-spans 1 and 2 (twiddles 1 and -i, conjugated for the inverse), in
  // one pass from a copy of re and im. The same operations as the two stages.
  void (*reorder_first_stages)(const int32_t* rev, int rs, int n, int inverse, double* re,
                               double* im);
  // A frame's element-wise steps, j = 0 .. n - 1 (out may be one of the inputs):
  // out[j] = j step + start.
  void (*ramp)(int n, double step, double start, double* out);
  // out[j] = (j / divisor + offset) + start.
  void (*divided_ramp)(int n, double divisor, double offset, double start, double* out);
  // out[j] = a[j] + d.
  void (*offsets)(const double* a, double d, int n, double* out);
  // out[j] = (a[j] + d1) + d2.
  void (*two_offsets)(const double* a, double d1, double d2, int n, double* out);
  // out[j] = ((a[j] - b[j]) window[j]) c.
  void (*windowed_difference)(const double* a, const double* b, const double* window, double c,
                              int n, double* out);
  // out[j] = a[j] b[j].
  void (*products)(const double* a, const double* b, int n, double* out);
  // out[j] = ca a[j] + cb b[j].
  void (*blend)(double ca, const double* a, double cb, const double* b, int n, double* out);
  // out[j] = ((harmonic[j] window[j]) level) gain, plus (noise_level noise[j]) noise_gain where
  // noise is not null.
  void (*frame_addend)(const double* harmonic, const double* window, double level, double gain,
                       const double* noise, double noise_level, double noise_gain, int n,
                       double* out);
};

// The kernels of each path; nullptr when this build lacks the path's instruction set.
const EngineKernels* engine_kernels_plain();
const EngineKernels* engine_kernels_128();
const EngineKernels* engine_kernels_256();
const EngineKernels* engine_kernels_512();

// The active path's kernels (common/vector_paths.h), or the widest compiled narrower one.
const EngineKernels& engine_kernels();

}  // namespace calvor
