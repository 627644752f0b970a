#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace calvor {

namespace {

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

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t put = write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    left -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool write_file_atomically(const char* path, const void* data, size_t size, bool durable) {
  if (path == nullptr) return false;
  const std::string target = rename_target(path);

  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe holds no file that could be left torn.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, size);
    if (close(fd) != 0) ok = false;
    return ok;
  }

  std::string temp;
  const int fd = create_temporary(target, &temp);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, size);
  if (ok && durable && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace calvor
