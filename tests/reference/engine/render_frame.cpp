// One frame of the resynthesis: resampled and unshifted grains, the source and shifted spectral
// envelopes, the per-bin envelope correction and the overlap-add of the harmonic and noise parts.
#include <cmath>

#include "engine/saturate.h"
#include "reference/engine/reference_engine.h"

namespace calvor::reference {

namespace {

constexpr double kInv44100 = 2.2675736961451248e-05;
// Bin limits far outside 0 .. N/2 act alike; clamping keeps the int arithmetic in range.
constexpr int kBinLimit = 1 << 30;

void zero(double* x, int n) {
  for (int i = 0; i < n; ++i) x[i] = 0.0;
}

// Magnitudes of bins 0 .. n/2 of a finished transform, scaled by gain: set (add false) or added.
void magnitudes(const double* re, const double* im, int n, double gain, bool add, double* out) {
  for (int k = 0; k <= n / 2; ++k) {
    const double m = gain * std::sqrt(im[k] * im[k] + re[k] * re[k]);
    out[k] = add ? out[k] + m : m;
  }
}

}  // namespace

void render_frame(const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
                  const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
                  const SourceView& source, int frame_size, double* output, int output_length) {
  if (!plan.active) return;
  const int N = frame_size;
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

  double* main_grain = work.w1;
  double* ahead_grain = work.w2;
  double* behind_grain = work.w3;
  double* noise_grain = work.w8;

  // 1. Grains.
  for (int j = 0; j < N; ++j) {
    const double p = j * ratio + gs;
    const double hann = hann_window[j];

    double a = sinc_read3(p, x, frames, read_width, ch);
    if (settings.comb_percent != 0) {
      a = (sinc_read3(p - P, x, frames, read_width, ch) +
           sinc_read3(p + P, x, frames, read_width, ch)) *
              settings.comb_percent * 0.005 +
          a;
    }
    main_grain[j] = sine_window[j] * a;
    if (analyse) {
      ahead_grain[j] = sinc_read3(q + p, x, frames, read_width, ch) * hann;
      behind_grain[j] = sinc_read3(p - q, x, frames, read_width, ch) * hann;
      const double u = (unshifted_offset + j) + gs;
      work.w6[j] = sinc_read3(u, x, frames, 1.0, ch) * hann;
      work.w4[j] = sinc_read3(u - q, x, frames, 1.0, ch) * hann;
      work.w5[j] = sinc_read3(q + u, x, frames, 1.0, ch) * hann;
    }

    if (with_noise) {
      const double v = (j / ff + noise_offset) + gs;
      // Samples one period apart cancel the periodic voice and leave its aperiodic part.
      noise_grain[j] = ((sinc_read2(v - h - q, x, frames, 1.0, ch) +
                         (sinc_read2(v - h + q, x, frames, 1.0, ch) -
                          sinc_read2(h + q + v, x, frames, 1.0, ch))) -
                        sinc_read2(h + v - q, x, frames, 1.0, ch)) *
                       hann * 0.25;
    }
  }

  double level_correction = 1.0;
  if (analyse) {
    // 3. Source envelope from the unshifted grains: w6 (centre), w4 (behind), w5 (ahead).
    double* im = work.w7;
    zero(im, N);
    fft_transform(&fft, 0, work.w6, im);
    magnitudes(work.w6, im, N, 0.5, false, work.w6);
    zero(im, N);
    fft_transform(&fft, 0, work.w4, im);
    magnitudes(work.w4, im, N, 0.25, true, work.w6);
    zero(im, N);
    fft_transform(&fft, 0, work.w5, im);
    magnitudes(work.w5, im, N, 0.25, true, work.w6);
    double* source_envelope = work.w7;
    smooth_envelope(work.w6, source_envelope, plan.source_freq, N, settings.smoothing_mode,
                    source.sample_rate, work.smooth_scratch);

    // 4. Envelope of the resampled signal: ahead, behind and the main grain with the Hann shape.
    double* shifted_magnitude = work.w4;
    im = work.w5;
    zero(im, N);
    fft_transform(&fft, 0, ahead_grain, im);
    magnitudes(ahead_grain, im, N, 0.25, false, shifted_magnitude);
    zero(im, N);
    fft_transform(&fft, 0, behind_grain, im);
    magnitudes(behind_grain, im, N, 0.25, true, shifted_magnitude);
    for (int j = 0; j < N; ++j) work.w6[j] = main_grain[j] * sine_window[j];
    zero(im, N);
    fft_transform(&fft, 0, work.w6, im);
    magnitudes(work.w6, im, N, 0.5, true, shifted_magnitude);
    double* shifted_envelope = work.w6;
    smooth_envelope(shifted_magnitude, shifted_envelope, plan.target_freq, N,
                    settings.smoothing_mode, 44100.0, work.smooth_scratch);

    // 5. Spectrum of the main grain.
    double* re = main_grain;
    zero(im, N);
    fft_transform(&fft, 0, re, im);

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

    for (int k = 0; k <= half; ++k) {
      const double a = k / ratio;  // source bin that the resampling moved to bin k
      const double b = k * ff;     // source bin whose envelope bin k should receive
      if (a > half_d || b > half_d) {
        re[k] = 0.0;
        im[k] = 0.0;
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
          const double m = std::sqrt(im[k] * im[k] + re[k] * re[k]);
          re[k] *= bin_gain;
          im[k] *= bin_gain;
          magnitude_in += m;
          magnitude_out += bin_gain * m * 0.5;
        }
      }
      // Clearing the negative frequencies makes the real part of the inverse the grain itself.
      if (k > 0 && k < half) {
        re[N - k] = 0.0;
        im[N - k] = 0.0;
      }
    }
    fft_transform(&fft, 1, re, im);
    level_correction = (magnitude_out > 0.0) ? magnitude_in / magnitude_out : 1.0;
  }

  // 7. Overlap-add.
  const double harmonic_gain = settings.harmonic_gain;
  const double noise_gain = settings.noise_gain;
  const double noise_level = plan.noise_level;
  for (int j = 0; j < N; ++j) {
    const long long o = static_cast<long long>(plan.output_start) + j;
    if (o < 0 || o >= output_length) continue;
    if (with_noise) {
      output[o] += main_grain[j] * sine_window[j] * level_correction * harmonic_gain +
                   noise_level * noise_grain[j] * noise_gain;
    } else {
      output[o] += main_grain[j] * sine_window[j] * level_correction * harmonic_gain;
    }
  }
}

}  // namespace calvor::reference
