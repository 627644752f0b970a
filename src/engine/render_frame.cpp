// One frame of the resynthesis: resampled and unshifted grains, the source and shifted spectral
// envelopes, the per-bin envelope correction and the overlap-add of the harmonic and noise parts.
#include <cmath>

#include "common/vector_paths.h"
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

// The frame's work, inlined into a plain and a wide-register (AVX2) copy so that its element-wise
// loops run four doubles at a time where the processor allows: the same operations either way.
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
[[gnu::always_inline]] inline void render_frame_body(
    const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
    const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
    const SourceView& source, int frameSize, double* addend) {
  const int N = frameSize;
  const int half = N / 2;
  const double half_d = half;
  const double ratio = plan.resample_ratio;
  const double read_width = (ratio > 1.0) ? ratio : 1.0;
  const double gs = plan.grain_start;
  const double P = plan.source_period;
  const double q = plan.side_offset;
  const double h = plan.half_period;
  const double ff = settings.formant_factor;
  const double unshifted_offset = (ratio - 1.0) * half_d;
  const double noise_offset = (ratio - 1.0 / ff) * half_d;
  const bool with_noise = settings.noise_gain > 0.0;
  // The side and unshifted grains feed only the spectral correction.
  const bool analyse = !settings.spectral_bypass;
  const int16_t* x = source.samples;
  const int frames = source.frames;
  const int ch = source.channels;

  double* const resampled_pos = work.grain_pos;  // p_j, the resampled position of grain sample j
  double* const pos = work.read_pos;             // the positions of the read under way
  double* const scratch = work.stream_scratch;

  // Resampled reads are low-passed to the read width; the others read at the source's rate.
  SincKernel resampled, unshifted, noise;
  sinc_kernel_attach(&resampled, work.kernel_tables);
  sinc_kernel_attach(&unshifted, work.kernel_tables + kSincKernelDoubles);
  sinc_kernel_attach(&noise, work.kernel_tables + 2 * kSincKernelDoubles);
  sinc_kernel_prepare(&resampled, read_width, 3);
  sinc_kernel_prepare(&unshifted, 1.0, 3);
  sinc_kernel_prepare(&noise, 1.0, 2);

  // 1. Grains, one sequence of reads at a time.
  double* const main_grain = work.w1;
  double* const ahead_grain = work.w2;
  double* const behind_grain = work.w3;
  double* const source_behind = work.w4;
  double* const source_ahead = work.w5;
  double* const source_grain = work.w6;
  double* const noise_grain = work.w8;

  for (int j = 0; j < N; ++j) resampled_pos[j] = j * ratio + gs;
  sinc_read_stream(resampled, resampled_pos, N, x, frames, ch, main_grain, scratch);
  if (settings.comb_percent != 0) {
    double* const comb_behind = work.read_a;  // R3(p_j - P)
    double* const comb_ahead = work.read_b;   // R3(p_j + P)
    for (int j = 0; j < N; ++j) pos[j] = resampled_pos[j] - P;
    sinc_read_stream(resampled, pos, N, x, frames, ch, comb_behind, scratch);
    for (int j = 0; j < N; ++j) pos[j] = resampled_pos[j] + P;
    sinc_read_stream(resampled, pos, N, x, frames, ch, comb_ahead, scratch);
    for (int j = 0; j < N; ++j) {
      main_grain[j] =
          (comb_behind[j] + comb_ahead[j]) * settings.comb_percent * 0.005 + main_grain[j];
    }
  }
  for (int j = 0; j < N; ++j) main_grain[j] = sine_window[j] * main_grain[j];

  if (analyse) {
    for (int j = 0; j < N; ++j) pos[j] = q + resampled_pos[j];
    sinc_read_stream(resampled, pos, N, x, frames, ch, ahead_grain, scratch);
    for (int j = 0; j < N; ++j) pos[j] = resampled_pos[j] - q;
    sinc_read_stream(resampled, pos, N, x, frames, ch, behind_grain, scratch);
    for (int j = 0; j < N; ++j) {
      ahead_grain[j] = ahead_grain[j] * hann_window[j];
      behind_grain[j] = behind_grain[j] * hann_window[j];
    }
    double* const unshifted_pos = work.read_a;  // u_j, kept for the three reads
    for (int j = 0; j < N; ++j) unshifted_pos[j] = (unshifted_offset + j) + gs;
    sinc_read_stream(unshifted, unshifted_pos, N, x, frames, ch, source_grain, scratch);
    for (int j = 0; j < N; ++j) pos[j] = unshifted_pos[j] - q;
    sinc_read_stream(unshifted, pos, N, x, frames, ch, source_behind, scratch);
    for (int j = 0; j < N; ++j) pos[j] = q + unshifted_pos[j];
    sinc_read_stream(unshifted, pos, N, x, frames, ch, source_ahead, scratch);
    for (int j = 0; j < N; ++j) {
      source_grain[j] = source_grain[j] * hann_window[j];
      source_behind[j] = source_behind[j] * hann_window[j];
      source_ahead[j] = source_ahead[j] * hann_window[j];
    }
  }

  if (with_noise) {
    // Samples one period apart cancel the periodic voice and leave its aperiodic part:
    // ((R(v - h - q) + (R(v - h + q) - R(h + q + v))) - R(h + v - q)).
    // The grain's own positions once; noise_grain's array holds them until the last read.
    double* const noise_pos = work.w8;      // v_j
    double* const noise_sum = work.read_a;  // the reads summed so far
    double* const noise_read = work.read_b;
    for (int j = 0; j < N; ++j) noise_pos[j] = (j / ff + noise_offset) + gs;
    for (int j = 0; j < N; ++j) pos[j] = (noise_pos[j] - h) + q;
    sinc_read_stream(noise, pos, N, x, frames, ch, noise_sum, scratch);
    const double hq = h + q;
    for (int j = 0; j < N; ++j) pos[j] = hq + noise_pos[j];
    sinc_read_stream(noise, pos, N, x, frames, ch, noise_read, scratch);
    for (int j = 0; j < N; ++j) noise_sum[j] = noise_sum[j] - noise_read[j];
    for (int j = 0; j < N; ++j) pos[j] = (noise_pos[j] - h) - q;
    sinc_read_stream(noise, pos, N, x, frames, ch, noise_read, scratch);
    for (int j = 0; j < N; ++j) noise_sum[j] = noise_read[j] + noise_sum[j];
    for (int j = 0; j < N; ++j) pos[j] = (h + noise_pos[j]) - q;
    sinc_read_stream(noise, pos, N, x, frames, ch, noise_read, scratch);
    for (int j = 0; j < N; ++j) {
      noise_grain[j] = (noise_sum[j] - noise_read[j]) * hann_window[j] * 0.25;
    }
  }

  double level_correction = 1.0;
  if (analyse) {
    // 3. and 4. Magnitudes of the six analysis grains, two real grains per complex transform
    // (in place): source_grain with source_behind, source_ahead with ahead_grain, behind_grain
    // with main_grain carrying the Hann shape.
    double* const source_magnitude = work.source_magnitude;
    double* const shifted_magnitude = work.shifted_magnitude;

    double* const source_grain_magnitude = work.read_a;
    double* const source_behind_magnitude = work.read_b;
    paired_magnitudes(fft, N, source_grain, source_behind, source_grain_magnitude,
                      source_behind_magnitude);
    for (int k = 0; k <= half; ++k) {
      source_magnitude[k] = 0.5 * source_grain_magnitude[k] + 0.25 * source_behind_magnitude[k];
    }

    double* const source_ahead_magnitude = work.read_a;
    double* const ahead_magnitude = work.read_b;
    paired_magnitudes(fft, N, source_ahead, ahead_grain, source_ahead_magnitude, ahead_magnitude);
    for (int k = 0; k <= half; ++k) {
      source_magnitude[k] = source_magnitude[k] + 0.25 * source_ahead_magnitude[k];
      shifted_magnitude[k] = 0.25 * ahead_magnitude[k];
    }

    double* const windowed_main_grain = work.w4;
    for (int j = 0; j < N; ++j) windowed_main_grain[j] = main_grain[j] * sine_window[j];
    double* const behind_magnitude = work.read_a;
    double* const windowed_main_magnitude = work.read_b;
    paired_magnitudes(fft, N, behind_grain, windowed_main_grain, behind_magnitude,
                      windowed_main_magnitude);
    for (int k = 0; k <= half; ++k) {
      shifted_magnitude[k] =
          (shifted_magnitude[k] + 0.25 * behind_magnitude[k]) + 0.5 * windowed_main_magnitude[k];
    }

    double* const source_envelope = work.w7;
    smooth_envelope(source_magnitude, source_envelope, plan.source_freq, N, settings.smoothing_mode,
                    source.sample_rate, work.smooth_scratch);
    source_envelope[half + 1] = 0.0;  // read with weight 0 when a or b is exactly N/2
    double* const shifted_envelope = work.w6;
    smooth_envelope(shifted_magnitude, shifted_envelope, plan.target_freq, N,
                    settings.smoothing_mode, 44100.0, work.smooth_scratch);

    // 5. Spectrum of the main grain, into arrays whose grains are done with.
    double* const spectrum_re = work.w2;
    double* const spectrum_im = work.w3;
    fft_real_forward(&fft, main_grain, spectrum_re, spectrum_im);

    // 6. Envelope correction.
    double magnitude_in = 0.0;
    double magnitude_out = 0.0;
    const int fundamental_bin =
        trunc_clamped(N * plan.target_freq * kInv44100, -kBinLimit, kBinLimit, 0);
    int correction_lo;
    int correction_hi;
    if (settings.correction_band == 0.0) {
      correction_lo = trunc_clamped(N * plan.target_freq * settings.correction_start * kInv44100,
                                    -kBinLimit, kBinLimit, 0);
      correction_hi = correction_lo + N / 256;
    } else {
      correction_lo = trunc_clamped((settings.correction_band - 1.0) * N * 0.00390625, -kBinLimit,
                                    kBinLimit, 0);
      correction_hi =
          trunc_clamped(N * settings.correction_band * 0.00390625, -kBinLimit, kBinLimit, 0);
    }
    const double blend = settings.envelope_blend;
    const double low_cut_base = settings.low_cut * 0.01 + 1.0;

    // Past the fade-in band and the low cut, bins run four at a time.
    int wide_from = (correction_hi > 0) ? correction_hi : 0;
    if (settings.low_cut != 0 && fundamental_bin > wide_from) wide_from = fundamental_bin;
    int wide_to = half + 1;
    if (wide_from <= half) {
      wide_to = engine_kernels().correct_bins(spectrum_re, spectrum_im, source_envelope,
                                              shifted_envelope, ratio, ff, half_d, blend, wide_from,
                                              half, &magnitude_in, &magnitude_out);
    } else {
      wide_from = half + 1;
    }
    for (int k = 0; k <= half; ++k) {
      if (k == wide_from && wide_to > wide_from) {
        k = wide_to - 1;  // done on wide registers
        continue;
      }
      const double a = k / ratio;  // source bin that the resampling moved to bin k
      const double b = k * ff;     // source bin whose envelope bin k should receive
      if (a > half_d || b > half_d) {
        spectrum_re[k] = 0.0;
        spectrum_im[k] = 0.0;
      } else {
        const int ia = static_cast<int>(a);
        const double fa = a - ia;
        double current_level =
            ((1.0 - fa) * source_envelope[ia] + fa * source_envelope[ia + 1]) * (1.0 - blend) +
            blend * shifted_envelope[k];
        const int ib = static_cast<int>(b);
        const double fb = b - ib;
        double wanted_level = (1.0 - fb) * source_envelope[ib] + fb * source_envelope[ib + 1];

        if (k < correction_lo) {
          wanted_level = 1.0;
          current_level = 1.0;
        } else if (k < correction_hi) {
          // The correction fades in geometrically across the band; a negative level (linear
          // smoothing can give one) has no fractional power and counts as silence.
          const double e = static_cast<double>(k - correction_lo) /
                           static_cast<double>(correction_hi - correction_lo);
          if (wanted_level < 0.0) wanted_level = 0.0;
          if (current_level < 0.0) current_level = 0.0;
          wanted_level = std::pow(wanted_level, e);
          current_level = std::pow(current_level, e);
        }
        if (settings.low_cut != 0 && k < fundamental_bin) {
          wanted_level = std::pow(low_cut_base, k - fundamental_bin) * wanted_level;
        }
        if (current_level > 0.0) {
          const double bin_gain = 2.0 * (wanted_level / current_level);
          const double m =
              std::sqrt(spectrum_im[k] * spectrum_im[k] + spectrum_re[k] * spectrum_re[k]);
          spectrum_re[k] *= bin_gain;
          spectrum_im[k] *= bin_gain;
          magnitude_in += m;
          magnitude_out += bin_gain * m * 0.5;
        }
      }
    }
    // Only the real part of the inverse of the one-sided spectrum is the grain.
    double* const synthesised_frame = work.w1;
    fft_real_inverse(&fft, spectrum_re, spectrum_im, synthesised_frame);
    level_correction = (magnitude_out > 0.0) ? magnitude_in / magnitude_out : 1.0;
  }

  // 7. What the frame adds: the synthesised frame (main_grain itself when the correction is
  // bypassed) and noise_grain.
  const double* const harmonic_frame = work.w1;
  const double harmonic_gain = settings.harmonic_gain;
  const double noise_gain = settings.noise_gain;
  const double noise_level = plan.noise_level;
  if (with_noise) {
    for (int j = 0; j < N; ++j) {
      addend[j] = harmonic_frame[j] * sine_window[j] * level_correction * harmonic_gain +
                  noise_level * noise_grain[j] * noise_gain;
    }
  } else {
    for (int j = 0; j < N; ++j) {
      addend[j] = harmonic_frame[j] * sine_window[j] * level_correction * harmonic_gain;
    }
  }
}

