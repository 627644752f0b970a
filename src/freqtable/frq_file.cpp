// The binary cache file (".frq"): a 40-byte little-endian header ("FREQ0003", hop, freq_avg, 16
// reserved bytes, entry count) followed by one (freq, amp) pair of doubles per entry.
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"

namespace calvor {

namespace {

constexpr size_t kHeaderBytes = 40;
constexpr size_t kPairBytes = 16;
const char kMagic[] = "FREQ0003";

}  // namespace

int parse_frq_image(const uint8_t* bytes, size_t size, int hop, FrequencyTable* table,
                    int32_t max_count) {
  if (bytes == nullptr || size < kHeaderBytes) return 0;
  if (std::memcmp(bytes, kMagic, 8) != 0) return 0;
  if (hop != 0 && static_cast<int32_t>(get_le32(bytes + 8)) != hop) return 0;
  const double avg = get_le_f64(bytes + 12);
  if (!std::isfinite(avg) || !(avg > 0.0)) return 0;
  int32_t count = static_cast<int32_t>(get_le32(bytes + 36));
  if (count <= 0) return 0;
  if (max_count > 0 && count > max_count) count = max_count;
  // A file that ends before its pairs is damaged; this also bounds the arrays by the file size.
  if ((size - kHeaderBytes) / kPairBytes < static_cast<size_t>(count)) return 0;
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

int read_frq_path(const char* file, int hop, FrequencyTable* table) {
  std::vector<uint8_t> bytes;
  if (!read_file_bytes(file, &bytes)) return 0;
  return parse_frq_image(bytes.data(), bytes.size(), hop, table);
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
