/*
 * Checks how raw CPUID and XCR0 words become a set of usable vector features, and which vector
 * path is then chosen. Hand-built words go through features_from_cpuid, and its result goes on to
 * widest_path, so most combinations can be tested on any machine. A second test reads the real
 * processor and compares it with what Linux reports, or on 64-bit ARM expects NEON.
 */
#include "common/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/vector_paths.h"

namespace calvor {
namespace {

// CPUID bits: leaf 1 EDX 26 SSE2; ECX 12 FMA, 27 OSXSAVE, 28 AVX; leaf 7 EBX 5 AVX2, 16 AVX512F,
// 31 AVX512VL. XCR0: 0x6 XMM+YMM, 0xE0 opmask+ZMM.
constexpr std::uint32_t kSse2 = 1U << 26;
constexpr std::uint32_t kAvxFmaOs = (1U << 12) | (1U << 27) | (1U << 28);
constexpr std::uint32_t kAvx2 = 1U << 5;
// Contains the AVX2 bit as well, so a case that loses AVX-512 can still fall back to the 256-bit
// path.
constexpr std::uint32_t kAvx512 = (1U << 5) | (1U << 16);
constexpr std::uint32_t kAvx512Vl = kAvx512 | (1U << 31);
// Bit 0 is the x87 state, which is always enabled in XCR0; the vector state bits come on top of
// it.
constexpr std::uint64_t kYmm = 0x7;
constexpr std::uint64_t kZmm = 0xE7;

struct Case {
  const char* name;
  CpuidWords words;
  CpuFeatures want;  // neon stays false: these are x86 words
  // Follows from want: 512 bits need both avx512f and avx512vl, 256 bits need both avx2 and fma,
  // and sse2 alone gives 128.
  VectorPath path;
};

// os_avx512 is the system's own answer on AVX-512: 1 yes, 0 no, and -1 none, in which case XCR0
// decides.
CpuidWords words(std::uint32_t max_leaf, std::uint32_t ecx, std::uint32_t edx, std::uint32_t leaf7,
                 std::uint64_t xcr0, int os_avx512 = -1) {
  CpuidWords w;
  w.max_leaf = max_leaf;
  w.leaf1_ecx = ecx;
  w.leaf1_edx = edx;
  w.leaf7_ebx = leaf7;
  w.xcr0 = xcr0;
  w.os_avx512 = os_avx512;
  return w;
}

CpuFeatures features(bool sse2, bool avx2, bool fma, bool avx512f, bool avx512vl) {
  CpuFeatures f;
  f.sse2 = sse2;
  f.avx2 = avx2;
  f.fma = fma;
  f.avx512f = avx512f;
  f.avx512vl = avx512vl;
  return f;
}

TEST(CpuFeatures, UsableOnlyWhereTheProcessorHasThemAndTheOsSavesTheirState) {
  // Most rows take one condition away from a processor that has the rest. With a maximum leaf of 6
  // the leaf 7 word is ignored, but FMA survives because it comes from leaf 1. Without OSXSAVE or
  // YMM state, FMA goes along with AVX2. 0x67 is kZmm without bit 7, one of the three AVX-512
  // state bits, and that is enough to refuse AVX-512. A yes from the system replaces only the ZMM
  // check: with 0x3 the YMM state is still lacking and everything above SSE2 stays off.
  const std::vector<Case> cases = {
      {"no leaf 1", words(0, ~0U, ~0U, ~0U, ~0ULL), features(false, false, false, false, false),
       VectorPath::kPlain},
      {"sse2 only", words(1, 0, kSse2, 0, 0), features(true, false, false, false, false),
       VectorPath::k128},
      {"avx2 and fma", words(7, kAvxFmaOs, kSse2, kAvx2, kYmm),
       features(true, true, true, false, false), VectorPath::k256},
      {"avx2 without fma", words(7, kAvxFmaOs & ~(1U << 12), kSse2, kAvx2, kYmm),
       features(true, true, false, false, false), VectorPath::k128},
      {"leaf 7 beyond the maximum", words(6, kAvxFmaOs, kSse2, kAvx512Vl, kZmm),
       features(true, false, true, false, false), VectorPath::k128},
      {"no OSXSAVE: XCR0 unread", words(7, kAvxFmaOs & ~(1U << 27), kSse2, kAvx512Vl, kZmm),
       features(true, false, false, false, false), VectorPath::k128},
      {"YMM state off", words(7, kAvxFmaOs, kSse2, kAvx512Vl, 0x3),
       features(true, false, false, false, false), VectorPath::k128},
      {"no AVX bit", words(7, kAvxFmaOs & ~(1U << 28), kSse2, kAvx2, kYmm),
       features(true, false, false, false, false), VectorPath::k128},
      {"avx-512 without ZMM state", words(7, kAvxFmaOs, kSse2, kAvx512Vl, kYmm),
       features(true, true, true, false, false), VectorPath::k256},
      {"avx-512 with part of the ZMM state", words(7, kAvxFmaOs, kSse2, kAvx512Vl, 0x67),
       features(true, true, true, false, false), VectorPath::k256},
      {"avx-512f without vl", words(7, kAvxFmaOs, kSse2, kAvx512, kZmm),
       features(true, true, true, true, false), VectorPath::k256},
      {"avx-512f and vl", words(7, kAvxFmaOs, kSse2, kAvx512Vl, kZmm),
       features(true, true, true, true, true), VectorPath::k512},
      {"vl bit alone", words(7, kAvxFmaOs, kSse2, kAvx2 | (1U << 31), kZmm),
       features(true, true, true, false, false), VectorPath::k256},
      // Apple: XCR0 shows no ZMM state before first use; the system's answer stands instead.
      {"apple says yes, XCR0 not yet", words(7, kAvxFmaOs, kSse2, kAvx512Vl, kYmm, 1),
       features(true, true, true, true, true), VectorPath::k512},
      {"apple says no", words(7, kAvxFmaOs, kSse2, kAvx512Vl, kZmm, 0),
       features(true, true, true, false, false), VectorPath::k256},
      {"apple says yes, no YMM state", words(7, kAvxFmaOs, kSse2, kAvx512Vl, 0x3, 1),
       features(true, false, false, false, false), VectorPath::k128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CpuFeatures got = features_from_cpuid(c.words);
    EXPECT_EQ(got.sse2, c.want.sse2);
    EXPECT_EQ(got.avx2, c.want.avx2);
    EXPECT_EQ(got.fma, c.want.fma);
    EXPECT_EQ(got.avx512f, c.want.avx512f);
    EXPECT_EQ(got.avx512vl, c.want.avx512vl);
    EXPECT_FALSE(got.neon);
    // Takes the computed features, not c.want, so the two functions are tested as a chain.
    EXPECT_EQ(widest_path(got), c.path);
  }
  // NEON registers are 128 bits wide, so it shares the path value of SSE2.
  CpuFeatures neon;
  neon.neon = true;
  EXPECT_EQ(widest_path(neon), VectorPath::k128);
}

// The live reading agrees with the flags Linux reports (the kernel drops those whose register
// state it does not save); elsewhere there is nothing to compare with.
TEST(CpuFeatures, ThisProcessorAsLinuxSeesIt) {
#if defined(__x86_64__) || defined(__i386__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  bool found = false;
  while (!found && std::getline(cpuinfo, line)) found = line.rfind("flags", 0) == 0;
  // Leaves the test as skipped, not passed, where the file is absent or has no such line.
  if (!found) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  // The line reads "flags : fpu vme ...", so the names start after the colon. The first such line
  // is enough; it describes one logical processor.
  std::istringstream in(line.substr(line.find(':') + 1));
  CpuFeatures linux_sees;
  for (std::string flag; in >> flag;) {
    // Whole words are compared, since a substring search for fma would also match fma4.
    if (flag == "sse2") linux_sees.sse2 = true;
    if (flag == "avx2") linux_sees.avx2 = true;
    if (flag == "fma") linux_sees.fma = true;
    if (flag == "avx512f") linux_sees.avx512f = true;
    if (flag == "avx512vl") linux_sees.avx512vl = true;
  }
  const CpuFeatures& got = processor_features();
  EXPECT_EQ(got.sse2, linux_sees.sse2);
  EXPECT_EQ(got.avx2, linux_sees.avx2);
  EXPECT_EQ(got.fma, linux_sees.fma);
  EXPECT_EQ(got.avx512f, linux_sees.avx512f);
  EXPECT_EQ(got.avx512vl, linux_sees.avx512vl);
  // The path the program uses must be the one these same features lead to.
  EXPECT_EQ(processor_vector_path(), widest_path(got));
#elif defined(__aarch64__)
  EXPECT_TRUE(processor_features().neon);
  EXPECT_EQ(processor_vector_path(), VectorPath::k128);
#else
  GTEST_SKIP() << "no vector features on this architecture";
#endif
}

}  // namespace
}  // namespace calvor
