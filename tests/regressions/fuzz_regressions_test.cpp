// The saved inputs of every fuzz target (tests/regressions/<target>/: the edge cases each reader
// and stage guards against, listed in tests/regressions/README.md), replayed through that
// target's body: the invariants the body checks must hold (a broken one aborts), and the
// sanitizer build must stay silent.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "fuzz_bodies.h"
#include "input/input.h"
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
  const std::vector<std::string> inputs = inputs_of(dir);
  // A missing or empty folder would let the test pass without replaying anything.
  ASSERT_FALSE(inputs.empty()) << "no saved inputs in " << dir;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = calvor::testing::read_bytes(path);
    EXPECT_EQ(GetParam().body(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

// A provider module's table image is held to the cache files' rule: a table the engine cannot use
// is ignored, so that the cache files or the analysis supply one.
TEST(ModuleTable, RefusesWhatTheCacheFilesRefuse) {
  auto image = [](const char* magic, int32_t count, double avg, double entry) {
    std::vector<uint8_t> b(magic, magic + 8);
    b.resize(40 + 16 * static_cast<size_t>(count > 0 ? count : 0), 0);
    std::memcpy(&b[12], &avg, 8);
    std::memcpy(&b[36], &count, 4);
    for (int32_t i = 0; i < count; ++i) {
      std::memcpy(&b[40 + 16 * static_cast<size_t>(i)], &entry, 8);
      const double amp = 10.0 * i;
      std::memcpy(&b[48 + 16 * static_cast<size_t>(i)], &amp, 8);
    }
    return b;
  };
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool taken;
  } cases[] = {
      {"valid", image("FREQ0003", 3, 220.5, 220.0), true},
      {"wrong magic", image("FREQ0002", 3, 220.5, 220.0), false},
      {"count 0", image("FREQ0003", 0, 220.5, 220.0), false},
      {"count negative", image("FREQ0003", -4, 220.5, 220.0), false},
      {"average NaN", image("FREQ0003", 3, nan, 220.0), false},
      {"average infinite", image("FREQ0003", 3, inf, 220.0), false},
      {"average 0", image("FREQ0003", 3, 0.0, 220.0), false},
      {"average negative", image("FREQ0003", 3, -150.0, 220.0), false},
      {"entry NaN", image("FREQ0003", 3, 220.5, nan), false},
      {"entry infinite", image("FREQ0003", 3, 220.5, -inf), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrequencyTable t;
    t.freq_avg = -7.0;
    EXPECT_EQ(take_module_table(c.image.data(), &t), c.taken);
    if (c.taken) {
      EXPECT_EQ(t.freq, (std::vector<double>{220.0, 220.0, 220.0, 220.0}));
      EXPECT_EQ(t.amp, (std::vector<double>{0.0, 10.0, 20.0, 20.0}));
      EXPECT_EQ(t.freq_avg, 220.5);
    } else {
      EXPECT_TRUE(t.freq.empty());
      EXPECT_EQ(t.freq_avg, -7.0);
    }
  }
}

}  // namespace
}  // namespace calvor
