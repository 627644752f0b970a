// The engine's flags: noise mix, comb, formant handling and envelope smoothing.
#include <cmath>

#include "common/flags.h"
#include "reference/engine/reference_engine.h"

namespace calvor::reference {

namespace {

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
double clamp_real(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Apart from spectral_bypass, a field is written only when its flag is read, so the initial values
// in EngineSettings act as the defaults.
EngineSettings read_engine_settings(const char* flags) {
  EngineSettings s;

  int comb = 0;
  if (flag_int(flags, 'K', &comb)) s.comb_percent = clamp_int(comb, -100, 100);

  int stretch_noise = 100;
  if (flag_int(flags, 'Y', &stretch_noise)) {
    s.stretch_noise_percent = clamp_int(stretch_noise, 0, 100);
  }

  // B sets two gains: its integer reading the harmonic one, its real reading the noise one.
  int breath = 50;
  const bool breath_present = flag_int(flags, 'B', &breath);
  if (breath_present) {
    breath = clamp_int(breath, 0, 100);
    if (breath <= 50) {
      s.harmonic_gain = 1.0;
    } else {
      // The gain falls as a square from 1 at 50 to 0 at 100; 75 gives (25 * 0.02)^2 = 0.25.
      const double g = (100 - breath) * 0.02;
      s.harmonic_gain = g * g;
    }
  }

  double start = 2.4;
  if (flag_real(flags, 'F', &start)) s.correction_start = start;

  double band = 0.0;
  if (flag_real(flags, 'L', &band)) {
    // The added 1 keeps a given band apart from correction_band 0, which makes render_frame use
    // correction_start instead. A reading of 2 becomes 3, and 1024-point frames then fade over
    // bins 8 to 12.
    band = band + 1.0;
    s.correction_band = (band < 1.0) ? 1.0 : band;
  }

  s.spectral_bypass = flag_present(flags, 'N');

  int smoothing = 1;
  if (flag_int(flags, 's', &smoothing)) s.smoothing_mode = smoothing;

  int low_cut = 1;
  if (flag_int(flags, 'n', &low_cut)) s.low_cut = clamp_int(low_cut, 0, 250);

  double blend = 50.0;
  if (flag_real(flags, 'A', &blend)) s.envelope_blend = clamp_real(blend, 0.0, 100.0) * 0.01;

  double formant = 0.0;
  if (flag_real(flags, 'g', &formant)) {
    // The clamp holds the factor between about 0.316 and 3.16, so render_frame can divide by it.
    s.formant_factor = std::pow(10.0, clamp_real(formant, -100.0, 100.0) * 0.005);
  }

  double breath_real = 50.0;
  if (breath_present && flag_real(flags, 'B', &breath_real)) {
    // Readings of 50 or less give no positive gain, and render_frame then skips the noise grain;
    // 75 gives 0.5.
    s.noise_gain = (clamp_real(breath_real, 0.0, 100.0) - 50.0) * 0.02;
  }
  return s;
}

}  // namespace calvor::reference
