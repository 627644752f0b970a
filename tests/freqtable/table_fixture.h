// Helpers for the frequency-table tests: binary cache images, text files and a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/posix_calls.h"
#include "support/wav_fixture.h"

namespace calvor::testing {

constexpr int kAllEntries = INT32_MIN;

// A binary cache image; the stored count defaults to the number of entries given.
inline std::vector<uint8_t> frq_image(const std::vector<double>& freq,
                                      const std::vector<double>& amp, double avg, int hop = 256,
                                      int count = kAllEntries) {
  const char magic[] = "FREQ0003";
  std::vector<uint8_t> b(magic, magic + 8);
  append_le32(b, static_cast<uint32_t>(hop));
  append_le_f64(b, avg);
  b.insert(b.end(), 16, 0);
  append_le32(b,
              static_cast<uint32_t>(count == kAllEntries ? static_cast<int>(freq.size()) : count));
  for (size_t i = 0; i < freq.size(); ++i) {
    append_le_f64(b, freq[i]);
    append_le_f64(b, amp[i]);
  }
  return b;
}

inline void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string read_text(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace calvor::testing
