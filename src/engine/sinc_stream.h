// Calvor engine internals: many windowed-sinc reads of one kernel width at once.
//
// A frame reads the source along a handful of position sequences (one per grain), each through
// one kernel of one width. The kernel's weights at taps t = lo .. hi of a read at pos are
// cos(c x) sin(x) / x with x = (t - pos) w; sin and cos of (lo - pos) w + k w follow from one
// angle per read and per-width tables of k w, and the angle of the next read from this one by a
// rotation, so that a read costs a few multiplications per tap instead of two sines. A sequence
// whose positions keep their fractional part (a step of one frame) reuses its weights outright.
#pragma once

#include <cstdint>

namespace calvor {

// Taps of the widest kernel that sinc_read_stream tabulates; wider reads are evaluated directly.
constexpr int kStreamTaps = 2 * 3 * 64 + 3;

// Per-width tables of one kernel, a view of storage that keeps them from frame to frame.
struct SincKernel {
  double* storage = nullptr;  // lobes and width, then the four tables
  int lobes = 0;              // 2 or 3; 0 before the first preparation
  double f = 0.0;             // width
  double w = 0.0;             // pi / f with the engine's shortened pi
  double c = 0.0;             // window factor: 1 / (2 lobes)
  bool tabulated = false;     // false when 2 lobes f + 2 taps exceed kStreamTaps
  double* cos_kw = nullptr;  // kStreamTaps entries each: cos(k w), sin(k w), cos(c k w), sin(c k w)
  double* sin_kw = nullptr;
  double* cos_ckw = nullptr;
  double* sin_ckw = nullptr;
};

// Doubles of storage that one SincKernel's tables take.
constexpr int kSincKernelDoubles = 2 + 4 * kStreamTaps;
// Doubles of scratch that sinc_read_stream needs.
constexpr int kSincStreamScratch = 2 * kStreamTaps;

// Views storage (kSincKernelDoubles doubles; all zero the first time) as a kernel.
void sinc_kernel_attach(SincKernel* kernel, double* storage);
// Fills the tables for width f and lobes (2 or 3) unless they already hold them.
void sinc_kernel_prepare(SincKernel* kernel, double f, int lobes);

// out[j] = the kernel's read (as sinc_read2 / sinc_read3 with the kernel's width) at pos[j],
// j = 0 .. count - 1, of channel 0 of samples (frames readable frames, channels per frame).
// Reads whose kernel leaves 0 .. frames - 1, or that are too wide for the tables, are evaluated
// directly. scratch: kSincStreamScratch doubles.
void sinc_read_stream(const SincKernel& kernel, const double* pos, int count,
                      const int16_t* samples, int frames, int channels, double* out,
                      double* scratch);

}  // namespace calvor
