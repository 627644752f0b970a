// The flag table against the program: a host leaves a flag out while its control shows the
// default (skip_output_if_default), which is only right when the default renders the note the
// letter's absence renders. Options send their texts as they stand, so each must be empty or
// begin with its letter, and the default must be the empty one.
#include "common/flag_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::write_bytes;

TEST(FlagTable, OptionsAreTheLetterOrNothingWithNothingTheDefault) {
  int count = 0;
  const FlagEntry* table = flag_table(&count);
  for (int i = 0; i < count; ++i) {
    const FlagEntry& e = table[i];
    SCOPED_TRACE(std::string(1, e.letter));
    if (e.control == HostControl::kNumerical) {
      EXPECT_LE(e.min, e.default_value);
      EXPECT_LE(e.default_value, e.max);
      continue;
    }
    const int n = flag_option_count(e);
    ASSERT_GE(n, 2);
    EXPECT_EQ(e.min, 0);
    EXPECT_EQ(e.max, n - 1);
    EXPECT_STREQ(e.options[e.default_value], "");
    for (int k = 0; k < n; ++k) {
      if (e.options[k][0] != '\0') {
        EXPECT_EQ(e.options[k][0], e.letter) << e.options[k];
      }
    }
  }
}

// One short note from the demo sample per flag whose default the host may leave out, against
// the note without any flag: the same bytes.
TEST(FlagTable, EveryDefaultAHostLeavesOutRendersAsTheLetterAbsent) {
  const std::string dir = temp_dir("flag_table_defaults");
  const std::string sample = dir + "/voice_a.wav";
  write_bytes(sample, read_bytes(std::string(CALVOR_SOURCE_DIR) + "/demo/voice_a.wav"));

  const auto render = [&](const std::string& flags, const std::string& name) {
    const std::string out = dir + "/" + name + ".wav";
    std::vector<std::string> words = {"calvor", sample, out,   "C4", "100", flags,
                                      "0",      "200",  "120", "44", "100", "100"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    NoteJob job;
    EXPECT_TRUE(read_arguments(static_cast<int>(argv.size()), argv.data(), &job));
    NoteResult result;
    EXPECT_EQ(render_note_job(job, nullptr, &result).outcome, Outcome::kOk) << flags;
    return read_bytes(out);
  };
  const std::vector<uint8_t> absent = render("", "absent");
  ASSERT_GT(absent.size(), 44u);

  int count = 0;
  const FlagEntry* table = flag_table(&count);
  for (int i = 0; i < count; ++i) {
    const FlagEntry& e = table[i];
    if (!e.skip_output_if_default || e.control != HostControl::kNumerical) continue;
    const std::string flags = std::string(1, e.letter) + std::to_string(e.default_value);
    EXPECT_TRUE(render(flags, "flag_" + std::to_string(i)) == absent) << flags;
  }
  calvor::testing::remove_tree(dir);
}

}  // namespace
}  // namespace calvor
