// Calvor common: the table of every flag letter the program reads, with how it reads it and how
// hosts are to offer it.
//
// Two lists, kept apart because they answer different questions:
// - flag_readings: how the program turns a letter into a setting (its presets, limits and
//   transform). read_flag_settings (common/flag_settings.h) reads a flag text through it, and
//   nothing else reads flag letters.
// - flag_table: the control a host shows for the letter. The host manifest calvor.yaml is
//   generated from it; its ranges are what a host offers, not what the program accepts.
//
// Depends on the standard library only, so that a cross build can compile the manifest's
// generator for the machine it builds on.
#pragma once

#include <string>

namespace calvor {

// ---- How the program reads a letter -------------------------------------------------------------

// The number that may follow the letter.
enum class FlagNumber {
  kNone,     // a switch: presence only
  kInteger,  // "%d", saturating at the ends of int
  kReal,     // "%lf"; NaN and infinities do not read
};

// The setting of FlagSettings (common/flag_settings.h) a reading fills.
enum class FlagField {
  kPlainVolume,      // $
  kTranspose,        // t
  kMinStretchRatio,  // m
  kFrameChoice,      // f
  kOutputSmoothing,  // H
  kNormalisation,    // P
  kAnalyseAgain,     // G
  kWriteTextTable,   // T
  kKeepOutliers,     // I
  kCombPercent,      // K
  kStretchNoise,     // Y
  kHarmonicGain,     // B, read as an integer
  kNoiseGain,        // B, read again as a real
  kCorrectionStart,  // F
  kCorrectionBand,   // L
  kSpectralBypass,   // N
  kSmoothingMode,    // s
  kLowCut,           // n
  kEnvelopeBlend,    // A
  kFormantFactor,    // g
};

// What the number becomes once clamped to its limits.
enum class FlagTransform {
  kNone,           // the number itself
  kPercent,        // x * 0.01
  kReciprocal,     // 1 / x above 0; 0 for 0 and below (no limit)
  kSmoothingRoot,  // h = x * 0.01, below 0 becomes 0, 1 or more 0.9999999; then sqrt(h)
  kPlusOne,        // x + 1
  kHarmonicGain,   // 1 up to 50; above, ((100 - x) * 0.02)^2
  kNoiseGain,      // (x - 50) * 0.02
  kPowerOfTen,     // 10^(x * 0.005)
};

// One reading of a letter: the first occurrence of the letter anywhere in the flag text counts
// (also inside another letter's number); the number, if any, is the one that begins right after
// it. Absent, the setting is `absent` as it stands. Present, the number is `bare` unless one
// reads, then it is clamped to low ... high (infinite: no limit) and transformed. A switch
// (FlagNumber::kNone) reads bare (1: on) when present.
struct FlagReading {
  char letter;
  FlagNumber number;
  FlagField field;
  double absent;  // the setting (after the transform) when the letter is absent
  double bare;    // the number (before the limits) when the letter is present without one
  double low;     // limits of the number
  double high;
  FlagTransform transform;
};

// Every reading, one per FlagField (B has two); *count receives the number of entries.
const FlagReading* flag_readings(int* count);

// ---- How a host offers a letter -----------------------------------------------------------------

// The control a host shows. Numerical: the host sends the letter followed by an integer between
// min and max. Options: the host sends one of the option texts as it stands ("" sends nothing).
enum class HostControl { kNumerical, kOptions };

constexpr int kMaxFlagOptions = 8;

struct FlagEntry {
  char letter;
  const char* abbr;  // the host's key for the control; hosts' own where they have one
  const char* name;  // what the host shows
  HostControl control;
  int min;            // Numerical: the range offered; Options: 0
  int max;            // Numerical: the range offered; Options: the last option's index
  int default_value;  // Numerical: a value that renders as the letter's absence (except B);
                      // Options: index of the default option, always "" (the letter absent)
  const char* options[kMaxFlagOptions];  // Options only; ends at the first nullptr
  // The host leaves the letter out while the control shows its default. Never for B and L,
  // whose absence is a setting of its own that no value of theirs gives.
  bool skip_output_if_default;
};

// The host controls, in the order the manifest lists them; *count receives the number of entries.
const FlagEntry* flag_table(int* count);

// Number of option texts of an Options entry (0 for Numerical).
int flag_option_count(const FlagEntry& entry);

// The host manifest (calvor.yaml) as text, LF line ends: every entry of flag_table with
// expression_filter on, and the cache-file suffixes a host copies along with a sample.
std::string flag_manifest_yaml();

}  // namespace calvor
