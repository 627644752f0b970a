/*
 * Measures the file by seeking to its end, then appends at most that many bytes to the caller's
 * vector, one stack buffer at a time.
 */
#include "common/file_bytes.h"

#include <sys/types.h>

#include <cstdio>

namespace calvor {

bool read_file_bytes(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  if (fseeko(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return false;
  }
  const off_t end = ftello(f);
  if (end < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  const uint64_t limit = static_cast<uint64_t>(end);
  const size_t start = bytes->size();
  uint8_t chunk[65536];
  bool ok = true;
  while (bytes->size() - start < limit) {
    const uint64_t left = limit - (bytes->size() - start);
    const size_t want = left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk;
    const size_t got = std::fread(chunk, 1, want, f);
    bytes->insert(bytes->end(), chunk, chunk + got);
    // A short read without an error means the file ended before its measured size and still counts
    // as success; bytes already appended stay in both cases.
    if (got < want) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace calvor
