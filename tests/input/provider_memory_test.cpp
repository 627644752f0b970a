// A provider module opened for a fetch is closed, and every image it handed out handed back,
// whichever allocation of the fetch fails. The program's every allocation goes through the
// failing operator new of failing_new.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "input/input.h"
#include "support/failing_new.h"
#include "support/posix_calls.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

std::vector<std::string> log_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

TEST(ProviderMemory, EveryFailedAllocationOfAFetchStillClosesTheModule) {
  const std::string dir = testing::temp_dir("provider_memory");
  const std::string module = dir + "/prov.so", log = dir + "/calls.log";
  testing::write_bytes(module, testing::read_bytes(PROVIDER_FULL_MODULE));
  setenv("CALVOR_TEST_PROVIDER", "pcm,table", 1);
  setenv("CALVOR_TEST_PROVIDER_LOG", log.c_str(), 1);
  const std::string file = module_file_path(module.c_str());

  // Returns whether the fetch ran out of memory (it delivers the module's sample otherwise).
  const auto fetch = [&](long long n) {
    std::remove(log.c_str());
    LoadedSample sample;
    FrequencyTable table;
    bool threw = false;
    bool delivered = false;
    testing::arm_failing_new(n);
    try {
      delivered = fetch_from_module(file.c_str(), module.c_str(), "ka.wav", kExtraFrames, nullptr,
                                    &sample, &table);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    testing::disarm_failing_new();
    EXPECT_TRUE(threw || delivered) << "allocation " << n;
    return threw;
  };
  fetch(0);
  testing::arm_failing_new(0);
  {
    LoadedSample sample;
    FrequencyTable table;
    fetch_from_module(file.c_str(), module.c_str(), "ka.wav", kExtraFrames, nullptr, &sample,
                      &table);
  }
  const long long total = testing::disarm_failing_new();
  ASSERT_GT(total, 2);
  int failed = 0;
  for (long long n = 1; n <= total; ++n) {
    failed += fetch(n) ? 1 : 0;
    // No call at all: memory ran out before the module was loaded.
    const std::vector<std::string> calls = log_lines(log);
    if (!calls.empty()) {
      EXPECT_EQ(calls.back(), "unload") << "allocation " << n;
    }
    EXPECT_EQ(count_of(calls, "getpcmdata"), count_of(calls, "freepcm")) << "allocation " << n;
    EXPECT_EQ(count_of(calls, "getfrqdata"), count_of(calls, "freefrq")) << "allocation " << n;
  }
  EXPECT_GT(failed, 0);

  unsetenv("CALVOR_TEST_PROVIDER");
  unsetenv("CALVOR_TEST_PROVIDER_LOG");
  testing::remove_tree(dir);
}

}  // namespace
}  // namespace calvor
