// Helpers for the frequency-table tests: binary cache images, text files and a scratch folder.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/wav_fixture.h"

namespace calvor::testing {

inline void put_f64(std::vector<uint8_t>& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

constexpr int kAllEntries = INT32_MIN;

// A binary cache image; the stored count defaults to the number of entries given.
inline std::vector<uint8_t> frq_image(const std::vector<double>& freq,
                                      const std::vector<double>& amp, double avg, int hop = 256,
                                      int count = kAllEntries) {
  const char magic[] = "FREQ0003";
  std::vector<uint8_t> b(magic, magic + 8);
  put_u32(b, static_cast<uint32_t>(hop));
  put_f64(b, avg);
  b.insert(b.end(), 16, 0);
  put_u32(b, static_cast<uint32_t>(count == kAllEntries ? static_cast<int>(freq.size()) : count));
  for (size_t i = 0; i < freq.size(); ++i) {
    put_f64(b, freq[i]);
    put_f64(b, amp[i]);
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

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The names in a folder, without "." and "..".
inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

inline void remove_tree(const std::string& dir) {
  for (const std::string& n : list_dir(dir)) {
    const std::string p = dir + "/" + n;
    if (rmdir(p.c_str()) != 0) unlink(p.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace calvor::testing
