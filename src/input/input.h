// Calvor input: the process-wide sample format and the three ways a voice sample is loaded
// (WAVE file, AIFF file, provider module).
//
// Every loader fills a WaveFormat and the byte count of the sample data, and hands back the
// samples: signed 16-bit, channels interleaved (channel c of frame f is element f * channels + c),
// followed by extra_frames frames of zeros so that readers may run a little past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"

namespace calvor {

// Laid out exactly like a WAVE "fmt " chunk with its 8-byte header (24 bytes, little-endian).
struct WaveFormat {
  char chunkId[4];
  uint32_t chunkSize;
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};
static_assert(sizeof(WaveFormat) == 24, "WaveFormat must match the fmt chunk layout");

// The run's sample format and data size, written by the loader that succeeds.
extern WaveFormat g_wave_format;
extern int32_t g_data_bytes;

// Zero frames the driver asks every loader to append.
constexpr int kExtraFrames = 3072;

// ---- WAVE -------------------------------------------------------------------------------------

enum class WaveStatus { kOk, kNotRiff, kNotWave, kNoData, kNoMemory };

// Parses a WAVE file image of `size` bytes. On kOk, *fmt holds the format record, *data_bytes the
// size of the sample data (never more than the image holds, in whole frames) and *samples the
// data followed by extra_frames * blockAlign zero bytes. Prints nothing.
WaveStatus parse_wave(const uint8_t* bytes, size_t size, int extra_frames, WaveFormat* fmt,
                      int32_t* data_bytes, std::vector<int16_t>* samples);

// Reads the WAVE file at path into *fmt, g_data_bytes and *samples. Prints the reader's two
// header messages; returns false (samples empty) when no samples were read.
bool load_wave(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples);

// ---- AIFF -------------------------------------------------------------------------------------

enum class AiffStatus {
  kOk,
  kCannotOpen,   // the file cannot be opened or read
  kNotForm,      // the first four bytes are not "FORM" (bad_word holds them)
  kNotAiff,      // the form type is not "AIFF" (bad_word holds it)
  kNot16Bit,     // the COMM sample size is not 16
  kNoSsnd,       // the file ends before its first chunk or an SSND chunk, or a chunk overruns it
  kBadChannels,  // a COMM channel count of 0, or one whose block align does not fit 16 bits
  kBadRate,      // a COMM sample rate outside 1 ... 4294967295 Hz
};

// One chunk of an AIFF file image: the raw id, the size in host order and a view of the body
// (size bytes, inside the image).
struct AiffChunk {
  char id[4];
  uint32_t size;
  const uint8_t* body;
};

enum class AiffChunkRead { kChunk, kEnd, kOverrun };

// Reads the chunk at *pos of the image bytes[0 .. size). kEnd when fewer than four bytes of an id
// remain; kOverrun when the size field or the declared body runs past the image. On kChunk,
// *chunk is filled and *pos moves behind the body (no pad byte is skipped).
AiffChunkRead read_aiff_chunk(const uint8_t* bytes, size_t size, size_t* pos, AiffChunk* chunk);

// Sample rate in Hz of a COMM chunk: the integer part of its 80-bit extended-precision rate
// field (body offset 8). 0 when the rate lies outside 1 ... 4294967295 or the field is missing.
uint32_t aiff_sample_rate(const AiffChunk& comm);

// Parses an AIFF file image of `size` bytes. On kOk, *fmt holds a WAVE-style record (16 bits,
// 2 bytes per channel), *data_bytes the size of the converted data and *samples the data in host
// order followed by extra_frames * blockAlign zero bytes. The frames converted are the fewest of
// the COMM frame count, (SSND size - 8) / blockAlign and those the SSND body holds. On kNotForm
// and kNotAiff, *bad_word holds the offending four bytes read as a little-endian u32. Prints
// nothing and leaves its outputs alone on failure.
AiffStatus parse_aiff(const uint8_t* bytes, size_t size, int extra_frames, WaveFormat* fmt,
                      int32_t* data_bytes, std::vector<int16_t>* samples, uint32_t* bad_word);

// The Shift-JIS console message of a failure status, with bad_word filled in; empty for kOk.
std::string aiff_status_message(AiffStatus status, uint32_t bad_word);

// Reads the 16-bit AIFF file at path into *fmt, g_data_bytes and *samples. On any failure it
// prints its Shift-JIS message and ends the process with status -1; it returns only on success.
void load_aiff(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples);

// ---- Provider module --------------------------------------------------------------------------

// Asks the provider module at module_path for the sample and the frequency table of
// sample_name. Returns true when samples were delivered (then *fmt, g_data_bytes and *samples are
// filled). *table is filled only when the module delivered a valid table (see take_module_table):
// then freq and amp hold N + 1 entries each, the module's N pairs followed by a copy of the last
// pair, and freq_avg is set; padding to the sample's n + 2 entries is left to the caller. Otherwise
// *table is left as it was. Prints "plugin loaded.\n". Changes the current directory to the
// module's folder when module_path names one ('/' and '\' both separate).
bool load_from_module(const char* module_path, const char* sample_name, int extra_frames,
                      WaveFormat* fmt, std::vector<int16_t>* samples, FrequencyTable* table);

// Takes the frequency-table image a provider handed over (binary cache layout: magic "FREQ0003",
// freq_avg at 12, count N at 36, N pairs of doubles from 40; image holds 40 + 16 N bytes). On a
// valid table (the magic, N above 0, freq_avg finite and above 0, every entry finite) fills
// *table with the N pairs and a copy of the last one and returns true; otherwise returns false
// and leaves *table alone. Prints nothing.
bool take_module_table(const uint8_t* image, FrequencyTable* table);

// Loads the provider module at module_path, calls its load export with the module's folder (the
// path up to and including its last separator, the whole path when it has none) and looks up its
// other exports. file_path, when given, is the file to load in place of module_path (already
// resolved against an earlier current directory). Returns the module handle, or null (nothing
// loaded, nothing printed).
void* plugin_open(const char* module_path, const char* file_path = nullptr);

// Calls the open module's unload export, releases the module and forgets its exports.
void plugin_close();

}  // namespace calvor
