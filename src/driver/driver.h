// Calvor driver: the command-line entry that renders one note, and the procedures it is built
// from (argument reading, note timing, pitch curve, frame size, output stage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace calvor {

// Exit codes of a run; -1 (255 as a process status) also stands for a sample that cannot be read
// or is not 16-bit.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 9;
constexpr int kExitNoTable = 99;
constexpr int kExitInvalidParameter = 98;
constexpr int kExitNotEnoughSamples = 97;
// The output file could not be written (after "file write error."); 255 as a process status.
constexpr int kExitWriteError = -1;

// Output samples per millisecond, whatever the rate of the loaded sample.
constexpr double kSamplesPerMs = 44.1;

// Runs one note from the argument vector (argv[0] is the program name) and returns the process
// exit code: 0 success, 9 usage, -1 unreadable or not 16-bit sample, 99 no frequency table,
// 98 invalid parameter, 97 not enough samples.
int run_calvor(int argc, char** argv);

// ---- Heap arrays --------------------------------------------------------------------------------

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using DoubleArray = std::unique_ptr<double[], FreeDeleter>;

// n zeroed doubles from the heap (at least one element), or null when the memory cannot be had.
DoubleArray make_zeroed_doubles(size_t n);

// ---- Arguments ----------------------------------------------------------------------------------

// The command line after reading: presets filled in, clamps applied.
struct RunArguments {
  const char* infile = nullptr;
  const char* outfile = nullptr;
  const char* tone = nullptr;
  const char* flags = "";          // argument 5, empty when absent
  double velocity_factor = 1.0;    // 0.5 ... 2.0
  double offset_samples = 0.0;     // trunc(offset ms * 44.1); range checked by the timing plan
  double length_req = 1000.0;      // ms
  double fixed_length = 120.0;     // ms
  double endblank = 44.0;          // ms
  double volume_factor = 1.0;      // output gain factor
  double modulation_factor = 1.0;  // -1.0 ... 2.0
  const char* tempo = nullptr;     // argument 12, only when argument 13 is present too
  const char* bend = nullptr;      // argument 13
};

// Reads argv (argv[0] the program name) into *args. Returns false, leaving *args alone, when
// there are fewer than four arguments. Numbers read with "%lf" semantics; NaN and infinities
// count as unreadable.
bool read_arguments(int argc, char** argv, RunArguments* args);

// Volume percentage v -> output gain factor: clamped to 200; 0 or below is silence; with the
// flag '$' in flags a plain percentage, otherwise 2^((0.06 - 0.0002 v)(v - 100)).
double volume_curve(double v, const char* flags);

// ---- Note timing --------------------------------------------------------------------------------

// Prints "Invalid parameter error.\n" and returns kExitInvalidParameter (98): how the timing plan
// and the pitch curve refuse a request.
int invalid_parameter();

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
// flags: the flag string (flag m). Returns 0 with *timing filled, or prints
// "Invalid parameter error.\n" and returns 98 (usable source of 128 frames or less, or a sample
// count outside int32, or a negative or unwritable output length), or prints
// "Not enough samples error.\n" and returns 97.
int plan_note_timing(int frame_count, double offset_samples, double length_req, double fixed_length,
                     double endblank, double velocity_factor, const char* flags,
                     NoteTiming* timing);

// ---- Pitch curve --------------------------------------------------------------------------------

struct PitchCurve {
  DoubleArray frequencies;   // point_count target frequencies in Hz
  int32_t pitch_step = 256;  // output samples between pitch points
  int32_t point_count = 0;   // output_length / pitch_step + 2
};

// Base frequency in Hz of the tone text: a note name moved by the flag t (tenths of a
// semitone), or else a percentage of freq_avg (100 when the text is not a number).
double tone_frequency(const char* tone, const char* flags, double freq_avg);

// Value 0 ... 63 of c in the Base64 alphabet; every other character is 0.
int bend_digit(char c);

// Decodes the pitch-bend text into cents[0 ... capacity - 1] (entries not reached are left
// alone). Pairs of Base64 digits are 12-bit two's-complement cents; "#n#" repeats the latest
// value n more times (nothing when n does not read). Returns the text length (0 for null).
size_t decode_pitch_bend(const char* text, int32_t* cents, int32_t capacity);

// Builds the curve for output_length samples at base_frequency Hz. tempo and bend are arguments
// 12 and 13 (null when absent); the bend form applies only when both are given and tempo begins
// with '!'. Returns 0, or prints "Invalid parameter error.\n" and returns 98 when the tempo gives
// a point spacing below 1 or the curve does not fit.
int build_pitch_curve(double base_frequency, int32_t output_length, const char* tempo,
                      const char* bend, PitchCurve* curve);

// ---- Frame size ---------------------------------------------------------------------------------

// Frame size and hop from the flag f, or (f absent or 0) from the sample rate in Hz and the
// average frequency: 1024/256 when rate/256 > freq_avg, else 512/128 when rate/128 > freq_avg,
// else 256/64.
void choose_frame_size(const char* flags, uint32_t sample_rate, double freq_avg, int* frame_size,
                       int* step_size);

// ---- Output stage -------------------------------------------------------------------------------

// Smoothing coefficient from the flag H: sqrt of clamp(H * 0.01, 0, 0.9999999); 0 without H.
double smoothing_coefficient(const char* flags);
// One-pole low-pass in place: y[i] = (1 - a) y[i] + a y[i - 1]; nothing when a <= 0 or n < 2.
void smooth_output(double* y, int32_t n, double a);
// Normalisation strength from the flag P: 0.8 without it, else clamp(P, 0, 100) * 0.01 (P 50
// when its number is missing).
double normalisation_strength(const char* flags);
// Gain for the buffer: (16384 / peak)^strength * volume_factor, 0 when the peak is 0.
double output_gain(const double* y, int32_t n, double strength, double volume_factor);

// Smooths y (n samples, 16-bit scale) in place by the flag H, computes the gain from the flag P
// and volume_factor, prints "Output file: %s       \n" and writes the file. Returns whether the
// file was written (the caller reports a failure).
bool finish_output(double* y, int32_t n, const char* outfile, double volume_factor);

// Writes a 44,100 Hz mono 16-bit WAVE file of the n samples times gain, clipped to +-32767 and
// truncated. The file appears atomically (a temporary file in the same folder renamed into
// place; for a symbolic link, in the folder of the file it points at); a device or a pipe is
// written directly. Returns 1 when written, 0 when the file cannot be created or completed.
int write_wav(const double* y, int32_t n, const char* path, double gain);

}  // namespace calvor
