// obtain_frequency_table: which source the table comes from and which cache files are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "freqtable/freqtable.h"
#include "freqtable/table_fixture.h"

namespace calvor {
namespace {

using testing::file_exists;
using testing::frq_image;

// The table of the sample at sample_path with its cache files beside it, as calvor names them.
bool table_beside(const std::string& sample_path, const char* flags, const int16_t* samples,
                  int frames, FrequencyTable* table) {
  TableSource origin;
  origin.frq_path = cache_file_name(sample_path.c_str(), ".frq");
  origin.frt_path = cache_file_name(sample_path.c_str(), ".frt");
  const FlagSettings read = read_flag_settings(flags);
  origin.analyse_again = read.analyse_again;
  origin.write_text_table = read.write_text_table;
  origin.keep_outliers = read.keep_outliers;
  return obtain_frequency_table(origin, samples, frames, 1, 44100, nullptr, table);
}

class LoadTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_pitch_scale(); }
  void SetUp() override { dir_ = testing::temp_dir("load"); }
  void TearDown() override { testing::remove_tree(dir_); }

  std::string sample() const { return dir_ + "/a.wav"; }
  std::string frq() const { return dir_ + "/a_wav.frq"; }
  std::string frt() const { return dir_ + "/a_wav.frt"; }
  bool load(const char* flags, int frames, FrequencyTable* t) {
    silence_.assign(static_cast<size_t>(frames) + 3072, 0);
    return table_beside(sample(), flags, silence_.data(), frames, t);
  }
  std::string dir_;
  std::vector<int16_t> silence_;
};

// 1000 frames: n = 3, so every table ends up with 5 entries.
constexpr int kFrames = 1000;

TEST_F(LoadTable, BinaryFileIsTheTable) {
  const std::vector<uint8_t> image =
      frq_image({100, 110, 120, 130, 140, 150}, {1, 2, 3, 4, 5, 6}, 125.0);
  testing::write_bytes(frq(), image);
  FrequencyTable t;
  ASSERT_TRUE(load("", kFrames, &t));
  // A longer table is kept whole.
  EXPECT_EQ(t.freq, (std::vector<double>{100, 110, 120, 130, 140, 150}));
  EXPECT_EQ(t.amp, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t.freq_avg, 125.0);
  EXPECT_EQ(testing::read_bytes(frq()), image);
  EXPECT_FALSE(file_exists(frt()));
}

TEST_F(LoadTable, ShortTableIsPaddedWithItsLastEntry) {
  const std::vector<uint8_t> image = frq_image({100, 110}, {1, 2}, 105.0);
  testing::write_bytes(frq(), image);
  FrequencyTable t;
  ASSERT_TRUE(load("", kFrames, &t));
  EXPECT_EQ(t.freq, (std::vector<double>{100, 110, 110, 110, 110}));
  EXPECT_EQ(t.amp, (std::vector<double>{1, 2, 2, 2, 2}));
  // The file keeps what it held.
  EXPECT_EQ(testing::read_bytes(frq()), image);
}

TEST_F(LoadTable, TextFileIsConvertedToBinary) {
  testing::write_text(frt(),
                      "frequencies list Ver0.03\nfreq_avg: 150Hz\nstep: 256\nlength: 3\n\n"
                      "1\t100Hz\n2\t150Hz\n3\t200Hz\n");
  FrequencyTable t;
  ASSERT_TRUE(load("", kFrames, &t));
  EXPECT_EQ(t.freq, (std::vector<double>{100, 150, 200, 200, 200}));
  // The binary file carries the count the text file had.
  EXPECT_EQ(testing::read_bytes(frq()), frq_image({100, 150, 200}, {1, 2, 3}, 150.0));

  // The next run finds the binary file, even with the text file gone.
  std::remove(frt().c_str());
  FrequencyTable again;
  ASSERT_TRUE(load("", kFrames, &again));
  EXPECT_EQ(again.freq, t.freq);
  EXPECT_EQ(again.freq_avg, 150.0);
}

TEST_F(LoadTable, DamagedBinaryFallsBackToText) {
  std::vector<uint8_t> damaged = frq_image({300, 300, 300}, {1, 1, 1}, 300.0);
  damaged.resize(damaged.size() - 8);
  testing::write_bytes(frq(), damaged);
  testing::write_text(frt(), "frequencies list Ver0.03\nlength: 2\n\n1 100\n1 200\n");
  FrequencyTable t;
  ASSERT_TRUE(load("", kFrames, &t));
  EXPECT_EQ(t.freq, (std::vector<double>{100, 200, 200, 200, 200}));
  EXPECT_EQ(t.freq_avg, 150.0);
  EXPECT_EQ(testing::read_bytes(frq()), frq_image({100, 200}, {1, 1}, 150.0));
}

