// Random bytes from the Linux kernel for the linked-in C++ run-time (see system_random.h).
#include "platform/system_random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace calvor {

bool fill_bytes(ReadSome read_some, void* context, void* out, size_t n) {
  unsigned char* at = static_cast<unsigned char*>(out);
  while (n > 0) {
    const long got = read_some(context, at, n);
    // errno means something only after a negative result; a successful read may leave an old EINTR
    // in it.
    if (got < 0 && errno == EINTR) continue;
    // Zero must stop the loop, or an exhausted source would be asked forever; a count above n
    // would wrap the unsigned n below.
    if (got <= 0 || static_cast<unsigned long>(got) > n) return false;
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

long read_getrandom(void*, void* out, size_t n) { return getrandom(out, n, 0); }

namespace {

long read_descriptor(void* context, void* out, size_t n) {
  return read(*static_cast<int*>(context), out, n);
}

}  // namespace

bool random_bytes(ReadSome first, void* out, size_t n) {
  // A failure partway, say after 3 of 4 bytes, keeps nothing: the second source starts again at
  // out with the full n.
  if (fill_bytes(first, nullptr, out, n)) return true;
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool filled = fill_bytes(read_descriptor, &fd, out, n);
  close(fd);
  return filled;
}

}  // namespace calvor

extern "C" uint32_t __wrap_arc4random(void) {
  uint32_t value;
  // Every 32-bit pattern is a valid result, so no return value could signal failure.
  if (!calvor::random_bytes(calvor::read_getrandom, &value, sizeof value)) std::abort();
  return value;
}
