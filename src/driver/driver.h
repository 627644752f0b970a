// Calvor driver: the command line's edge. It holds the process-wide records (the sample format,
// the flag string, the provider state), prints every line and turns every outcome into the exit
// code; the work itself is the core's (core/core.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "engine/engine.h"

namespace calvor {

// Runs one note from the argument vector (argv[0] is the program name) and returns the process
// exit code: 0 success, 9 usage, -1 unreadable or not 16-bit sample, 99 no frequency table,
// 98 invalid parameter, 97 not enough samples, -1 output file not written.
int run_calvor(int argc, char** argv);

// Prints "Invalid parameter error.\n" and returns kExitInvalidParameter (98): how the timing plan
// and the pitch curve refuse a request.
int invalid_parameter();

// plan_timing, printing "Invalid parameter error.\n" before a 98 and "Not enough samples
// error.\n" before a 97.
int plan_note_timing(int frame_count, double offset_samples, double length_req, double fixed_length,
                     double endblank, double velocity_factor, const char* flags,
                     NoteTiming* timing);

// make_pitch_curve from the bend text, printing "Invalid parameter error.\n" before a 98.
int build_pitch_curve(double base_frequency, int32_t output_length, const char* tempo,
                      const char* bend, PitchCurve* curve);

// The output stage with the process-wide flag string: smooths y (n samples, 16-bit scale) in
// place by the flag H, computes the gain from the flag P and volume_factor, prints
// "Output file: %s       \n" and writes the file. Returns whether the file was written (the
// caller reports a failure).
bool finish_output(double* y, int32_t n, const char* outfile, double volume_factor);

// ---- The process-wide records and the loaders ---------------------------------------------------

// Sets the run's flag string (nullptr means empty). Called once by the run.
void set_flag_string(const char* text);
// The run's flag string; never nullptr.
const char* flag_string();

// The run's sample format and data size, written by the loader that succeeds.
extern WaveFormat g_wave_format;
extern int32_t g_data_bytes;

// Reads the WAVE file at path into *fmt, g_data_bytes and *samples. Prints the reader's two
// header messages; returns false (samples empty) when no samples were read.
bool load_wave(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples);

// Reads the 16-bit AIFF file at path into *fmt, g_data_bytes and *samples. On any failure it
// prints its Shift-JIS message and ends the process with status -1; it returns only on success.
void load_aiff(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples);

// Asks the provider module at module_path for the sample and the frequency table of
// sample_name. Returns true when samples were delivered (then *fmt, g_data_bytes and *samples are
// filled). *table is filled only when the module delivered a valid table (see take_module_table):
// then freq and amp hold N + 1 entries each, the module's N pairs followed by a copy of the last
// pair, and freq_avg is set; padding to the sample's n + 2 entries is left to the caller. Otherwise
// *table is left as it was. Prints "plugin loaded.\n". Changes the current directory to the
// module's folder when module_path names one ('/' and '\' both separate).
bool load_from_module(const char* module_path, const char* sample_name, int extra_frames,
                      WaveFormat* fmt, std::vector<int16_t>* samples, FrequencyTable* table);

// Loads the provider module at module_path, calls its load export with the module's folder (the
// path up to and including its last separator, the whole path when it has none) and looks up its
// other exports. file_path, when given, is the file to load in place of module_path (already
// resolved against an earlier current directory). Returns the module handle, or null (nothing
// loaded, nothing printed).
void* plugin_open(const char* module_path, const char* file_path = nullptr);

// Calls the open module's unload export, releases the module and forgets its exports.
void plugin_close();

// Makes the folder of module_path (module_run_folder) the current directory, as the run does
// before it asks a module; true when there is none or the change worked.
bool enter_module_folder(const char* module_path);

// ---- The frequency table ------------------------------------------------------------------------

// Obtains the table of the sample at sample_path: the binary cache file, else the text cache
// file (then written as binary), else (or always with flag G) the pitch analysis, whose result is
// cached. Flag T also writes the text file. samples are channel-interleaved int16 with at least
// frame_count frames; sample_rate is the sample's rate. The table has at least
// frame_count / hop + 2 entries (a shorter cache table is padded with its last entry). Returns
// false when no table can be had; the analysis prints its progress lines.
bool load_frequency_table(const char* sample_path, const char* flags, const int16_t* samples,
                          int frame_count, int channels, uint32_t sample_rate, int hop,
                          FrequencyTable* table);

// ---- The engine --------------------------------------------------------------------------------

// Renders the note and adds it into output (output_length doubles, on the 16-bit scale; the
// caller zeroes it). pitch_curve: target Hz per pitch point, pitch_step output samples apart.
// freq_table: freq_count source Hz per hop of 256 frames (55 Hz or less = unvoiced). samples:
// channel-interleaved int16 with sample_frames readable frames (data and zero tail); frames
// beyond read as 0. Timing arguments as planned by the driver (source_length is not needed).
// frameSize is 256, 512 or 1024 and stepSize a quarter of it. Reads channels and sampleRate
// from g_wave_format and the engine flags from the process-wide flag string; prints one progress
// line per frame. Returns 0. The command line's form of render_request.
int render_note(const double* pitch_curve, int pitch_step, const double* freq_table, int freq_count,
                double freq_avg, int fixed_samples, double velocity_factor, double stretch_ratio,
                double modulation_factor, const int16_t* samples, int sample_frames,
                int offset_samples, int source_length, int frameSize, int stepSize, double* output,
                int output_length);
// The request render_note hands the engine for those arguments (the calling thread alone, the
// lines to standard output).
RenderRequest command_line_request(const double* pitch_curve, int pitch_step,
                                   const double* freq_table, int freq_count, double freq_avg,
                                   int fixed_samples, double velocity_factor, double stretch_ratio,
                                   double modulation_factor, const int16_t* samples,
                                   int sample_frames, int offset_samples, int source_length,
                                   int frameSize, int stepSize, int output_length);

}  // namespace calvor
