// The binary cache file (".frq"): a 40-byte little-endian header ("FREQ0003", hop, freq_avg, 16
// reserved bytes, entry count) followed by one (freq, amp) pair of doubles per entry.
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"

namespace calvor {

namespace {

constexpr size_t kHeaderBytes = 40;
constexpr size_t kPairBytes = 16;
const char kMagic[] = "FREQ0003";

// The 40-byte header of a file of size bytes: its average and entry count, or false when it is
// foreign or damaged (a file that ends before its pairs is damaged, which also bounds the arrays
// by the file's size).
bool read_header(const uint8_t* header, uint64_t size, int hop, double* avg, int32_t* count) {
  if (size < kHeaderBytes) return false;
  if (std::memcmp(header, kMagic, 8) != 0) return false;
  if (static_cast<int32_t>(get_le32(header + 8)) != hop) return false;
  *avg = get_le_f64(header + 12);
  if (!std::isfinite(*avg) || !(*avg > 0.0)) return false;
  *count = static_cast<int32_t>(get_le32(header + 36));
  if (*count <= 0) return false;
  return (size - kHeaderBytes) / kPairBytes >= static_cast<uint64_t>(*count);
}

}  // namespace

int parse_frq_image(const uint8_t* bytes, size_t size, int hop, FrequencyTable* table) {
  if (bytes == nullptr) return 0;
  double avg = 0.0;
  int32_t count = 0;
  if (!read_header(bytes, size, hop, &avg, &count)) return 0;
  std::vector<double> freq(static_cast<size_t>(count));
  std::vector<double> amp(static_cast<size_t>(count));
  for (size_t i = 0; i < freq.size(); ++i) {
    const uint8_t* pair = bytes + kHeaderBytes + kPairBytes * i;
    freq[i] = get_le_f64(pair);
    amp[i] = get_le_f64(pair + 8);
    if (!std::isfinite(freq[i]) || !std::isfinite(amp[i])) return 0;
  }
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = avg;
  return count;
}

int read_frq_file(const char* sample_path, int hop, FrequencyTable* table) {
  InputFile file;
  if (!open_input_file(cache_file_name(sample_path, ".frq").c_str(), &file)) return 0;
  // The header, then exactly its count of pairs, which the file's size must hold. A note may
  // read any entry (positions past the sample's end read the entries there), so all are taken;
  // they go straight into the table a block at a time, never through an image of the file.
  constexpr size_t kBlockPairs = 4096;
  uint8_t block[kBlockPairs * kPairBytes];
  auto fill = [&file, &block](size_t want) {
    for (size_t have = 0; have < want;) {
      size_t got = 0;
      if (!read_input_file(&file, block + have, want - have, &got) || got == 0) return false;
      have += got;
    }
    return true;
  };
  double avg = 0.0;
  int32_t count = 0;
  FrequencyTable read;
  bool ok = fill(kHeaderBytes) && read_header(block, file.size, hop, &avg, &count);
  if (ok) {
    try {
      read.freq.reserve(static_cast<size_t>(count));
      read.amp.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      ok = false;  // a table this machine cannot hold is as unreadable as a damaged one
    }
  }
  for (size_t left = ok ? static_cast<size_t>(count) : 0; ok && left > 0;) {
    const size_t pairs = left < kBlockPairs ? left : kBlockPairs;
    ok = fill(pairs * kPairBytes);
    for (size_t i = 0; ok && i < pairs; ++i) {
      const double f = get_le_f64(block + kPairBytes * i);
      const double a = get_le_f64(block + kPairBytes * i + 8);
      ok = std::isfinite(f) && std::isfinite(a);
      read.freq.push_back(f);
      read.amp.push_back(a);
    }
    left -= pairs;
  }
  close_input_file(&file);
  if (!ok) return 0;
  read.freq_avg = avg;
  *table = std::move(read);
  return count;
}

bool write_frq_file(const char* sample_path, const double* freq, const double* amp, int count,
                    double freq_avg, int hop) {
  if (count <= 0 || freq == nullptr || amp == nullptr) return false;
  std::vector<uint8_t> b;
  b.reserve(kHeaderBytes + kPairBytes * static_cast<size_t>(count));
  b.insert(b.end(), kMagic, kMagic + 8);
  append_le32(b, static_cast<uint32_t>(hop));
  append_le_f64(b, freq_avg);
  b.insert(b.end(), 16, 0);
  append_le32(b, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    append_le_f64(b, freq[i]);
    append_le_f64(b, amp[i]);
  }
  return write_file_atomically(cache_file_name(sample_path, ".frq").c_str(), b.data(), b.size(),
                               true);
}

}  // namespace calvor
