// Calvor input: the three ways a voice sample is loaded (WAVE file, AIFF file, provider module)
// and a sample handed over in memory.
//
// Every loader fills a WaveFormat and the byte count of the sample data, and hands back the
// samples: signed 16-bit, channels interleaved (channel c of frame f is element f * channels + c),
// followed by extra_frames frames of zeros so that readers may run a little past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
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

// Zero frames every loader appends, so that the engine's reads may run a little past the end.
constexpr int kExtraFrames = 3072;

// ---- WAVE -------------------------------------------------------------------------------------

enum class WaveStatus {
  kOk,
  kNotRiff,   // no "RIFF" at the start
  kNotWave,   // no "WAVE" form type
  kNoData,    // no format and data chunk
  kTooLarge,  // more data than an int32 byte count holds
  kNoMemory,  // the sample block cannot be had
};

// Parses a WAVE file image of `size` bytes. On kOk, *fmt holds the format record, *data_bytes the
// size of the sample data (never more than the image holds, in whole frames) and *samples the
// data followed by extra_frames * blockAlign zero bytes. Prints nothing.
WaveStatus parse_wave(const uint8_t* bytes, size_t size, int extra_frames, WaveFormat* fmt,
                      int32_t* data_bytes, std::vector<int16_t>* samples);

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

// ---- Provider module --------------------------------------------------------------------------

// Takes the frequency-table image a provider module handed over (binary cache layout: magic
// "FREQ0003", freq_avg at 12, count N at 36, N pairs of doubles from 40; image holds 40 + 16 N
// bytes). On a valid table (the magic, N above 0, freq_avg finite and above 0, every entry finite)
// fills *table with the N pairs and a copy of the last one and returns true; otherwise returns
// false and leaves *table alone. Prints nothing.
bool take_module_table(const uint8_t* image, FrequencyTable* table);

// ---- The sample ---------------------------------------------------------------------------------

// A sample as the note and the analysis read it.
struct LoadedSample {
  WaveFormat fmt = {};
  int32_t data_bytes = 0;        // bytes of sample data (whole frames)
  std::vector<int16_t> samples;  // channel-interleaved, followed by kExtraFrames zero frames
  int frame_count = 0;           // frames of sample data
  int sample_frames = 0;         // readable frames: data and zero tail, never more than held
  int analysed_frames = 0;       // frames the analysis reads
};

// 16-bit samples in memory: frames frames of channels interleaved values at rate Hz.
struct MemorySample {
  const int16_t* samples = nullptr;
  size_t frames = 0;
  int channels = 1;
  uint32_t rate = 44100;
};

enum class SampleStatus {
  kOk,
  kUnreadable,     // cannot be opened or read
  kNoSamples,      // read, but holds no samples
  kNotRiff,        // WAVE: no "RIFF" at the start
  kNotWave,        // WAVE: no "WAVE" form type
  kNoWaveData,     // WAVE: no format and data chunk, or data too large (wave holds which)
  kNoMemory,       // WAVE: the file or its sample block cannot be held in memory
  kAiff,           // AIFF: the reader refused the file (aiff holds why)
  kNot16Bit,       // a sample size other than 16 bits
  kBadBlockAlign,  // a channel count or block align the readers cannot stride by
  kBadMemory,      // a sample in memory with no frames, or a channel count or rate out of range
};

struct SampleOutcome {
  SampleStatus status = SampleStatus::kOk;
  AiffStatus aiff = AiffStatus::kOk;  // with kAiff
  uint32_t bad_word = 0;              // with kAiff: the four bytes that were not "FORM"/"AIFF"
  WaveStatus wave = WaveStatus::kOk;  // with the WAVE statuses
  // With kNot16Bit and kBadBlockAlign: the format record's values.
  int bits_per_sample = 0;
  int block_align = 0;
  int channels = 0;
};

// Reads the sample file at path, as AIFF when the name ends in ".aiff", else as WAVE, and checks
// its format. Hands report the lines the command line prints on the way: the WAVE reader's
// "file format error." lines, then "load wave" (or "load aiff" once an AIFF file is loaded); the
// line of a failure is its outcome's (core/core.h). Throws std::bad_alloc when an AIFF file or
// its block cannot be held.
SampleOutcome load_sample_file(const char* path, const Reporter* report, LoadedSample* sample);

// Takes a sample from memory (copied, with the zero tail). Says nothing.
SampleOutcome load_memory_sample(const MemorySample& memory, LoadedSample* sample);

// The frame counts of sample from its format, data size and held samples; kNot16Bit or
// kBadBlockAlign (with the format's values) when the format is not 16-bit or its block align does
// not match its channels. Says nothing.
SampleOutcome check_sample_format(LoadedSample* sample);

// ---- Provider modules ---------------------------------------------------------------------------

// An open provider module: its handle, its folder and its exports (null when absent).
struct ProviderModule {
  void* handle = nullptr;
  std::string module_dir;  // the module path up to and including its last separator
  void* load = nullptr;    // the exports, as provider_abi.h types them
  void* unload = nullptr;
  void* exists = nullptr;
  void* getpcmdata = nullptr;
  void* freepcm = nullptr;
  void* getfrqdata = nullptr;
  void* freefrq = nullptr;
  void* getfrqname = nullptr;
  void* freename = nullptr;
  void* setup = nullptr;
};

// Loads the module file (module_path as named gives its folder), calls its load export with the
// folder (the whole path when it has none) and looks up the other exports into *module. False
// (nothing loaded) when the file does not load.
bool open_module(const char* file, const char* module_path, ProviderModule* module);
// Calls the module's unload export, releases it and clears *module.
void close_module(ProviderModule* module);

// The file to load for a module path: native separators, a relative path taken against the
// current directory.
std::string module_file_path(const char* module_path);
// The folder a module's run works in: the module path up to its last separator (kept after a
// root such as "/" or "C:\"), native separators; empty when the path has no folder.
std::string module_run_folder(const char* module_path);
// Makes the module's run folder the current directory, as the command line does before it asks
// the module; true when there is none or the change worked (a failure leaves it as it was).
bool enter_module_folder(const char* module_path);

// Asks the provider module (module_file to load; module_path as named, whose folder goes to the
// module) for the sample and the table of sample_name. Calls into modules are serialised across
// threads. On delivered samples, fills sample->fmt, data_bytes and samples (with extra_frames
// zero frames; format unchecked) and returns true; fills *table when the module delivered a
// valid table (N + 1 entries, see take_module_table). Hands report "plugin loaded.". Throws
// std::bad_alloc when the sample's block or the table cannot be held (the module closed again).
bool fetch_from_module(const char* module_file, const char* module_path, const char* sample_name,
                       int extra_frames, const Reporter* report, LoadedSample* sample,
                       FrequencyTable* table);

}  // namespace calvor
