// The random bytes behind the linked-in C++ run-time's arc4random: interrupted and short reads
// are asked again, a source that fails gives way to /dev/urandom.
#include "platform/system_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace calvor {
namespace {

// Gives the bytes 0, 1, 2, ... at most `chunk` at a time, failing with EINTR before every other
// read, and fails with `final_errno` once `total` bytes are given.
struct ScriptedSource {
  size_t chunk;
  size_t total;
  int final_errno;
  size_t given = 0;
  int calls = 0;
};

long read_scripted(void* context, void* out, size_t n) {
  ScriptedSource& s = *static_cast<ScriptedSource*>(context);
  if (s.calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  if (s.given == s.total) {
    errno = s.final_errno;
    return -1;
  }
  size_t k = std::min({n, s.chunk, s.total - s.given});
  for (size_t i = 0; i < k; ++i) static_cast<unsigned char*>(out)[i] = (s.given + i) & 0xff;
  s.given += k;
  return static_cast<long>(k);
}

TEST(SystemRandom, FillsAcrossInterruptedAndShortReads) {
  ScriptedSource source{3, 1000, EIO};
  std::vector<unsigned char> out(300, 0xee);
  ASSERT_TRUE(fill_bytes(read_scripted, &source, out.data(), out.size()));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i & 0xff) << i;
  EXPECT_EQ(source.given, out.size());
}

TEST(SystemRandom, ASourceThatRunsDryFails) {
  ScriptedSource source{64, 10, EIO};
  unsigned char out[16];
  EXPECT_FALSE(fill_bytes(read_scripted, &source, out, sizeof out));
}

long read_unsupported(void*, void*, size_t) {
  errno = ENOSYS;
  return -1;
}

TEST(SystemRandom, FallsBackToUrandomAndGetrandomWorks) {
  for (ReadSome first : {read_unsupported, read_getrandom}) {
    // 64 bytes of a working source are not all one value.
    unsigned char out[64];
    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(random_bytes(first, out, sizeof out));
    EXPECT_GT(std::set<unsigned char>(out, out + sizeof out).size(), 1u);
  }
}

TEST(SystemRandom, Arc4randomReplacementVaries) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(__wrap_arc4random());
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace calvor
