// Every input a fuzz target once failed on, replayed through that target's body: the invariants
// the body checks must hold (a broken one aborts), and the sanitizer build must stay silent.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_bodies.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

struct Target {
  const char* name;
  int (*body)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"wave_reader", fuzz::fuzz_wave_reader},   {"aiff_reader", fuzz::fuzz_aiff_reader},
    {"frq_file", fuzz::fuzz_frq_file},         {"frt_file", fuzz::fuzz_frt_file},
    {"module_table", fuzz::fuzz_module_table}, {"pitch_bend", fuzz::fuzz_pitch_bend},
    {"arguments", fuzz::fuzz_arguments},       {"whole_note", fuzz::fuzz_whole_note},
};

std::vector<std::string> inputs_of(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FuzzRegressions : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, SavedInputsPass) {
  fuzz::fuzz_setup();
  const std::string dir = std::string(CALVOR_SOURCE_DIR) + "/tests/regressions/" + GetParam().name;
  for (const std::string& path : inputs_of(dir)) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = calvor::testing::read_bytes(path);
    EXPECT_EQ(GetParam().body(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace calvor
