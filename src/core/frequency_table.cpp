// The cache policy of a sample's frequency table: the binary cache file, else the text one, else
// the pitch analysis, and which files are written.
#include <climits>
#include <cstdint>

#include "analysis/analysis.h"
#include "core/core.h"
#include "freqtable/freqtable.h"

namespace calvor {

// Builds the result in a local table and moves it to *table only on success, so a false return
// leaves the caller's table as it was, though *outcome has already been reset. The cache files are
// read even when analyse_again is set. A failed cache write is only noted in the outcome and does
// not make the call fail.
bool obtain_frequency_table(const TableSource& origin, const int16_t* samples, int frame_count,
                            int channels, uint32_t sample_rate, const Reporter* report,
                            FrequencyTable* table, TableOutcome* outcome) {
  TableOutcome local;
  TableOutcome& out = outcome ? *outcome : local;
  out = TableOutcome();
  const int hop = origin.hop;
  if (hop <= 0 || frame_count < 0) return false;
  const size_t entries = table_entries(frame_count, hop);
  // The writers below take the entry count as an int, so this bound keeps those casts exact.
  if (entries > static_cast<size_t>(INT32_MAX)) return false;
  const bool read = origin.cache != CachePolicy::kNone;
  const bool write = origin.cache == CachePolicy::kReadWrite;
  const char* frq = origin.frq_path.empty() ? nullptr : origin.frq_path.c_str();
  const char* frt = origin.frt_path.empty() ? nullptr : origin.frt_path.c_str();

  FrequencyTable found;
  int count = read && frq ? read_frq_path(frq, hop, &found) : 0;
  // A count of 0 also stands for reading not allowed or no path given, so kNone falls through to
  // the analysis.
  if (count <= 0) {
    count = read && frt ? read_frt_path(frt, hop, &found) : 0;
    // Convert at once so the next run finds the faster binary file.
    if (count > 0 && write && frq) {
      out.frq_not_written =
          !write_frq_path(frq, found.freq.data(), found.amp.data(), count, found.freq_avg, hop);
    }
  }
  // With analyse_again, a binary file just converted from text is written over below, and
  // frq_not_written then tells of that second write.
  if (count <= 0 || origin.analyse_again) {
    FrequencyTable computed;
    if (!estimate_pitch(samples, frame_count, channels, sample_rate, origin.keep_outliers,
                        &computed, report, origin.threads)) {
      return false;
    }
    if (computed.freq.empty()) return false;
    found = std::move(computed);
    out.analysed = true;
    // Padding comes before the writes, which read entries values from both arrays.
    pad_frequency_table(&found, entries);
    if (write && frq) {
      out.frq_not_written = !write_frq_path(frq, found.freq.data(), found.amp.data(),
                                            static_cast<int>(entries), found.freq_avg, hop);
    }
  } else {
    pad_frequency_table(&found, entries);
  }
  if (origin.write_text_table && write && frt) {
    out.frt_not_written = !write_frt_path(frt, found.freq.data(), found.amp.data(),
                                          static_cast<int>(entries), found.freq_avg, hop);
  }
  *table = std::move(found);
  return true;
}

}  // namespace calvor
