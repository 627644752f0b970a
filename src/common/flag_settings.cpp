// Reading a flag text into its settings through the flag table.
#include "common/flag_settings.h"

#include <cmath>

#include "common/flag_table.h"
#include "common/flags.h"

namespace calvor {

namespace {

double clamped(double x, double low, double high) {
  if (x < low) return low;
  if (x > high) return high;
  return x;
}

double transformed(FlagTransform transform, double x) {
  switch (transform) {
    case FlagTransform::kNone:
      return x;
    case FlagTransform::kPercent:
      return x * 0.01;
    case FlagTransform::kReciprocal:
      return x > 0.0 ? 1.0 / x : 0.0;
    case FlagTransform::kSmoothingRoot: {
      double h = x * 0.01;
      if (h < 0.0) h = 0.0;
      if (h >= 1.0) h = 0.9999999;
      return std::sqrt(h);
    }
    case FlagTransform::kPlusOne:
      return x + 1.0;
    case FlagTransform::kHarmonicGain: {
      if (x <= 50.0) return 1.0;
      const double g = (100.0 - x) * 0.02;
      return g * g;
    }
    case FlagTransform::kNoiseGain:
      return (x - 50.0) * 0.02;
    case FlagTransform::kPowerOfTen:
      return std::pow(10.0, x * 0.005);
  }
  return x;
}

// The value of one reading: its preset when the letter is absent, else its number (the bare
// preset unless one reads) clamped and transformed.
double reading_value(const FlagReading& r, const char* flags) {
  const char* after = flag_find(flags, r.letter);
  if (after == nullptr) return r.absent;
  double x = r.bare;
  if (r.number == FlagNumber::kInteger) {
    int v = static_cast<int>(r.bare);
    scan_int(after, &v);
    x = v;
  } else if (r.number == FlagNumber::kReal) {
    scan_real(after, &x);
  }
  return transformed(r.transform, clamped(x, r.low, r.high));
}

// v of an integer field is an int already: a saturated scan, clamped, with no transform.
void set_field(FlagSettings* s, FlagField field, double v) {
  EngineSettings& e = s->engine;
  const auto i = [v] { return static_cast<int>(v); };
  // clang-format off
  switch (field) {
    case FlagField::kPlainVolume: s->plain_volume = v != 0.0; break;
    case FlagField::kTranspose: s->transpose = i(); break;
    case FlagField::kMinStretchRatio: s->min_stretch_ratio = v; break;
    case FlagField::kFrameChoice: s->frame_choice = i(); break;
    case FlagField::kOutputSmoothing: s->output_smoothing = v; break;
    case FlagField::kNormalisation: s->normalisation = v; break;
    case FlagField::kAnalyseAgain: s->analyse_again = v != 0.0; break;
    case FlagField::kWriteTextTable: s->write_text_table = v != 0.0; break;
    case FlagField::kKeepOutliers: s->keep_outliers = v != 0.0; break;
    case FlagField::kCombPercent: e.comb_percent = i(); break;
    case FlagField::kStretchNoise: e.stretch_noise_percent = i(); break;
    case FlagField::kHarmonicGain: e.harmonic_gain = v; break;
    case FlagField::kNoiseGain: e.noise_gain = v; break;
    case FlagField::kCorrectionStart: e.correction_start = v; break;
    case FlagField::kCorrectionBand: e.correction_band = v; break;
    case FlagField::kSpectralBypass: e.spectral_bypass = v != 0.0; break;
    case FlagField::kSmoothingMode: e.smoothing_mode = i(); break;
    case FlagField::kLowCut: e.low_cut = i(); break;
    case FlagField::kEnvelopeBlend: e.envelope_blend = v; break;
    case FlagField::kFormantFactor: e.formant_factor = v; break;
  }
  // clang-format on
}

}  // namespace

FlagSettings read_flag_settings(const char* flags) {
  if (flags == nullptr) flags = "";
  FlagSettings s{};
  int count = 0;
  const FlagReading* readings = flag_readings(&count);
  for (int k = 0; k < count; ++k)
    set_field(&s, readings[k].field, reading_value(readings[k], flags));
  return s;
}

}  // namespace calvor
