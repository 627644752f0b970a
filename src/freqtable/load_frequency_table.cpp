// Obtaining a sample's frequency table: binary cache, else text cache, else the pitch analysis.
#include <cstdint>

#include "analysis/analysis.h"
#include "common/flags.h"
#include "freqtable/freqtable.h"

namespace calvor {

// Lengthens the table to count entries by repeating its last pair; a longer table is not cut and
// an empty one stays empty. With count 4, freq {220, 230} and amp {3} become {220, 230, 230, 230}
// and {3, 0, 0, 0}.
void pad_frequency_table(FrequencyTable* table, size_t count) {
  if (table->freq.empty()) return;
  if (table->amp.size() < table->freq.size()) table->amp.resize(table->freq.size(), 0.0);
  if (table->freq.size() >= count) return;
  const double f = table->freq.back();
  const double a = table->amp[table->freq.size() - 1];
  table->freq.resize(count, f);
  table->amp.resize(count, a);
}

bool load_frequency_table(const char* sample_path, const char* flags, const int16_t* samples,
                          int frame_count, int channels, uint32_t sample_rate, int hop,
                          FrequencyTable* table) {
  if (hop <= 0 || frame_count < 0) return false;
  // The engine reads entries up to n + 1, so every table ends up with at least n + 2.
  const size_t entries = static_cast<size_t>(frame_count / hop) + 2;
  if (entries > static_cast<size_t>(INT32_MAX)) return false;

  FrequencyTable found;
  int count = read_frq_file(sample_path, hop, &found);
  if (count <= 0) {
    count = read_frt_file(sample_path, hop, &found);
    // Convert at once so the next run finds the faster binary file.
    if (count > 0) {
      write_frq_file(sample_path, found.freq.data(), found.amp.data(), count, found.freq_avg, hop);
    }
  }
  if (count <= 0 || flag_present(flags, 'G')) {
    FrequencyTable computed;
    if (!estimate_pitch(samples, frame_count, channels, sample_rate, flags, &computed)) {
      return false;
    }
    if (computed.freq.empty()) return false;
    found = std::move(computed);
    pad_frequency_table(&found, entries);
    write_frq_file(sample_path, found.freq.data(), found.amp.data(), static_cast<int>(entries),
                   found.freq_avg, hop);
  } else {
    pad_frequency_table(&found, entries);
  }
  if (flag_present(flags, 'T')) {
    write_frt_file(sample_path, found.freq.data(), found.amp.data(), static_cast<int>(entries),
                   found.freq_avg, hop);
  }
  *table = std::move(found);
  return true;
}

}  // namespace calvor