TEST_F(LoadTable, FlagTWritesTextOfNPlusTwoRows) {
  testing::write_bytes(frq(), frq_image({0, 440, 220}, {0, 10, 20}, 330.0));
  FrequencyTable t;
  ASSERT_TRUE(load("xTy", kFrames, &t));
  EXPECT_EQ(testing::read_text(frt()),
            "frequencies list Ver0.03\nfreq_avg: 330.00000Hz (E4)\nstep: 256\nlength: 5\n\n"
            "0.00000\t0.00000Hz\t(A1)\n"
            "10.00000\t440.00000Hz\t(A4)\n"
            "20.00000\t220.00000Hz\t(A3)\n"
            "20.00000\t220.00000Hz\t(A3)\n"
            "20.00000\t220.00000Hz\t(A3)\n");
}

TEST_F(LoadTable, NoTableWhenAnalysisFindsNothing) {
  // Digital silence has no voiced hop: no table, nothing written, a damaged file left alone.
  FrequencyTable t;
  EXPECT_FALSE(load("T", kFrames, &t));
  EXPECT_TRUE(testing::list_dir(dir_).empty());

  const std::vector<uint8_t> foreign = frq_image({100, 100}, {1, 1}, 100.0, 128);
  testing::write_bytes(frq(), foreign);
  EXPECT_FALSE(load("", kFrames, &t));
  EXPECT_EQ(testing::read_bytes(frq()), foreign);
  EXPECT_FALSE(file_exists(frt()));
}

// ---- Through the pitch analysis -----------------------------------------------------------------
// These depend on a working estimate_pitch: a steady synthetic 220 Hz voice must analyse.

class LoadTableWithAnalysis : public LoadTable {
 protected:
  void SetUp() override {
    LoadTable::SetUp();
    voice_ = testing::synth_voice(kVoiceFrames, 44100.0, [](double) { return 220.0; });
    voice_.resize(voice_.size() + 3072, 0);
  }
  bool load_voice(const char* flags, FrequencyTable* t) {
    return table_beside(sample(), flags, voice_.data(), kVoiceFrames, t);
  }
  static constexpr int kVoiceFrames = 8000;  // n = 31, 33 entries
  std::vector<int16_t> voice_;
};

TEST_F(LoadTableWithAnalysis, AnalysesAndCachesWhenNoFileExists) {
  FrequencyTable t;
  ASSERT_TRUE(load_voice("", &t));
  ASSERT_EQ(t.freq.size(), 33u);
  EXPECT_EQ(t.freq[32], t.freq[31]);
  EXPECT_NEAR(t.freq_avg, 220.0, 5.0);
  EXPECT_EQ(testing::read_bytes(frq()), frq_image(t.freq, t.amp, t.freq_avg));
  EXPECT_FALSE(file_exists(frt()));
}

TEST_F(LoadTableWithAnalysis, ForeignHopAndFlagGReplaceTheFile) {
  // A file with hop 128 is ignored and replaced by one with hop 256.
  testing::write_bytes(frq(), frq_image({500, 500}, {1, 1}, 500.0, 128));
  FrequencyTable t;
  ASSERT_TRUE(load_voice("", &t));
  const std::vector<uint8_t> analysed = frq_image(t.freq, t.amp, t.freq_avg);
  EXPECT_EQ(testing::read_bytes(frq()), analysed);

  // With G a valid file is analysed over and rewritten; with T the text file follows.
  testing::write_bytes(frq(), frq_image({500, 500}, {1, 1}, 500.0));
  FrequencyTable g;
  ASSERT_TRUE(load_voice("GT", &g));
  EXPECT_EQ(g.freq, t.freq);
  EXPECT_EQ(testing::read_bytes(frq()), analysed);
  FrequencyTable text;
  EXPECT_EQ(read_frt_file(sample().c_str(), 256, &text), 33);
}

TEST_F(LoadTableWithAnalysis, ShortSamplesGiveNPlusTwoEntries) {
  const struct {
    int frames;
    size_t entries;
  } cases[] = {{1000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    std::remove(frq().c_str());
    FrequencyTable t;
    ASSERT_TRUE(table_beside(sample(), "", voice_.data(), c.frames, &t));
    ASSERT_EQ(t.freq.size(), c.entries);
    EXPECT_EQ(t.freq[c.entries - 1], t.freq[c.entries - 2]);
    EXPECT_EQ(testing::read_bytes(frq()).size(), 40 + 16 * c.entries);
  }
}

}  // namespace
}  // namespace calvor
