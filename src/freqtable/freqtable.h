// Calvor frequency tables: the 10-cent pitch scale with note names, and the per-hop
// FrequencyTable of a voice sample with its two cache files beside the sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

namespace calvor {

// ---- Pitch scale and note names ---------------------------------------------------------------

constexpr int kScaleSteps = 901;

// Fills the process-wide scale once: entry k = 55 * 2^(k/120) Hz, k = 0 ... 900. Safe to call
// from several threads; every use of the scale fills it first when needed.
void build_pitch_scale();
// The scale (kScaleSteps entries).
const double* pitch_scale();
// Index 0 ... 900 of the scale entry nearest to f (Hz); ties go to the higher index.
int nearest_scale_index(double f);
// Frequency in Hz of the note named at the start of text ("A4", "C#3", "Bb5"), moved by offset
// tenths of a semitone; 0.0 when text does not start with a note name or the note lies above the
// scale.
double parse_note_name(const char* text, int offset);
// Name of the semitone nearest to f with octave and deviation in tenths ("A4", "C2 -0.4").
// Returns the process-wide buffer, overwritten by the next call.
const char* format_note_name(double f);
// The same name written into buf (size bytes, at least 32 for every name); for threads.
void format_note_name_to(double f, char* buf, size_t size);

// ---- Frequency table ----------------------------------------------------------------------------

// Frame hop between table entries.
constexpr int kHop = 256;

// freq: Hz per hop (0 = unvoiced); amp: level per hop (cache files only); freq_avg: weighted
// average frequency in Hz. Entry k describes the pitch around frame 256 * k + 128.
struct FrequencyTable {
  std::vector<double> freq;
  std::vector<double> amp;
  double freq_avg = 0.0;
};

// Entries of a sample's table: one per hop of its frame_count frames, and two more, since the
// engine reads entries up to frame_count / hop + 1. 0 for a hop that is not above 0.
constexpr size_t table_entries(int frame_count, int hop = kHop) {
  if (hop <= 0) return 0;
  return static_cast<size_t>(frame_count > 0 ? frame_count : 0) / static_cast<size_t>(hop) + 2;
}

// Cache file name of a sample: the sample path followed by ext (".frq" or ".frt"), with the '.'
// of the first ".wav.frq" (or ".wav.frt") replaced by '_': voice/a.wav -> voice/a_wav.frq.
std::string cache_file_name(const char* sample_path, const char* ext);

// Reads the binary (".frq") or text (".frt") cache file of sample_path. Returns the entry count
// and fills *table, or returns 0 (table untouched) when the file is missing, foreign or damaged.
int read_frq_file(const char* sample_path, int hop, FrequencyTable* table);
int read_frt_file(const char* sample_path, int hop, FrequencyTable* table);
// The same for the cache file at file itself.
int read_frq_path(const char* file, int hop, FrequencyTable* table);
int read_frt_path(const char* file, int hop, FrequencyTable* table);

// The parsers beneath the two readers, on a file image in memory (same results, print nothing).
// A hop of 0 takes a table of any hop, and a max_count above 0 reads no more than that many
// entries of a longer table (both for a provider module's image).
int parse_frq_image(const uint8_t* bytes, size_t size, int hop, FrequencyTable* table,
                    int32_t max_count = 0);
int parse_frt_text(const char* text, size_t size, int hop, FrequencyTable* table);

// Lengthens a non-empty table to count entries by repeating its last freq and amp entry; a table
// of count or more entries is left as it is.
void pad_frequency_table(FrequencyTable* table, size_t count);

// Writes count entries of freq and amp with freq_avg as the binary or text cache file of
// sample_path, atomically (a temporary file in the same folder renamed into place). Returns
// whether the file was written.
bool write_frq_file(const char* sample_path, const double* freq, const double* amp, int count,
                    double freq_avg, int hop);
bool write_frt_file(const char* sample_path, const double* freq, const double* amp, int count,
                    double freq_avg, int hop);
// The same for the cache file at file itself.
bool write_frq_path(const char* file, const double* freq, const double* amp, int count,
                    double freq_avg, int hop);
bool write_frt_path(const char* file, const double* freq, const double* amp, int count,
                    double freq_avg, int hop);

}  // namespace calvor
