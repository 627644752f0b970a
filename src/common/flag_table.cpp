// The flag table: how the program reads every letter, and the host control that offers it.
#include "common/flag_table.h"

#include <limits>

namespace calvor {

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

constexpr FlagNumber kNone = FlagNumber::kNone;
constexpr FlagNumber kInteger = FlagNumber::kInteger;
constexpr FlagNumber kReal = FlagNumber::kReal;
using F = FlagField;
using X = FlagTransform;

// The program's reading of each letter. t, s and F have no limits and L no upper one; m and H
// keep their own cases inside the transform.
// clang-format off
const FlagReading kReadings[] = {
  // letter number    sets                   absent  bare   low        high      transform
  {'$', kNone,    F::kPlainVolume,      0.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'t', kInteger, F::kTranspose,        0.0,    0.0,   -kNoLimit, kNoLimit, X::kNone},
  {'m', kReal,    F::kMinStretchRatio,  1.0,    1.0,   -kNoLimit, kNoLimit, X::kReciprocal},
  {'f', kInteger, F::kFrameChoice,      0.0,    0.0,   -kNoLimit, kNoLimit, X::kNone},
  {'H', kReal,    F::kOutputSmoothing,  0.0,    0.0,   -kNoLimit, kNoLimit, X::kSmoothingRoot},
  {'P', kReal,    F::kNormalisation,    0.8,    50.0,  0.0,       100.0,    X::kPercent},
  {'G', kNone,    F::kAnalyseAgain,     0.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'T', kNone,    F::kWriteTextTable,   0.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'I', kNone,    F::kKeepOutliers,     0.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'K', kInteger, F::kCombPercent,      0.0,    0.0,   -100.0,    100.0,    X::kNone},
  {'Y', kInteger, F::kStretchNoise,     100.0,  100.0, 0.0,       100.0,    X::kNone},
  {'B', kInteger, F::kHarmonicGain,     1.0,    50.0,  0.0,       100.0,    X::kHarmonicGain},
  {'B', kReal,    F::kNoiseGain,        1.0,    50.0,  0.0,       100.0,    X::kNoiseGain},
  {'F', kReal,    F::kCorrectionStart,  2.4,    2.4,   -kNoLimit, kNoLimit, X::kNone},
  {'L', kReal,    F::kCorrectionBand,   0.0,    0.0,   0.0,       kNoLimit, X::kPlusOne},
  {'N', kNone,    F::kSpectralBypass,   0.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'s', kInteger, F::kSmoothingMode,    1.0,    1.0,   -kNoLimit, kNoLimit, X::kNone},
  {'n', kInteger, F::kLowCut,           0.0,    1.0,   0.0,       250.0,    X::kNone},
  {'A', kReal,    F::kEnvelopeBlend,    0.5,    50.0,  0.0,       100.0,    X::kPercent},
  {'g', kReal,    F::kFormantFactor,    1.0,    0.0,   -100.0,    100.0,    X::kPowerOfTen},
};
// clang-format on

constexpr HostControl kNumerical = HostControl::kNumerical;
constexpr HostControl kOptions = HostControl::kOptions;

// The host controls. A Numerical range is the program's own limits where it has them; where it
// has none (t) or reads a real number whose useful values are fractions (m, F), the table offers
// a few useful values.
// clang-format off
const FlagEntry kFlags[] = {
  // letter abbr    name                                  control     min   max  default
  {'$', "lvol", "volume as a plain percentage",          kOptions,    0,    1,   0,
   {"", "$"}, true},
  {'t', "trn",  "transpose (tenths of a semitone)",      kNumerical, -120, 120, 0,
   {}, true},
  {'m', "str",  "fastest stretch (times the recording)", kOptions,    0,    4,   0,
   {"", "m0", "m0.5", "m2", "m4"}, true},
  {'f', "frm",  "analysis frame (1: 1024, 2: 512, 3: 256)", kNumerical, 0, 3,   0,
   {}, true},
  {'H', "lpf",  "low-pass smoothing",                    kNumerical,  0,  100,   0,
   {}, true},
  {'P', "norm", "normalisation",                         kNumerical,  0,  100,  80,
   {}, true},
  {'G', "reg",  "analyse the pitch again",               kOptions,    0,    1,   0,
   {"", "G"}, true},
  {'T', "frt",  "also write the text pitch table",       kOptions,    0,    1,   0,
   {"", "T"}, true},
  {'I', "outl", "keep pitch outliers",                   kOptions,    0,    1,   0,
   {"", "I"}, true},
  {'K', "cmb",  "comb (harmonic part)",                  kNumerical, -100, 100, 0,
   {}, true},
  {'Y', "sbr",  "breath in the stretched part",          kNumerical,  0,  100, 100,
   {}, true},
  {'B', "bre",  "breathiness",                           kNumerical,  0,  100,  50,
   {}, false},
  {'F', "fsta", "formant correction start (times f0)",   kOptions,    0,    5,   0,
   {"", "F1", "F1.5", "F2", "F3", "F4"}, true},
  {'L', "fbnd", "formant correction band (172 Hz steps)", kOptions,   0,    6,   0,
   {"", "L0", "L1", "L2", "L3", "L4", "L5"}, false},
  {'N', "raw",  "no formant correction",                 kOptions,    0,    1,   0,
   {"", "N"}, true},
  {'s', "smo",  "envelope smoothing (0 linear, 1 logarithmic)", kNumerical, 0, 1, 1,
   {}, true},
  {'n', "lcut", "damping below the fundamental",         kNumerical,  0,  250,   0,
   {}, true},
  {'A', "blnd", "trust in the shifted spectrum",         kNumerical,  0,  100,  50,
   {}, true},
  {'g', "gen",  "gender (formant shift)",                kNumerical, -100, 100, 0,
   {}, true},
};
// clang-format on

}  // namespace

const FlagReading* flag_readings(int* count) {
  *count = static_cast<int>(sizeof kReadings / sizeof kReadings[0]);
  return kReadings;
}

const FlagEntry* flag_table(int* count) {
  *count = static_cast<int>(sizeof kFlags / sizeof kFlags[0]);
  return kFlags;
}

int flag_option_count(const FlagEntry& entry) {
  if (entry.control != HostControl::kOptions) return 0;
  int n = 0;
  while (n < kMaxFlagOptions && entry.options[n] != nullptr) ++n;
  return n;
}

}  // namespace calvor
