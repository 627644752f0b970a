// Calvor input: the process-wide sample format and the three ways a voice sample is loaded
// (WAVE file, AIFF file, provider module).
//
// Every loader fills a WaveFormat and the byte count of the sample data, and hands back the
// samples: signed 16-bit, channels interleaved (channel c of frame f is element f * channels + c),
// followed by extra_frames frames of zeros so that readers may run a little past the end.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Reads the 16-bit AIFF file at path into *fmt, g_data_bytes and *samples. On any failure it
// prints its Shift-JIS message and ends the process with status -1; it returns only on success.
void load_aiff(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples);

// ---- Provider module --------------------------------------------------------------------------

// Asks the provider module at module_path for the sample and the frequency table of
// sample_name. Returns true when samples were delivered (then *fmt, g_data_bytes and *samples are
// filled). *table is filled only when the module delivered a valid table; otherwise it is left
// as it was. May change the current directory to the module's folder.
bool load_from_module(const char* module_path, const char* sample_name, int extra_frames,
                      WaveFormat* fmt, std::vector<int16_t>* samples, FrequencyTable* table);

}  // namespace calvor