#if CALVOR_HAVE_AVX2_PATHS
CALVOR_TARGET_AVX2 void render_frame_avx2(const FramePlan& plan, const EngineSettings& settings,
                                          const double* sine_window, const double* hann_window,
                                          const FrameBuffers& work, const FftPlan& fft,
                                          const SourceView& source, int frameSize, double* addend) {
  render_frame_body(plan, settings, sine_window, hann_window, work, fft, source, frameSize, addend);
}
#endif

}  // namespace

bool render_frame_addends(const FramePlan& plan, const EngineSettings& settings,
                          const double* sine_window, const double* hann_window,
                          const FrameBuffers& work, const FftPlan& fft, const SourceView& source,
                          int frameSize, double* addend) {
  if (!plan.active) return false;
#if CALVOR_HAVE_AVX2_PATHS
  if (avx2_paths_active()) {
    render_frame_avx2(plan, settings, sine_window, hann_window, work, fft, source, frameSize,
                      addend);
    return true;
  }
#endif
  render_frame_body(plan, settings, sine_window, hann_window, work, fft, source, frameSize, addend);
  return true;
}

void add_frame(const FramePlan& plan, const double* addend, int frameSize, double* output,
               int output_length) {
  for (int j = 0; j < frameSize; ++j) {
    const long long o = static_cast<long long>(plan.output_start) + j;
    if (o < 0 || o >= output_length) continue;
    output[o] += addend[j];
  }
}

void render_frame(const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
                  const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
                  const SourceView& source, int frameSize, double* output, int output_length) {
  if (render_frame_addends(plan, settings, sine_window, hann_window, work, fft, source, frameSize,
                           work.addend)) {
    add_frame(plan, work.addend, frameSize, output, output_length);
  }
}

}  // namespace calvor
