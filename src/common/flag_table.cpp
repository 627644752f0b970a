// The flag table: every letter the program reads, with the host control that offers it. The
// ranges are the program's own limits where it has them; where it has none (t) or reads a real
// number whose useful values are fractions (m, F), the table offers a few useful values.
#include "common/flag_table.h"

namespace calvor {

namespace {

constexpr FlagReading kSwitch = FlagReading::kSwitch;
constexpr FlagReading kInteger = FlagReading::kInteger;
constexpr FlagReading kReal = FlagReading::kReal;
constexpr HostControl kNumerical = HostControl::kNumerical;
constexpr HostControl kOptions = HostControl::kOptions;

// clang-format off
const FlagEntry kFlags[] = {
  // letter abbr    name                                  reading   control     min   max  default
  {'$', "lvol", "volume as a plain percentage",          kSwitch,  kOptions,    0,    1,   0,
   {"", "$"}, true},
  {'t', "trn",  "transpose (tenths of a semitone)",      kInteger, kNumerical, -120, 120, 0,
   {}, true},
  {'m', "str",  "fastest stretch (times the recording)", kReal,    kOptions,    0,    4,   0,
   {"", "m0", "m0.5", "m2", "m4"}, true},
  {'f', "frm",  "analysis frame (1: 1024, 2: 512, 3: 256)", kInteger, kNumerical, 0, 3,   0,
   {}, true},
  {'H', "lpf",  "low-pass smoothing",                    kReal,    kNumerical,  0,  100,   0,
   {}, true},
  {'P', "norm", "normalisation",                         kReal,    kNumerical,  0,  100,  80,
   {}, true},
  {'G', "reg",  "analyse the pitch again",               kSwitch,  kOptions,    0,    1,   0,
   {"", "G"}, true},
  {'T', "frt",  "also write the text pitch table",       kSwitch,  kOptions,    0,    1,   0,
   {"", "T"}, true},
  {'I', "outl", "keep pitch outliers",                   kSwitch,  kOptions,    0,    1,   0,
   {"", "I"}, true},
  {'K', "cmb",  "comb (harmonic part)",                  kInteger, kNumerical, -100, 100, 0,
   {}, true},
  {'Y', "sbr",  "breath in the stretched part",          kInteger, kNumerical,  0,  100, 100,
   {}, true},
  {'B', "bre",  "breathiness",                           FlagReading::kIntegerAndReal, kNumerical,
   0, 100, 50, {}, false},
  {'F', "fsta", "formant correction start (times f0)",   kReal,    kOptions,    0,    5,   0,
   {"", "F1", "F1.5", "F2", "F3", "F4"}, true},
  {'L', "fbnd", "formant correction band (172 Hz steps)", kReal,   kOptions,    0,    6,   0,
   {"", "L0", "L1", "L2", "L3", "L4", "L5"}, false},
  {'N', "raw",  "no formant correction",                 kSwitch,  kOptions,    0,    1,   0,
   {"", "N"}, true},
  {'s', "smo",  "envelope smoothing (0 linear, 1 logarithmic)", kInteger, kNumerical, 0, 1, 1,
   {}, true},
  {'n', "lcut", "damping below the fundamental",         kInteger, kNumerical,  0,  250,   0,
   {}, true},
  {'A', "blnd", "trust in the shifted spectrum",         kReal,    kNumerical,  0,  100,  50,
   {}, true},
  {'g', "gen",  "gender (formant shift)",                kReal,    kNumerical, -100, 100, 0,
   {}, true},
};
// clang-format on

}  // namespace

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
