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

// ---- The frequency table ------------------------------------------------------------------------

// What may be done with a sample's cache files.
enum class CachePolicy {
  kReadWrite,  // read them, and write what was analysed or converted (as calvor does)
  kReadOnly,   // read them, write nothing
  kNone,       // neither: always analyse
};

// Where a sample's table comes from and goes to.
struct TableSource {
  std::string frq_path;  // binary cache file; empty: none
  std::string frt_path;  // text cache file; empty: none
  CachePolicy cache = CachePolicy::kReadWrite;
  bool analyse_again = false;     // analyse even when a cache file has the table (flag G)
  bool write_text_table = false;  // write the text file too (flag T)
  bool keep_outliers = false;     // the analysis keeps outlying hops (flag I)
  int hop = kHop;                 // frames per entry
  // Threads of the pitch analysis: 1 the calling thread alone, 0 the processor's choice, n at
  // most n (common/workers.h). The table and the lines are the same for every count.
  int threads = 1;
};

// Obtains the table of a sample: the binary cache file, else the text cache file (then written as
// binary), else (or always with analyse_again) the pitch analysis, whose result is cached;
// write_text_table also writes the text file. The table has table_entries(frame_count) entries or
// more (a shorter cache table is padded with its last entry). Returns false when no table can be
// had. The analysis's progress lines go to report. samples: channel-interleaved int16 with at least
// frame_count frames at sample_rate Hz. *outcome, when given, says where the table came from and
// which cache file failed to be written (calvor itself goes on without the file).
struct TableOutcome {
  bool analysed = false;         // the pitch analysis made the table
  bool frq_not_written = false;  // the binary file was to be written and could not be
  bool frt_not_written = false;  // the same for the text file
};
bool obtain_frequency_table(const TableSource& origin, const int16_t* samples, int frame_count,
                            int channels, uint32_t sample_rate, const Reporter* report,
                            FrequencyTable* table, TableOutcome* outcome = nullptr);

}  // namespace calvor
