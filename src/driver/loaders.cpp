// The command line's loaders: each is the core's step with the run's process-wide records and
// standard output, as the run has always had them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"

namespace calvor {

namespace {

// The open module, process-wide; empty while none is open.
ProviderModule g_provider;

}  // namespace

// On every false return samples is empty, so a caller never sees a half-read sample. Only the two
// header mismatches print a line; an unreadable file, missing data and lack of memory fail
// silently. g_data_bytes changes only on success.
bool load_wave(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples) {
  samples->clear();
  if (path == nullptr) return false;
  std::vector<uint8_t> bytes;
  if (!read_file_bytes(path, &bytes)) return false;
  int32_t data_bytes = 0;
  switch (parse_wave(bytes.data(), bytes.size(), extra_frames, fmt, &data_bytes, samples)) {
    case WaveStatus::kOk:
      g_data_bytes = data_bytes;
      return true;
    case WaveStatus::kNotRiff:
      std::printf("file format error.\n\n");
      break;
    case WaveStatus::kNotWave:
      std::printf("file format error(2).\n\n");
      break;
    case WaveStatus::kNoData:
    case WaveStatus::kNoMemory:
      break;
  }
  samples->clear();
  return false;
}

// Returns only on success. Any other status prints its message and ends the whole process, so
// callers have no failure to check.
void load_aiff(const char* path, WaveFormat* fmt, int extra_frames, std::vector<int16_t>* samples) {
  // Stands as the status when the bytes cannot be read, since parse_aiff is then skipped.
  AiffStatus status = AiffStatus::kCannotOpen;
  uint32_t bad_word = 0;
  std::vector<uint8_t> bytes;
  if (read_file_bytes(path, &bytes)) {
    int32_t data_bytes = 0;
    status =
        parse_aiff(bytes.data(), bytes.size(), extra_frames, fmt, &data_bytes, samples, &bad_word);
    if (status == AiffStatus::kOk) {
      g_data_bytes = data_bytes;
      return;
    }
  }
  std::fputs(aiff_status_message(status, bad_word).c_str(), stdout);
  std::exit(-1);
}

// True also when the module names no run folder, as there is nothing to change.
bool enter_module_folder(const char* module_path) {
  const std::string dir = module_run_folder(module_path);
  // A failure leaves the directory as it was.
  return dir.empty() || change_directory(dir.c_str());
}

// fmt, samples and g_data_bytes are set only on delivery, whereas table goes straight to the
// fetch. The change of directory is not undone here, so relative paths used afterwards resolve
// against the new folder.
bool load_from_module(const char* module_path, const char* sample_name, int extra_frames,
                      WaveFormat* fmt, std::vector<int16_t>* samples, FrequencyTable* table) {
  if (!module_path) return false;
  // Resolved before the change of directory below, which would move a relative path.
  const std::string file = module_file_path(module_path);
  // The result is ignored on purpose of flow: the fetch goes ahead even from the old directory.
  enter_module_folder(module_path);
  LoadedSample sample;
  const bool delivered = fetch_from_module(file.c_str(), module_path, sample_name, extra_frames,
                                           stdout_reporter(), &sample, table);
  if (delivered) {
    *fmt = sample.fmt;
    *samples = std::move(sample.samples);
    g_data_bytes = sample.data_bytes;
  }
  return delivered;
}

// The module is opened into a local first, so a failed open leaves g_provider as it was. A null
// file_path means the file is derived from module_path.
void* plugin_open(const char* module_path, const char* file_path) {
  const std::string file = file_path ? std::string(file_path) : module_file_path(module_path);
  ProviderModule m;
  if (!provider_open(file.c_str(), module_path, &m)) return nullptr;
  g_provider = m;
  return m.handle;
}

void plugin_close() { provider_close(&g_provider); }

// Both cache names derive from sample_path, and the flag text decides on repeated analysis, the
// text table and outliers.
bool load_frequency_table(const char* sample_path, const char* flags, const int16_t* samples,
                          int frame_count, int channels, uint32_t sample_rate, int hop,
                          FrequencyTable* table) {
  TableSource origin;
  origin.frq_path = cache_file_name(sample_path, ".frq");
  origin.frt_path = cache_file_name(sample_path, ".frt");
  const FlagSettings read = read_flag_settings(flags);
  origin.analyse_again = read.analyse_again;
  origin.write_text_table = read.write_text_table;
  origin.keep_outliers = read.keep_outliers;
  origin.hop = hop;
  return obtain_frequency_table(origin, samples, frame_count, channels, sample_rate,
                                stdout_reporter(), table);
}

}  // namespace calvor
