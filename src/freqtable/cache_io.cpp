// Reading a cache file whole, and replacing one atomically: several runs of the tool often work
// on the same sample at the same moment, and none may ever see a half-written cache file.
#include "freqtable/cache_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace calvor {

namespace {

// Creates a file of a name that no one else uses, beside name. Mode 0666 before the umask, like
// any file the tool creates. Returns the descriptor or -1.
int create_temporary(const std::string& name, std::string* temp) {
  static std::atomic<unsigned> counter{0};
  const unsigned long long clock =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u.%llx", static_cast<long>(getpid()),
                  counter.fetch_add(1), clock);
    *temp = name + suffix;
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool write_file_atomically(const std::string& name, const void* data, size_t size) {
  std::string temp;
  const int fd = create_temporary(name, &temp);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t put = write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    p += put;
    left -= static_cast<size_t>(put);
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), name.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace calvor
