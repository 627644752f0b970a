#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "core/core.h"

namespace calvor {
namespace {

// Reads an argument list given without the program name. The record points into the argument
// texts, so they are kept for the whole test program.
NoteJob read(std::vector<std::string> given) {
  static std::list<std::vector<std::string>> kept;
  kept.push_back(std::move(given));
  std::vector<std::string>& list = kept.back();
  list.insert(list.begin(), "calvor");
  std::vector<char*> argv;
  for (std::string& s : list) argv.push_back(s.data());
  argv.push_back(nullptr);
  NoteJob job;
  job.args.velocity_factor = -99;  // shows whether read_arguments wrote the record
  EXPECT_TRUE(read_arguments(static_cast<int>(list.size()), argv.data(), &job));
  return job;
}

TEST(Arguments, FewerThanFourIsUsage) {
  std::vector<std::string> list = {"calvor", "in.wav", "out.wav", "A4"};
  std::vector<char*> argv;
  for (std::string& s : list) argv.push_back(s.data());
  NoteJob job;
  job.args.length_req = -5;
  job.infile = "kept";
  EXPECT_FALSE(read_arguments(4, argv.data(), &job));
  EXPECT_EQ(job.args.length_req, -5);
  EXPECT_STREQ(job.infile, "kept");
}

TEST(Arguments, PresetsWhenAbsent) {
  const NoteJob job = read({"in.wav", "out.wav", "A4", "100"});
  const RunArguments& a = job.args;
  EXPECT_STREQ(job.infile, "in.wav");
  EXPECT_STREQ(a.outfile, "out.wav");
  EXPECT_STREQ(a.tone, "A4");
  EXPECT_EQ(job.flags.engine.stretch_noise_percent, 100);  // no flags
  EXPECT_EQ(a.velocity_factor, 1.0);
  EXPECT_EQ(a.offset_samples, 0.0);
  EXPECT_EQ(a.length_req, 1000.0);
  EXPECT_EQ(a.fixed_length, 120.0);
  EXPECT_EQ(a.endblank, 44.0);
  EXPECT_EQ(a.volume_factor, 1.0);
  EXPECT_EQ(a.modulation_factor, 1.0);
  EXPECT_EQ(a.tempo, nullptr);
  EXPECT_EQ(a.bend, nullptr);
}

TEST(Arguments, PresetsWhenUnreadable) {
  // Each number is unreadable in its own way: a word, empty, NaN, infinity.
  const NoteJob job = read(
      {"in.wav", "out.wav", "A4", "fast", "Y50", "x", "", "nan", "inf", "-infinity", "NAN(1)"});
  const RunArguments& a = job.args;
  EXPECT_EQ(job.flags.engine.stretch_noise_percent, 50);  // argument 5, read
  EXPECT_EQ(a.velocity_factor, 1.0);
  EXPECT_EQ(a.offset_samples, 970.0);  // 22 ms
  EXPECT_EQ(a.length_req, 1000.0);
  EXPECT_EQ(a.fixed_length, 120.0);
  EXPECT_EQ(a.endblank, 44.0);
  EXPECT_EQ(a.volume_factor, 1.0);  // read as 100 %
  EXPECT_EQ(a.modulation_factor, 1.0);
}

TEST(Arguments, ReadsAndClamps) {
  struct Case {
    const char* velocity;
    double velocity_factor;
    const char* modulation;
    double modulation_factor;
  };
  const Case cases[] = {
      {"250", 2.0, "500", 2.0}, {"-20", 0.5, "-250", -1.0},    {"150", std::sqrt(2.0), "50", 0.5},
      {" 0", 0.5, "0", 0.0},    {"100xyz", 1.0, "+20e1", 2.0},
  };
  for (const Case& c : cases) {
    const RunArguments a =
        read({"i", "o", "A4", c.velocity, "", "10", "500", "60", "-30", "100", c.modulation}).args;
    EXPECT_DOUBLE_EQ(a.velocity_factor, c.velocity_factor) << c.velocity;
    EXPECT_DOUBLE_EQ(a.modulation_factor, c.modulation_factor) << c.modulation;
    EXPECT_EQ(a.offset_samples, 441.0);
    EXPECT_EQ(a.length_req, 500.0);
    EXPECT_EQ(a.fixed_length, 60.0);
    EXPECT_EQ(a.endblank, -30.0);
    EXPECT_EQ(a.volume_factor, 1.0);
  }
}

TEST(Arguments, OffsetTruncatesTowardZero) {
  EXPECT_EQ(read({"i", "o", "A4", "100", "", "1.5"}).args.offset_samples, 66.0);    // 66.15
  EXPECT_EQ(read({"i", "o", "A4", "100", "", "-1.5"}).args.offset_samples, -66.0);  // -66.15
  EXPECT_EQ(read({"i", "o", "A4", "100", "", "1e300"}).args.offset_samples,
            4.41e301);  // refused later
}

TEST(Arguments, TempoAndBendOnlyTogether) {
  const RunArguments twelve =
      read({"i", "o", "A4", "100", "", "0", "1000", "120", "44", "100", "100", "!120"}).args;
  EXPECT_EQ(twelve.tempo, nullptr);
  EXPECT_EQ(twelve.bend, nullptr);
  const RunArguments thirteen =
      read({"i", "o", "A4", "100", "", "0", "1000", "120", "44", "100", "100", "!120", "AB"}).args;
  EXPECT_STREQ(thirteen.tempo, "!120");
  EXPECT_STREQ(thirteen.bend, "AB");
}

TEST(VolumeCurve, Table) {
  struct Case {
    double v;
    const char* flags;
    double factor;
  };
  const Case cases[] = {
      {50, "", std::pow(2.0, -2.5)},
      {100, "", 1.0},
      {150, "", std::pow(2.0, 1.5)},
      {200, "", 4.0},
      {300, "", 4.0},
      {0, "", 0.0},
      {-3, "", 0.0},
      {-3, "$", 0.0},
      {300, "$", 2.0},
      {50, "$", 0.5},
      {50, "Y$K", 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(volume_curve(c.v, read_flag_settings(c.flags).plain_volume), c.factor)
        << c.v << " " << c.flags;
  }
}

TEST(VolumeCurve, ArgumentGoesThroughTheCurve) {
  EXPECT_DOUBLE_EQ(
      read({"i", "o", "A4", "100", "", "0", "1000", "120", "44", "300"}).args.volume_factor, 4.0);
  EXPECT_DOUBLE_EQ(
      read({"i", "o", "A4", "100", "$", "0", "1000", "120", "44", "300"}).args.volume_factor, 2.0);
  EXPECT_EQ(read({"i", "o", "A4", "100", "", "0", "1000", "120", "44", "0"}).args.volume_factor,
            0.0);
  // modulation does not touch the volume
  EXPECT_EQ(
      read({"i", "o", "A4", "100", "", "0", "1000", "120", "44", "100", "500"}).args.volume_factor,
      1.0);
}

}  // namespace
}  // namespace calvor
