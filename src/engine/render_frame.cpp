// One frame of the resynthesis: resampled and unshifted grains, the source and shifted spectral
// envelopes, the per-bin envelope correction and the overlap-add of the harmonic and noise parts.
#include <cmath>

#include "engine/engine.h"
#include "engine/lane_kernels.h"
#include "engine/saturate.h"
#include "engine/sinc_stream.h"

namespace calvor {

namespace {

constexpr double kInv44100 = 2.2675736961451248e-05;
// Bin limits far outside 0 .. N/2 act alike; clamping keeps the int arithmetic in range.
constexpr int kBinLimit = 1 << 30;

// Magnitudes of bins 0 .. n/2 of the two real signals a (real part) and b (imaginary part) whose
// combined transform z is given: a's spectrum is (Z[k] + conj Z[n-k]) / 2, b's is
// (Z[k] - conj Z[n-k]) / 2i. One complex transform thus serves two real grains.
void pair_magnitudes(const double* zr, const double* zi, int n, double* ma, double* mb) {
  // Bin 0 is its own mirror.
  const double ar = 0.5 * (zr[0] + zr[0]);
  const double ai = 0.5 * (zi[0] - zi[0]);
  const double br = 0.5 * (zi[0] + zi[0]);
  const double bi = 0.5 * (zr[0] - zr[0]);
  ma[0] = std::sqrt(ai * ai + ar * ar);
  mb[0] = std::sqrt(bi * bi + br * br);
  engine_kernels().pair_magnitudes(zr, zi, n, n / 2, ma, mb);
}

// The magnitudes of bins 0 .. n/2 of the real grains a and b (n each, the plan's size) from one
// complex transform of a + i b, done in place: a and b hold the transform afterwards.
void paired_magnitudes(const FftPlan& fft, int n, double* a, double* b, double* magnitude_a,
                       double* magnitude_b) {
  fft_transform(&fft, 0, a, b);
  pair_magnitudes(a, b, n, magnitude_a, magnitude_b);
}

}  // namespace

int frame_buffers_size(int n) {
  return 8 * n + 1 + smooth_envelope_scratch_size(n) + 4 * n + 2 * (n / 2 + 1) +
         kSincStreamScratch + 3 * kSincKernelDoubles + n;
}

FrameBuffers frame_buffers_layout(double* block, int n) {
  FrameBuffers b;
  double* next = block;
  auto take = [&next](int count) {
    double* p = next;
    next += count;
    return p;
  };
  b.w1 = take(n);
  b.w2 = take(n);
  b.w3 = take(n);
  b.w4 = take(n);
  b.w5 = take(n);
  b.w6 = take(n);
  b.w7 = take(n + 1);
  b.w8 = take(n);
  b.smooth_scratch = take(smooth_envelope_scratch_size(n));
  b.grain_pos = take(n);
  b.read_pos = take(n);
  b.read_a = take(n);
  b.read_b = take(n);
  b.source_magnitude = take(n / 2 + 1);
  b.shifted_magnitude = take(n / 2 + 1);
  b.stream_scratch = take(kSincStreamScratch);
  b.kernel_tables = take(3 * kSincKernelDoubles);
  b.addend = take(n);
  return b;
}

namespace {

// What every step of one frame reads.
//
// What the eight working arrays hold, step by step (each step names them afresh):
//   w1  main_grain; then the synthesised frame
//   w2  ahead_grain; then the imaginary half of the source_ahead + i ahead_grain transform; then
//       the real part of spectrum
//   w3  behind_grain; then the real half of the behind_grain + i windowed_main_grain transform;
//       then the imaginary part of spectrum
//   w4  source_behind; then the imaginary half of the source_grain + i source_behind transform;
//       then windowed_main_grain (main_grain x sine_window) and its transform's imaginary half
//   w5  source_ahead; then the real half of the source_ahead + i ahead_grain transform
//   w6  source_grain; then the real half of the source_grain + i source_behind transform; then
//       shifted_envelope (bins 0 .. N/2)
//   w7  source_envelope (bins 0 .. N/2, and the spare element N/2 + 1)
//   w8  the noise positions; then noise_grain
// One complex transform serves two real grains, so the frame takes three paired transforms, one
// real forward and one real inverse; source_magnitude and shifted_magnitude have arrays of their
// own, and read_a / read_b hold reads being combined and the paired transforms' magnitudes.
struct Frame {
  const FramePlan& plan;
  const EngineSettings& settings;
  const double* sine_window;
  const double* hann_window;
  const FrameBuffers& work;
  const FftPlan& fft;
  const SourceView& source;
  int n;  // the frame size
  const EngineKernels& kernels;
};

// out[j] = the kernel's read at pos[j], j = 0 .. n - 1.
void read(const Frame& f, const SincKernel& kernel, const double* pos, double* out) {
  sinc_read_stream(kernel, pos, f.n, f.source.samples, f.source.frames, f.source.channels, out,
                   f.work.stream_scratch);
}

// The main grain (w1) at the resampled positions p_j (grain_pos), with the one-period comb, in
// the sine window.
void read_main_grain(const Frame& f, const SincKernel& resampled) {
  const int n = f.n;
  double* const resampled_pos = f.work.grain_pos;
  double* const pos = f.work.read_pos;
  double* const main_grain = f.work.w1;
  f.kernels.ramp(n, f.plan.resample_ratio, f.plan.grain_start, resampled_pos);
  read(f, resampled, resampled_pos, main_grain);
  if (f.settings.comb_percent != 0) {
    double* const comb_behind = f.work.read_a;  // R3(p_j - P)
    double* const comb_ahead = f.work.read_b;   // R3(p_j + P)
    f.kernels.offsets(resampled_pos, -f.plan.source_period, n, pos);
    read(f, resampled, pos, comb_behind);
    f.kernels.offsets(resampled_pos, f.plan.source_period, n, pos);
    read(f, resampled, pos, comb_ahead);
    const int comb = f.settings.comb_percent;
    for (int j = 0; j < n; ++j) {
      main_grain[j] = (comb_behind[j] + comb_ahead[j]) * comb * 0.005 + main_grain[j];
    }
  }
  f.kernels.products(f.sine_window, main_grain, n, main_grain);
}

// The grains that feed only the spectral correction, in the Hann window: the resampled ones a
// side offset q either side (w2, w3) and the unshifted ones at u_j and u_j -+ q (w6, w4, w5).
void read_analysis_grains(const Frame& f, const SincKernel& resampled,
                          const SincKernel& unshifted) {
  const int n = f.n;
  const double q = f.plan.side_offset;
  const double* const resampled_pos = f.work.grain_pos;
  double* const pos = f.work.read_pos;
  double* const ahead_grain = f.work.w2;
  double* const behind_grain = f.work.w3;
  double* const source_behind = f.work.w4;
  double* const source_ahead = f.work.w5;
  double* const source_grain = f.work.w6;
  f.kernels.offsets(resampled_pos, q, n, pos);
  read(f, resampled, pos, ahead_grain);
  f.kernels.offsets(resampled_pos, -q, n, pos);
  read(f, resampled, pos, behind_grain);
  f.kernels.products(ahead_grain, f.hann_window, n, ahead_grain);
  f.kernels.products(behind_grain, f.hann_window, n, behind_grain);

  double* const unshifted_pos = f.work.read_a;  // u_j, kept for the three reads
  const double unshifted_offset = (f.plan.resample_ratio - 1.0) * (n / 2);
  const double gs = f.plan.grain_start;
  f.kernels.divided_ramp(n, 1.0, unshifted_offset, gs, unshifted_pos);  // (offset + j) + gs
  read(f, unshifted, unshifted_pos, source_grain);
  f.kernels.offsets(unshifted_pos, -q, n, pos);
  read(f, unshifted, pos, source_behind);
  f.kernels.offsets(unshifted_pos, q, n, pos);
  read(f, unshifted, pos, source_ahead);
  f.kernels.products(source_grain, f.hann_window, n, source_grain);
  f.kernels.products(source_behind, f.hann_window, n, source_behind);
  f.kernels.products(source_ahead, f.hann_window, n, source_ahead);
}

// The noise grain (w8): samples one period apart cancel the periodic voice and leave its
// aperiodic part, ((R(v - h - q) + (R(v - h + q) - R(h + q + v))) - R(h + v - q)), in the Hann
// window. The grain's own positions once; noise_grain's array holds them until the last read.
void read_noise_grain(const Frame& f, const SincKernel& noise) {
  const int n = f.n;
  const double ff = f.settings.formant_factor;
  const double h = f.plan.half_period;
  const double q = f.plan.side_offset;
  const double noise_offset = (f.plan.resample_ratio - 1.0 / ff) * (n / 2);
  const double gs = f.plan.grain_start;
  double* const pos = f.work.read_pos;
  double* const noise_pos = f.work.w8;      // v_j
  double* const noise_sum = f.work.read_a;  // the reads summed so far
  double* const noise_read = f.work.read_b;
  double* const noise_grain = f.work.w8;
  f.kernels.divided_ramp(n, ff, noise_offset, gs, noise_pos);
  f.kernels.two_offsets(noise_pos, -h, q, n, pos);  // (v - h) + q
  read(f, noise, pos, noise_sum);
  f.kernels.offsets(noise_pos, h + q, n, pos);
  read(f, noise, pos, noise_read);
  f.kernels.blend(1.0, noise_sum, -1.0, noise_read, n, noise_sum);  // the difference
  f.kernels.two_offsets(noise_pos, -h, -q, n, pos);                 // (v - h) - q
  read(f, noise, pos, noise_read);
  f.kernels.blend(1.0, noise_read, 1.0, noise_sum, n, noise_sum);
  f.kernels.two_offsets(noise_pos, h, -q, n, pos);  // (h + v) - q
  read(f, noise, pos, noise_read);
  f.kernels.windowed_difference(noise_sum, noise_read, f.hann_window, 0.25, n, noise_grain);
}

// The magnitudes of the six analysis grains, two real grains per complex transform (in place):
// source_grain with source_behind, source_ahead with ahead_grain, behind_grain with main_grain
// carrying the Hann shape; combined into source_magnitude and shifted_magnitude.
void analysis_magnitudes(const Frame& f) {
  const int n = f.n;
  const int bins = n / 2 + 1;
  const FrameBuffers& work = f.work;
  double* const source_magnitude = work.source_magnitude;
  double* const shifted_magnitude = work.shifted_magnitude;

  double* const source_grain_magnitude = work.read_a;
  double* const source_behind_magnitude = work.read_b;
  paired_magnitudes(f.fft, n, work.w6, work.w4, source_grain_magnitude, source_behind_magnitude);
  f.kernels.blend(0.5, source_grain_magnitude, 0.25, source_behind_magnitude, bins,
                  source_magnitude);

  double* const source_ahead_magnitude = work.read_a;
  double* const ahead_magnitude = work.read_b;
  paired_magnitudes(f.fft, n, work.w5, work.w2, source_ahead_magnitude, ahead_magnitude);
  f.kernels.blend(1.0, source_magnitude, 0.25, source_ahead_magnitude, bins, source_magnitude);
  for (int k = 0; k < bins; ++k) shifted_magnitude[k] = 0.25 * ahead_magnitude[k];

  double* const windowed_main_grain = work.w4;
  f.kernels.products(work.w1, f.sine_window, n, windowed_main_grain);
  double* const behind_magnitude = work.read_a;
  double* const windowed_main_magnitude = work.read_b;
  paired_magnitudes(f.fft, n, work.w3, windowed_main_grain, behind_magnitude,
                    windowed_main_magnitude);
  f.kernels.blend(1.0, shifted_magnitude, 0.25, behind_magnitude, bins, shifted_magnitude);
  f.kernels.blend(1.0, shifted_magnitude, 0.5, windowed_main_magnitude, bins, shifted_magnitude);
}

// The bins the correction treats apart: below lo none, from lo to hi fading in; and the
// fundamental's bin, below which the low cut attenuates.
struct CorrectionBand {
  int lo;
  int hi;
  int fundamental;
};

CorrectionBand correction_band(const Frame& f) {
  const int n = f.n;
  const double target = f.plan.target_freq;
  const EngineSettings& s = f.settings;
  CorrectionBand b;
  b.fundamental = trunc_clamped(n * target * kInv44100, -kBinLimit, kBinLimit, 0);
  if (s.correction_band == 0.0) {
    b.lo = trunc_clamped(n * target * s.correction_start * kInv44100, -kBinLimit, kBinLimit, 0);
    b.hi = b.lo + n / 256;
  } else {
    b.lo = trunc_clamped((s.correction_band - 1.0) * n * 0.00390625, -kBinLimit, kBinLimit, 0);
    b.hi = trunc_clamped(n * s.correction_band * 0.00390625, -kBinLimit, kBinLimit, 0);
  }
  return b;
}

// Bin k's correction, one bin alone: its spectrum (re, im) times 2 wanted / current, the
// levels faded in across the band and cut below the fundamental; its magnitude and its gained
// half added to *magnitude_in and *magnitude_out. Bins whose source bins lie past N/2 are cleared.
void correct_bin(const Frame& f, const CorrectionBand& band, int k, double* re, double* im,
                 double* magnitude_in, double* magnitude_out) {
  const double half_d = f.n / 2;
  const double ratio = f.plan.resample_ratio;
  const double ff = f.settings.formant_factor;
  const double blend = f.settings.envelope_blend;
  const double* const source_envelope = f.work.w7;
  const double* const shifted_envelope = f.work.w6;
  const double a = k / ratio;  // source bin that the resampling moved to bin k
  const double b = k * ff;     // source bin whose envelope bin k should receive
  if (a > half_d || b > half_d) {
    re[k] = 0.0;
    im[k] = 0.0;
    return;
  }
  const int ia = static_cast<int>(a);
  const double fa = a - ia;
  double current_level =
      ((1.0 - fa) * source_envelope[ia] + fa * source_envelope[ia + 1]) * (1.0 - blend) +
      blend * shifted_envelope[k];
  const int ib = static_cast<int>(b);
  const double fb = b - ib;
  double wanted_level = (1.0 - fb) * source_envelope[ib] + fb * source_envelope[ib + 1];

  if (k < band.lo) {
    wanted_level = 1.0;
    current_level = 1.0;
  } else if (k < band.hi) {
    // The correction fades in geometrically across the band; a negative level (linear
    // smoothing can give one) has no fractional power and counts as silence.
    const double e = static_cast<double>(k - band.lo) / static_cast<double>(band.hi - band.lo);
    if (wanted_level < 0.0) wanted_level = 0.0;
    if (current_level < 0.0) current_level = 0.0;
    wanted_level = std::pow(wanted_level, e);
    current_level = std::pow(current_level, e);
  }
  if (f.settings.low_cut != 0 && k < band.fundamental) {
    wanted_level = std::pow(f.settings.low_cut * 0.01 + 1.0, k - band.fundamental) * wanted_level;
  }
  if (current_level > 0.0) {
    const double bin_gain = 2.0 * (wanted_level / current_level);
    const double m = std::sqrt(im[k] * im[k] + re[k] * re[k]);
    re[k] *= bin_gain;
    im[k] *= bin_gain;
    *magnitude_in += m;
    *magnitude_out += bin_gain * m * 0.5;
  }
}

// The spectral correction: both envelopes, the main grain's spectrum corrected bin by bin and
// turned back into the synthesised frame (w1). Returns the level correction that keeps the
// grain's magnitude.
double correct_spectrum(const Frame& f) {
  const int n = f.n;
  const int half = n / 2;
  const FrameBuffers& work = f.work;
  double* const source_envelope = work.w7;
  smooth_envelope(work.source_magnitude, source_envelope, f.plan.source_freq, n,
                  f.settings.smoothing_mode, f.source.sample_rate, work.smooth_scratch);
  source_envelope[half + 1] = 0.0;  // read with weight 0 when a or b is exactly N/2
  double* const shifted_envelope = work.w6;
  smooth_envelope(work.shifted_magnitude, shifted_envelope, f.plan.target_freq, n,
                  f.settings.smoothing_mode, 44100.0, work.smooth_scratch);

  // The spectrum of the main grain, into arrays whose grains are done with.
  double* const spectrum_re = work.w2;
  double* const spectrum_im = work.w3;
  fft_real_forward(&f.fft, work.w1, spectrum_re, spectrum_im);

  const CorrectionBand band = correction_band(f);
  double magnitude_in = 0.0;
  double magnitude_out = 0.0;
  // Past the fade-in band and the low cut, bins run on the kernels' registers.
  int wide_from = (band.hi > 0) ? band.hi : 0;
  if (f.settings.low_cut != 0 && band.fundamental > wide_from) wide_from = band.fundamental;
  int wide_to = half + 1;
  if (wide_from <= half) {
    wide_to = f.kernels.correct_bins(spectrum_re, spectrum_im, source_envelope, shifted_envelope,
                                     f.plan.resample_ratio, f.settings.formant_factor, half,
                                     f.settings.envelope_blend, wide_from, half, &magnitude_in,
                                     &magnitude_out);
  } else {
    wide_from = half + 1;
  }
  for (int k = 0; k <= half; ++k) {
    if (k == wide_from && wide_to > wide_from) {
      k = wide_to - 1;  // done on wide registers
      continue;
    }
    correct_bin(f, band, k, spectrum_re, spectrum_im, &magnitude_in, &magnitude_out);
  }
  // Only the real part of the inverse of the one-sided spectrum is the grain.
  fft_real_inverse(&f.fft, spectrum_re, spectrum_im, work.w1);
  return (magnitude_out > 0.0) ? magnitude_in / magnitude_out : 1.0;
}

}  // namespace

bool render_frame_addends(const FramePlan& plan, const EngineSettings& settings,
                          const double* sine_window, const double* hann_window,
                          const FrameBuffers& work, const FftPlan& fft, const SourceView& source,
                          int frame_size, double* addend) {
  if (!plan.active) return false;
  const Frame f{plan, settings, sine_window, hann_window,     work,
                fft,  source,   frame_size,  engine_kernels()};
  // Resampled reads are low-passed to the read width; the others read at the source's rate.
  SincKernel resampled, unshifted, noise;
  sinc_kernel_attach(&resampled, work.kernel_tables);
  sinc_kernel_attach(&unshifted, work.kernel_tables + kSincKernelDoubles);
  sinc_kernel_attach(&noise, work.kernel_tables + 2 * kSincKernelDoubles);
  sinc_kernel_prepare(&resampled, (plan.resample_ratio > 1.0) ? plan.resample_ratio : 1.0, 3);
  sinc_kernel_prepare(&unshifted, 1.0, 3);
  sinc_kernel_prepare(&noise, 1.0, 2);

  // The side and unshifted grains feed only the spectral correction.
  const bool analyse = !settings.spectral_bypass;
  const bool with_noise = settings.noise_gain > 0.0;
  read_main_grain(f, resampled);
  if (analyse) read_analysis_grains(f, resampled, unshifted);
  if (with_noise) read_noise_grain(f, noise);
  double level_correction = 1.0;
  if (analyse) {
    analysis_magnitudes(f);
    level_correction = correct_spectrum(f);
  }
  // What the frame adds: the synthesised frame (main_grain itself when the correction is
  // bypassed) and noise_grain.
  engine_kernels().frame_addend(work.w1, sine_window, level_correction, settings.harmonic_gain,
                                with_noise ? work.w8 : nullptr, plan.noise_level,
                                settings.noise_gain, frame_size, addend);
  return true;
}

void add_frame(const FramePlan& plan, const double* addend, int frame_size, double* output,
               int output_length) {
  for (int j = 0; j < frame_size; ++j) {
    const long long o = static_cast<long long>(plan.output_start) + j;
    if (o < 0 || o >= output_length) continue;
    output[o] += addend[j];
  }
}

void render_frame(const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
                  const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
                  const SourceView& source, int frame_size, double* output, int output_length) {
  if (render_frame_addends(plan, settings, sine_window, hann_window, work, fft, source, frame_size,
                           work.addend)) {
    add_frame(plan, work.addend, frame_size, output, output_length);
  }
}

}  // namespace calvor
