// The WAVE writer: 44-byte header and 16-bit mono samples at 44,100 Hz, written to a temporary
// file beside the target and renamed into place, so that a reader never sees half a file. A
// device or a pipe named as the output is written directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace calvor {

namespace {

void put_u16(unsigned char* b, uint32_t v) {
  b[0] = static_cast<unsigned char>(v & 0xff);
  b[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}
void put_u32(unsigned char* b, uint32_t v) {
  put_u16(b, v & 0xffff);
  put_u16(b + 2, v >> 16);
}
void put_id(unsigned char* b, const char* id) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(id[i]);
}

// Creates a file that did not exist before, named path + ".~" + a hex tag. Returns null when no
// such file can be created.
std::FILE* create_temporary(const std::string& path, std::string* temp_name) {
  static unsigned counter = 0;
  const uint64_t seed =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint64_t tag = seed ^ (static_cast<uint64_t>(++counter) * 0x9E3779B97F4A7C15ULL) ^
                   reinterpret_cast<uintptr_t>(&counter);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    *temp_name = path + ".~" + hex;
    errno = 0;
    std::FILE* f = std::fopen(temp_name->c_str(), "wbx");
    if (f != nullptr) return f;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

int16_t clip_sample(double x) {
  if (std::isnan(x)) return 0;
  if (x < -32767.0) x = -32767.0;
  if (x > 32767.0) x = 32767.0;
  return static_cast<int16_t>(x);  // truncation toward zero
}

// Writes the 44-byte header and the n samples times gain; false when a write fails.
bool write_samples(std::FILE* f, const double* y, int32_t n, double gain) {
  const uint32_t data_bytes = 2u * static_cast<uint32_t>(n);
  unsigned char header[44];
  put_id(header, "RIFF");
  put_u32(header + 4, 36u + data_bytes);
  put_id(header + 8, "WAVE");
  put_id(header + 12, "fmt ");
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);      // integer PCM
  put_u16(header + 22, 1);      // mono
  put_u32(header + 24, 44100);  // samples per second
  put_u32(header + 28, 88200);  // bytes per second
  put_u16(header + 32, 2);      // block align
  put_u16(header + 34, 16);     // bits per sample
  put_id(header + 36, "data");
  put_u32(header + 40, data_bytes);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;

  unsigned char block[8192];
  const int32_t per_block = static_cast<int32_t>(sizeof block / 2);
  for (int32_t start = 0; ok && start < n; start += per_block) {
    const int32_t count = n - start < per_block ? n - start : per_block;
    for (int32_t i = 0; i < count; ++i) {
      const int16_t s = clip_sample(gain * y[start + i]);
      put_u16(block + 2 * i, static_cast<uint16_t>(s));
    }
    const size_t bytes = static_cast<size_t>(count) * 2;
    ok = std::fwrite(block, 1, bytes, f) == bytes;
  }
  return ok;
}

// The name the finished file is renamed to: the file a symbolic link points at (whether it
// exists yet or not), so that the link stays a link; the path itself for anything else.
std::string rename_target(const char* path) {
  std::string target = path;
  // Links that lead to links are followed as far as the system itself would.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t got = readlink(target.c_str(), buf.data(), buf.size());
    if (got <= 0 || static_cast<size_t>(got) >= buf.size()) break;
    const std::string link(buf.data(), static_cast<size_t>(got));
    if (link[0] == '/') {
      target = link;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return target;
}

}  // namespace

int write_wav(const double* y, int32_t n, const char* path, double gain) {
  if (path == nullptr || n < 0) return 0;
  const std::string target = rename_target(path);

  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe holds no file that could be left torn, and a rename would replace the
    // device itself: write straight into it.
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (f == nullptr) return 0;
    bool ok = write_samples(f, y, n, gain);
    if (std::fclose(f) != 0) ok = false;
    return ok ? 1 : 0;
  }

  std::string temp_name;
  std::FILE* f = create_temporary(target, &temp_name);
  if (f == nullptr) return 0;
  bool ok = write_samples(f, y, n, gain);
  if (std::fclose(f) != 0) ok = false;

  // An incomplete file never replaces what was there.
  if (!ok || std::rename(temp_name.c_str(), target.c_str()) != 0) {
    std::remove(temp_name.c_str());
    return 0;
  }
  return 1;
}

}  // namespace calvor
