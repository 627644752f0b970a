// Calvor core: one note from its request to its samples, and the steps it is made of (the
// arguments' values, loading the sample, obtaining its frequency table, the note timing plan,
// the pitch curve, the frame size, the output stage and the WAVE file).
//
// Nothing here keeps process-wide state, prints or ends the process: every input is an
// argument, every result an Outcome and records, and every line the command line would print
// goes to the Reporter the caller passes, in the same order. The command line (driver/), the
// library (lib/) and the companion tools (tools/) all run notes and tables through these
// procedures, and each words the outcomes its own way.
//
// Memory that runs out inside a step throws std::bad_alloc up to render_note_job and
// obtain_job_table, which turn it into Outcome::kNoMemory; the steps below them say where else a
// failed allocation means something of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "common/report.h"
#include "freqtable/freqtable.h"
#include "input/input.h"

namespace calvor {

// ---- Outcomes -----------------------------------------------------------------------------------

// How a request to the core ended.
enum class Outcome {
  kOk,
  kBadUsage,          // fewer than four arguments
  kSampleUnreadable,  // the sample cannot be opened or read, or holds no samples
  kSampleFormat,      // the sample was read and refused (JobOutcome::sample says why)
  kNoTable,           // no frequency table can be had
  kInvalidParameter,  // the timing plan or the pitch curve refuses the request
  kNotEnoughSamples,  // the sample is too short for the requested length
  kNoteNotWritten,    // the note's file cannot be written
  kNoMemory,          // memory the request needs cannot be had
  kInternal,          // the program failed in itself (a step refused what the core handed it)
};

// An outcome with the detail its words need.
struct JobOutcome {
  Outcome outcome = Outcome::kOk;
  // How loading the sample went: why, with kSampleUnreadable and kSampleFormat; with kNoMemory,
  // status kNoMemory when it was the WAVE reader's sample block that could not be had.
  SampleOutcome sample;
};

// The command line's words for an outcome (command_line_words.cpp). The lines go after everything
// printed before them, and the library hands them to its line callback as the command line
// prints them: "file open error.", the format errors, the AIFF reader's message, "Invalid
// parameter error.", "Not enough samples error.", "file write error.", "Not enough memory
// error.", "Internal error." (nothing for kOk and kNoTable; the usage lines for kBadUsage).
// Hands report the lines; never fails for want of memory.
void report_outcome(const Reporter* report, const JobOutcome& outcome);
// The exit code calvor ends with: 0 kOk, 9 kBadUsage, -1 (255 as a process status) for the
// sample outcomes and kNoteNotWritten (and for the WAVE reader's sample block that cannot be
// had), 99 kNoTable, 98 kInvalidParameter, 97 kNotEnoughSamples, 96 kNoMemory, 95 kInternal.
int command_line_exit_code(const JobOutcome& outcome);

// Output samples per millisecond, whatever the rate of the loaded sample.
constexpr double kSamplesPerMs = 44.1;

// ---- Heap arrays --------------------------------------------------------------------------------

using DoubleArray = std::unique_ptr<double[]>;

// n zeroed doubles from the heap (at least one element), or null when the memory cannot be had.
DoubleArray make_zeroed_doubles(size_t n);

// ---- Arguments ----------------------------------------------------------------------------------

// The note's arguments after reading, presets filled in and clamps applied: all but the sample
// (argument 1) and the flags (argument 5), which the note's AnalysisJob holds.
struct RunArguments {
  const char* outfile = nullptr;
  const char* tone = nullptr;
  double velocity_factor = 1.0;    // 0.5 ... 2.0
  double offset_samples = 0.0;     // trunc(offset ms * 44.1); range checked by the timing plan
  double length_req = 1000.0;      // ms
  double fixed_length = 120.0;     // ms
  double endblank = 44.0;          // ms
  double volume_factor = 1.0;      // output gain factor
  double modulation_factor = 1.0;  // -1.0 ... 2.0
  const char* tempo = nullptr;     // argument 12, only when argument 13 is present too
  const char* bend = nullptr;      // argument 13
  // A caller with numbers rather than texts: the tone in Hz (used when above 0, else tone), and
  // the bend as cents per point (used in place of bend when not null; tempo still gives the
  // spacing and must be present).
  double tone_hz = 0.0;
  const int32_t* bend_cents = nullptr;
  int32_t bend_count = 0;
};

// The thirteen arguments as numbers, before presets and clamps: what read_arguments reads from
// the texts (a left-out or unreadable number already replaced by its preset).
struct ArgumentValues {
  double velocity = 100.0;      // 0 ... 200
  double offset_ms = 0.0;       // ms
  double length_req = 1000.0;   // ms
  double fixed_length = 120.0;  // ms
  double endblank = 44.0;       // ms
  double volume = 100.0;        // %
  double modulation = 100.0;    // %
};

// The clamps and conversions of read_arguments applied to values, the volume curve by flags (the
// note's, read before); the texts of *args are left alone.
void apply_argument_values(const ArgumentValues& values, const FlagSettings& flags,
                           RunArguments* args);

// The seven numbers of argv (argv[0] the program name) as read_arguments reads them, before its
// clamps: a left-out or unreadable number is its preset.
void read_argument_values(int argc, char** argv, ArgumentValues* values);

struct NoteJob;

// Reads argv (argv[0] the program name) into the sample's name, the flags and the arguments of
// *job (its other fields are left alone). Returns false, leaving *job alone, when there are fewer
// than four arguments. Numbers read with "%lf" semantics; NaN and infinities count as unreadable.
bool read_arguments(int argc, char** argv, NoteJob* job);

// Volume percentage v -> output gain factor: clamped to 200; 0 or below is silence; a plain
// percentage when plain_percentage (the flag $), otherwise 2^((0.06 - 0.0002 v)(v - 100)).
double volume_curve(double v, bool plain_percentage);

// ---- Note timing --------------------------------------------------------------------------------

struct NoteTiming {
  int32_t offset_samples = 0;    // first source frame of the note
  int32_t fixed_samples = 0;     // source frames of the fixed part, from the offset
  int32_t source_length = 0;     // source frames the note uses from the offset
  double velocity_factor = 1.0;  // source frames per output sample in the fixed part
  double stretch_ratio = 1.0;    // output samples per source frame beyond the fixed part
  int32_t output_length = 0;     // output samples at 44.1 kHz
};

// Plans where the note lies in the sample and how long the output is. frame_count: frames of
// the sample; offset_samples: trunc(offset ms * 44.1); length_req, fixed_length, endblank in ms;
// min_stretch_ratio: the slowest stretch of the source allowed, output samples per source frame
// (the flag m; 0: no limit). Returns kOk with *timing filled, or kInvalidParameter (usable
// source of 128 frames or less, or a sample count outside int32, or a negative or unwritable
// output length), or kNotEnoughSamples. Says nothing.
Outcome plan_timing(int frame_count, double offset_samples, double length_req, double fixed_length,
                    double endblank, double velocity_factor, double min_stretch_ratio,
                    NoteTiming* timing);

// ---- Pitch curve --------------------------------------------------------------------------------

struct PitchCurve {
  DoubleArray frequencies;   // point_count target frequencies in Hz
  int32_t pitch_step = 256;  // output samples between pitch points
  int32_t point_count = 0;   // output_length / pitch_step + 2
};

// Base frequency in Hz of the tone text: a note name moved by transpose tenths of a semitone
// (the flag t), or else a percentage of freq_avg (100 when the text is not a number).
double tone_frequency(const char* tone, int transpose, double freq_avg);

// Value 0 ... 63 of c in the Base64 alphabet; every other character is 0.
int bend_digit(char c);

// Decodes the pitch-bend text into cents[0 ... capacity - 1] (entries not reached are left
// alone). Pairs of Base64 digits are 12-bit two's-complement cents; "#n#" repeats the latest
// value n more times (nothing when n does not read). Returns the text length (0 for null).
size_t decode_pitch_bend(const char* text, int32_t* cents, int32_t capacity);

// Builds the curve for output_length samples at base_frequency Hz. tempo and bend are arguments
// 12 and 13 (null when absent); the bend form applies only when both are given and tempo begins
// with '!'. cents, when not null, stands in for the bend text: cents_count points of cents
// (points beyond it keep the base pitch). Returns kOk, kInvalidParameter when the tempo gives a
// point spacing below 1 or the curve's point count does not fit an int32, or kNoMemory when its
// arrays cannot be had. Says nothing.
Outcome make_pitch_curve(double base_frequency, int32_t output_length, const char* tempo,
                         const char* bend, const int32_t* cents, int32_t cents_count,
                         PitchCurve* curve);

// ---- Frame size ---------------------------------------------------------------------------------

// Frame size and hop from frame_choice (the flag f: 1 gives 1024/256, 2 512/128, any other but
// 0 256/64), or for 0 from the sample rate in Hz and the average frequency: 1024/256 when
// rate/256 > freq_avg, else 512/128 when rate/128 > freq_avg, else 256/64.
void choose_frame_size(int frame_choice, uint32_t sample_rate, double freq_avg, int* frame_size,
                       int* step_size);

// ---- Output stage -------------------------------------------------------------------------------

// One-pole low-pass in place: y[i] = (1 - a) y[i] + a y[i - 1]; nothing when a <= 0 or n < 2.
void smooth_output(double* y, int32_t n, double a);
// Gain for the buffer: (16384 / peak)^strength * volume_factor, 0 when the peak is 0.
double output_gain(const double* y, int32_t n, double strength, double volume_factor);

// Smooths y (n samples, 16-bit scale) in place by flags.output_smoothing (H) and returns the
// gain from flags.normalisation (P) and volume_factor: the output stage before the file.
double finish_note_level(double* y, int32_t n, const FlagSettings& flags, double volume_factor);

// The 16-bit value of one output sample x (already times the gain): clipped to +-32767 and
// truncated; NaN gives 0.
int16_t output_sample(double x);

// The whole WAVE file of n 16-bit samples that output_sample already made: the 44-byte header
// (44,100 Hz, mono, 16-bit) and the samples.
std::vector<unsigned char> wav_file_image(const int16_t* note, int32_t n);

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

// Where the table came from and which cache file failed to be written (calvor itself goes on
// without the file).
struct TableOutcome {
  bool analysed = false;         // the pitch analysis made the table
  bool frq_not_written = false;  // the binary file was to be written and could not be
  bool frt_not_written = false;  // the same for the text file
};

// Obtains the table of a sample: the binary cache file, else the text cache file (then written as
// binary), else (or always with analyse_again) the pitch analysis, whose result is cached;
// write_text_table also writes the text file. The table has table_entries(frame_count) entries or
// more (a shorter cache table is padded with its last entry). Returns false when no table can be
// had (as when the analysis's own arrays cannot be had); throws std::bad_alloc when the rest of
// the analysis cannot get its memory. The analysis's progress lines go to report. samples:
// channel-interleaved int16 with at least frame_count frames at sample_rate Hz. *outcome, when
// given, says how it went.
bool obtain_frequency_table(const TableSource& origin, const int16_t* samples, int frame_count,
                            int channels, uint32_t sample_rate, const Reporter* report,
                            FrequencyTable* table, TableOutcome* outcome = nullptr);

// ---- The analysis and the note ------------------------------------------------------------------

// What obtaining a sample and its table needs: where the sample comes from, the cache files and
// what may be done with them, the flags and the threads.
struct AnalysisJob {
  const char* infile = nullptr;           // the sample's file (also the name a module is asked for)
  const char* module_file = nullptr;      // provider module to ask first; null: none
  const char* module_path = nullptr;      // the module as named (its folder goes to the module)
  const MemorySample* memory = nullptr;   // the sample in memory instead of infile
  const FrequencyTable* table = nullptr;  // the table in memory: no cache file, no analysis
  CachePolicy cache = CachePolicy::kReadWrite;
  // Cache files; empty: beside infile as calvor names them (none for a sample in memory).
  std::string frq_path, frt_path;
  // Relative paths (infile, the cache files, a note's outfile) are taken against this folder;
  // empty: as given.
  std::string base_dir;
  // The flags as read_flag_settings reads them (the settings of no flags by default): the
  // analysis takes G, T and I from them, a note everything else.
  FlagSettings flags = read_flag_settings(nullptr);
  // Threads analysing the sample's pitch and rendering the frames: 1 the calling thread alone, 0
  // the processor's choice, n at most n (common/workers.h). The table, the note's bits and the
  // lines are the same for every count.
  int threads = 1;
};

// One note as the command line describes it, with the choices a library caller has besides: its
// sample and table as an analysis obtains them, and what only the note needs.
struct NoteJob : AnalysisJob {
  RunArguments args;       // the note's arguments; args.outfile names the note's file
  bool write_file = true;  // write args.outfile (else only the samples are returned)
};

struct NoteResult {
  LoadedSample sample;        // the sample as loaded
  std::vector<int16_t> note;  // the note at 44,100 Hz, as the file holds it
};

// The sample of job and its table, obtained as render_note_job obtains them, with the same lines
// (its outcome's among them). Returns kOk, a sample outcome, kNoTable or kNoMemory.
JobOutcome obtain_job_table(const AnalysisJob& job, const Reporter* report, LoadedSample* sample,
                            FrequencyTable* table);

// path taken against folder, unless it is absolute or there is no folder; empty for null.
std::string resolve_path(const std::string& folder, const char* path);

// Renders the note of job and hands report every line the command line prints after its version
// lines, in the same order, its outcome's last. Returns how it ended (kBadUsage aside, any
// outcome); when not kOk no note file was made (a file under that name is left as it was) and
// *result holds what was made so far.
JobOutcome render_note_job(const NoteJob& job, const Reporter* report, NoteResult* result);

}  // namespace calvor
