// Calvor frequency tables: the 10-cent pitch scale with note names, and the per-hop
// FrequencyTable of a voice sample with its two cache files beside the sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvor {

// ---- Pitch scale and note names ---------------------------------------------------------------

constexpr int kScaleSteps = 901;

// Fills the process-wide scale: entry k = 55 * 2^(k/120) Hz, k = 0 ... 900.
void build_pitch_scale();
// The scale (kScaleSteps entries); valid after build_pitch_scale.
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

// Cache file name of a sample: the sample path followed by ext (".frq" or ".frt"), with the '.'
// of the first ".wav.frq" (or ".wav.frt") replaced by '_': voice/a.wav -> voice/a_wav.frq.
std::string cache_file_name(const char* sample_path, const char* ext);

// Reads the binary (".frq") or text (".frt") cache file of sample_path. Returns the entry count
// and fills *table, or returns 0 (table untouched) when the file is missing, foreign or damaged.
int read_frq_file(const char* sample_path, int hop, FrequencyTable* table);
int read_frt_file(const char* sample_path, int hop, FrequencyTable* table);

// The parsers beneath the two readers, on a file image in memory (same results, print nothing).
int parse_frq_image(const uint8_t* bytes, size_t size, int hop, FrequencyTable* table);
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

// Obtains the table of the sample at sample_path: the binary cache file, else the text cache
// file (then written as binary), else (or always with flag G) the pitch analysis, whose result is
// cached. Flag T also writes the text file. samples are channel-interleaved int16 with at least
// frame_count frames; sample_rate is the sample's rate. The table has at least
// frame_count / hop + 2 entries (a shorter cache table is padded with its last entry). Returns
// false when no table can be had; prints nothing itself (the analysis prints progress).
bool load_frequency_table(const char* sample_path, const char* flags, const int16_t* samples,
                          int frame_count, int channels, uint32_t sample_rate, int hop,
                          FrequencyTable* table);

}  // namespace calvor
