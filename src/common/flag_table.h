// Calvor common: the table of every flag letter the program reads, as hosts are to offer it.
//
// The letters are read where they act (the driver, the engine, the analysis, the cache files);
// this table does not read them. It says, in one place, which letters exist and how a host's
// control for each should look: the host manifest calvor.yaml is generated from it, and a test
// holds its defaults to what the program does without the letter.
//
// Depends on the standard library only, so that a cross build can compile the manifest's
// generator for the machine it builds on.
#pragma once

#include <string>

namespace calvor {

// How the program reads a letter's number.
enum class FlagReading {
  kSwitch,          // presence only
  kInteger,         // "%d"
  kReal,            // "%lf"
  kIntegerAndReal,  // looked up twice, once each way (B)
};

// The control a host shows. Numerical: the host sends the letter followed by an integer between
// min and max. Options: the host sends one of the option texts as it stands ("" sends nothing).
enum class HostControl { kNumerical, kOptions };

constexpr int kMaxFlagOptions = 8;

struct FlagEntry {
  char letter;
  const char* abbr;  // the host's key for the control; hosts' own where they have one
  const char* name;  // what the host shows
  FlagReading reading;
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

// The table, in the order the manifest lists it; *count receives the number of entries.
const FlagEntry* flag_table(int* count);

// Number of option texts of an Options entry (0 for Numerical).
int flag_option_count(const FlagEntry& entry);

// The host manifest (calvor.yaml) as text, LF line ends: every entry of flag_table with
// expression_filter on, and the cache-file suffixes a host copies along with a sample.
std::string flag_manifest_yaml();

}  // namespace calvor
