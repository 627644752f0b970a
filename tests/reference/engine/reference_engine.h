// The resynthesis engine as the straightforward evaluation, kept as the yardstick: the optimised
// engine in src/engine must render the same 16-bit output as this one. Same interface, in
// calvor::reference; it shares the process-wide flag string and wave format, and the parts of
// src/engine that have no faster form (settings, windows, frame schedule, plain sinc reads).
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace calvor::reference {

// ---- FFT --------------------------------------------------------------------------------------

// Tables of one complex radix-2 transform size. Owned by its user; empty when size is 0.
struct FftPlan {
  int32_t size = 0;                // n, a power of two of at least 4
  int32_t* bit_reverse = nullptr;  // n entries: i with its log2(n) bits reversed
  double* sine_table = nullptr;    // 3n/4 entries: sin(2 pi k / n); cosine of k is entry k + n/4
};

// Prepares plan for n points. Returns 0 when ready; 1 when n is not a power of two of at least 4
// (plan untouched); 2 when a table cannot be allocated (plan released).
int fft_init(FftPlan* plan, int n);
// Releases both tables and sets size to 0.
void fft_free(FftPlan* plan);
// Transforms plan->size complex values (re[], im[]) in place: forward (e^-i) when inverse is 0,
// otherwise inverse (e^+i, scaled by 1/n). An empty plan changes nothing.
void fft_transform(const FftPlan* plan, int inverse, double* re, double* im);

// ---- Source interpolation and envelope smoothing ------------------------------------------------

// Doubles needed by smooth_envelope's scratch argument for an n-point spectrum.
int smooth_envelope_scratch_size(int n);
// Smooths magnitudes src[0 .. n/2] along frequency into dst[0 .. n/2] with a windowed-sinc kernel
// whose zeros fall on the harmonic spacing of f0 (Hz) in a spectrum of n points taken at rate
// (Hz). mode 0 smooths the magnitudes, any other mode ln(64 a + 1). Bins beyond either end of the
// half spectrum are mirrored back into it. scratch: smooth_envelope_scratch_size(n) doubles.
// Kernels wider than 2n bins (f0 above about rate/2) are cut to 2n bins.
void smooth_envelope(const double* src, double* dst, double f0, int n, int mode, double rate,
                     double* scratch);

// a when a is above 55 Hz (the voiced floor), otherwise b (also when a is NaN).
double voiced_freq(double a, double b);

// ---- Settings, windows, frame schedule and the plain sinc reads ---------------------------------
// Those of src/engine: they are the straightforward form already.

// ---- One frame ----------------------------------------------------------------------------------

// The source as the frame reads it.
using calvor::SourceView;

// Working arrays of one note, reused by every frame: w1 .. w8 of frame_size doubles (w7 has one
// more) and the envelope smoother's scratch.
struct FrameBuffers {
  double* w1 = nullptr;  // main grain; spectrum (real); synthesised frame
  double* w2 = nullptr;  // ahead grain
  double* w3 = nullptr;  // behind grain
  double* w4 = nullptr;  // source behind; shifted magnitude
  double* w5 = nullptr;  // source ahead; imaginary part of transforms 4 .. 8
  double* w6 = nullptr;  // source grain; source magnitude; windowed main grain; shifted envelope
  double* w7 = nullptr;  // imaginary part of transforms 1 .. 3; source envelope (frame_size + 1)
  double* w8 = nullptr;  // noise grain
  double* smooth_scratch = nullptr;
};

// Renders one frame and adds it into output[0 .. output_length - 1]. Does nothing when
// plan.active is false.
void render_frame(const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
                  const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
                  const SourceView& source, int frame_size, double* output, int output_length);

// ---- The note -----------------------------------------------------------------------------------

// The note from the engine's request, as calvor::render_request takes it (the same results and
// failures): the frames' progress lines go to rq.report; always on the calling thread, whatever
// rq.threads says.
bool render_request(const RenderRequest& rq, double* output, int output_length);

}  // namespace calvor::reference
