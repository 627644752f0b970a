// Calvor common: the settings a flag text gives, as one typed record.
//
// The command line and the library read the flag text once, where a request comes in; the core,
// the engine, the analysis and the cache policy take the record (or the fields they need) and
// never see the text. Every field's preset, limits and transform are in the flag table
// (common/flag_table.cpp); read_flag_settings("") is the record of no flags.
#pragma once

namespace calvor {

// The engine's settings.
struct EngineSettings {
  int comb_percent;           // K: one-period comb on the main grain, -100 .. 100
  int stretch_noise_percent;  // Y: noise level in the stretched part, 0 .. 100
  double harmonic_gain;       // B: gain of the resynthesised frame
  double noise_gain;          // B: gain of the noise grain, -1 .. 1 (none when <= 0)
  double correction_start;    // F: correction starts at this multiple of the fundamental
  double correction_band;     // L: when non-zero, the correction band (172 Hz steps)
  bool spectral_bypass;       // N: skip the spectral correction
  int smoothing_mode;         // s: 0 linear envelope smoothing, otherwise logarithmic
  int low_cut;                // n: attenuation per bin below the fundamental, 0 .. 250
  double envelope_blend;      // A: weight of the shifted envelope, 0 .. 1
  double formant_factor;      // g: formant scale, 10^-0.5 .. 10^0.5
};

// Every setting of a flag text.
struct FlagSettings {
  bool plain_volume;         // $: the volume argument is a plain percentage
  int transpose;             // t: tenths of a semitone added to a note-name tone
  double min_stretch_ratio;  // m: slowest stretch allowed, output per source frame; 0: any
  int frame_choice;          // f: 1: frame 1024, 2: 512, 0: by the voice, otherwise 256
  double output_smoothing;   // H: coefficient of the output's one-pole low-pass, 0 .. 1
  double normalisation;      // P: strength of the level normalisation, 0 .. 1
  bool analyse_again;        // G: analyse the pitch even when a cache file has it
  bool write_text_table;     // T: write the text cache file too
  bool keep_outliers;        // I: the pitch analysis keeps outlying hops
  EngineSettings engine;     // K Y B F L N s n A g
};

// The settings of flags (nullptr reads as ""), every letter read as flag_readings says.
FlagSettings read_flag_settings(const char* flags);

}  // namespace calvor
