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

// The 40-byte header of a file of size bytes: its average and entry count (at most max_count
// when that is above 0), or false when it is foreign or damaged (a file that ends before its
// pairs is damaged, which also bounds the arrays by the file's size). A hop of 0 takes any hop.
bool read_header(const uint8_t* header, uint64_t size, int hop, int32_t max_count, double* avg,
                 int32_t* count) {
  if (size < kHeaderBytes) return false;
  if (std::memcmp(header, kMagic, 8) != 0) return false;
  if (hop != 0 && static_cast<int32_t>(get_le32(header + 8)) != hop) return false;
  *avg = get_le_f64(header + 12);
  if (!std::isfinite(*avg) || !(*avg > 0.0)) return false;
  *count = static_cast<int32_t>(get_le32(header + 36));
  if (*count <= 0) return false;
  if (max_count > 0 && *count > max_count) *count = max_count;
  return (size - kHeaderBytes) / kPairBytes >= static_cast<uint64_t>(*count);
}

// Room for count entries; false when this machine cannot hold them, which makes the table as
// unreadable as a damaged one.
bool reserve_entries(FrequencyTable* t, int32_t count) {
  try {
    t->freq.reserve(static_cast<size_t>(count));
    t->amp.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Appends the pairs (freq, amp) of bytes to *t; false on a value that is not finite.
bool take_pairs(const uint8_t* bytes, size_t pairs, FrequencyTable* t) {
  for (size_t i = 0; i < pairs; ++i) {
    const double f = get_le_f64(bytes + kPairBytes * i);
    const double a = get_le_f64(bytes + kPairBytes * i + 8);
    if (!std::isfinite(f) || !std::isfinite(a)) return false;
    t->freq.push_back(f);
    t->amp.push_back(a);
  }
  return true;
}

}  // namespace

int parse_frq_image(const uint8_t* bytes, size_t size, int hop, FrequencyTable* table,
                    int32_t max_count) {
  if (bytes == nullptr) return 0;
  double avg = 0.0;
  int32_t count = 0;
  FrequencyTable read;
  if (!read_header(bytes, size, hop, max_count, &avg, &count) || !reserve_entries(&read, count) ||
      !take_pairs(bytes + kHeaderBytes, static_cast<size_t>(count), &read)) {
    return 0;
  }
  read.freq_avg = avg;
  *table = std::move(read);
  return count;
}

int read_frq_path(const char* path, int hop, FrequencyTable* table) {
  InputFile file;
  if (!open_input_file(path, &file)) return 0;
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
  bool ok = fill(kHeaderBytes) && read_header(block, file.size, hop, 0, &avg, &count) &&
            reserve_entries(&read, count);
  for (size_t left = ok ? static_cast<size_t>(count) : 0; ok && left > 0;) {
    const size_t pairs = left < kBlockPairs ? left : kBlockPairs;
    ok = fill(pairs * kPairBytes) && take_pairs(block, pairs, &read);
    left -= pairs;
  }
  close_input_file(&file);
  if (!ok) return 0;
  read.freq_avg = avg;
  *table = std::move(read);
  return count;
}

int read_frq_file(const char* sample_path, int hop, FrequencyTable* table) {
  return read_frq_path(cache_file_name(sample_path, ".frq").c_str(), hop, table);
}

bool write_frq_file(const char* sample_path, const double* freq, const double* amp, int count,
                    double freq_avg, int hop) {
  return write_frq_path(cache_file_name(sample_path, ".frq").c_str(), freq, amp, count, freq_avg,
                        hop);
}

bool write_frq_path(const char* file, const double* freq, const double* amp, int count,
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
  return write_file_atomically(file, b.data(), b.size(), true);
}

}  // namespace calvor
