/*
 * Runs fetch_from_module, open_module and close_module against a test module built for the purpose
 * and checks what comes back. The environment variable CALVOR_TEST_PROVIDER picks what the module
 * hands out, and the module appends each call it gets to a log file, so a test compares both the
 * delivered data and the exact order of calls. The fixture's run() sets the mode, clears the log,
 * enters the module's folder and fetches; calls() then reads the log. Environment and current
 * directory belong to the whole process, which is why the fixture saves, resets and restores them
 * around every test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/platform.h"
#include "support/posix_calls.h"
#include "support/text_reporter.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

// Resolves symbolic links, because getcwd reports the resolved folder and the log's "cwd" lines
// are compared with these paths as text. A path that cannot be resolved comes back unchanged.
std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Yields an empty string when the current directory cannot be read.
std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? real(buf) : std::string();
}

void copy_file(const std::string& from, const std::string& to) {
  testing::write_bytes(to, testing::read_bytes(from));
}

// Each test gets a folder holding a copy of the test module as prov.so, a call log, and the
// current directory restored afterwards.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before reset(), which changes back to this folder.
    saved_cwd_ = cwd();
    dir_ = real(testing::temp_dir("provider"));
    module_ = dir_ + "/prov.so";
    // The copy makes dir_ the module's own folder, so the folder the module is told about and the
    // prefix cut from sample names are both known to the test.
    copy_file(PROVIDER_FULL_MODULE, module_);
    log_ = dir_ + "/calls.log";
    setenv("CALVOR_TEST_PROVIDER_LOG", log_.c_str(), 1);
    reset();
  }
  // Puts back what one run's call of the module may change.
  void reset() {
    // A run leaves the process in the module's folder, so each new case has to start from the
    // saved one.
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    // Marker values that none of the module's images contain (its frequencies are 0, 220 and 230),
    // so table_untouched() can tell an unwritten table from a delivered one.
    table_.freq = {-1.0};
    table_.amp = {-2.0};
    table_.freq_avg = -3.0;
    // Assigning into sample_ keeps the object in place, so the references fmt_ and samples_ stay
    // valid.
    sample_ = LoadedSample();
    // The module's images have 1 or 2 channels and 10 or 12 usable data bytes; 77 and -5 therefore
    // survive only if the fetch wrote nothing.
    sample_.fmt.channels = 77;
    sample_.data_bytes = -5;
  }
  void TearDown() override {
    // Leaves the test folder before it is deleted below.
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    unsetenv("CALVOR_TEST_PROVIDER");
    unsetenv("CALVOR_TEST_PROVIDER_LOG");
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(dir_), ec);
    EXPECT_FALSE(ec) << ec.message();
  }

  // Asks the module for the sample with the given mode as the command line does (the module's
  // file found first, then its folder entered); returns the lines reported.
  std::string run(const char* mode, const std::string& module, const std::string& sample) {
    setenv("CALVOR_TEST_PROVIDER", mode, 1);
    // The module opens its log for appending; without this, calls() would also return the lines of
    // earlier runs.
    std::remove(log_.c_str());
    // Must precede enter_module_folder: a relative module path means something else once the
    // current directory has changed.
    const std::string file = module_file_path(module.c_str());
    enter_module_folder(module.c_str());
    testing::TextReporter lines;
    delivered_ = fetch_from_module(file.c_str(), module.c_str(), sample.c_str(), 3072,
                                   lines.reporter(), &sample_, &table_);
    return lines.text;
  }

  // A log that was never created gives an empty list, which is how a test sees that no module code
  // ran.
  std::vector<std::string> calls() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool table_untouched() const {
    // Exact comparison of doubles is fine here, as the markers are stored and never computed with.
    return table_.freq == std::vector<double>{-1.0} && table_.amp == std::vector<double>{-2.0} &&
           table_.freq_avg == -3.0;
  }

  std::string saved_cwd_, dir_, module_, log_;
  // Declared ahead of fmt_ and samples_, which bind to its parts; members are initialised in
  // declaration order.
  LoadedSample sample_;
  const WaveFormat& fmt_ = sample_.fmt;
  std::vector<int16_t>& samples_ = sample_.samples;
  FrequencyTable table_;
  bool delivered_ = false;
};

// Neither the sample nor its folder "a" exists on disk: the module gets only a name. "same" in the
// log means the pointer given back is the one handed out, and the sample image is returned before
// the table is asked for.
TEST_F(ProviderTest, SamplesAndTableInTheModulesCallOrder) {
  EXPECT_EQ(run("pcm,table", module_, dir_ + "/a/ka.wav"), "plugin loaded.\n");
  const std::vector<std::string> expected = {
      "load " + dir_ + "/", "cwd " + dir_, "getpcmdata a/ka 0", "freepcm same", "getfrqdata a/ka 0",
      "freefrq same",       "unload",
  };
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(cwd(), dir_);  // not changed back

  ASSERT_TRUE(delivered_);
  EXPECT_EQ(std::memcmp(fmt_.chunkId, "fmt ", 4), 0);
  EXPECT_EQ(fmt_.chunkSize, 16u);
  EXPECT_EQ(fmt_.formatTag, 1);
  EXPECT_EQ(fmt_.channels, 1);
  EXPECT_EQ(fmt_.sampleRate, 22050u);
  EXPECT_EQ(fmt_.byteRate, 44100u);
  EXPECT_EQ(fmt_.blockAlign, 2);
  EXPECT_EQ(fmt_.bitsPerSample, 16);
  // Counts the module's own 5 samples of 2 bytes; the zero tail checked below is not included.
  EXPECT_EQ(sample_.data_bytes, 10);
  ASSERT_EQ(samples_.size(), 5u + 3072u);
  EXPECT_EQ(std::vector<int16_t>(samples_.begin(), samples_.begin() + 5),
            (std::vector<int16_t>{1, -2, 3, -4, 5}));
  for (size_t i = 5; i < samples_.size(); ++i) ASSERT_EQ(samples_[i], 0);

  // The module's pairs and one more entry repeating the last.
  EXPECT_EQ(table_.freq, (std::vector<double>{0.0, 220.0, 230.0, 230.0}));
  EXPECT_EQ(table_.amp, (std::vector<double>{1.5, 2.5, 3.5, 3.5}));
  EXPECT_EQ(table_.freq_avg, 220.5);
}

TEST_F(ProviderTest, StereoImageGetsAStereoTail) {
  run("stereo", module_, "x.wav");
  ASSERT_TRUE(delivered_);
  EXPECT_EQ(fmt_.channels, 2);
  EXPECT_EQ(fmt_.blockAlign, 4);
  EXPECT_EQ(fmt_.sampleRate, 48000u);
  // 3 frames of 4 bytes. The tail is counted in frames too, so 3072 extra frames add 2 * 3072
  // values after the 6 real ones.
  EXPECT_EQ(sample_.data_bytes, 12);
  ASSERT_EQ(samples_.size(), 6u + 2 * 3072u);
  EXPECT_EQ(samples_[5], -300);
  EXPECT_TRUE(table_untouched());
}

TEST_F(ProviderTest, WhatTheModuleWithholdsOrGetsWrongIsLeftAlone) {
  struct Case {
    const char* mode;
    bool samples;
    bool table;
    // Only the middle of the log; the loop adds the "load", "cwd" and "unload" lines common to all
    // cases. A null answer is followed by no free call, while a rejected image (badmagic, negsize)
    // is still given back.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"pcm", true, false, {"getpcmdata ka 0", "freepcm same", "getfrqdata ka 0"}},
      {"table", false, true, {"getpcmdata ka 0", "getfrqdata ka 0", "freefrq same"}},
      {"", false, false, {"getpcmdata ka 0", "getfrqdata ka 0"}},
      {"badmagic", false, false, {"getpcmdata ka 0", "getfrqdata ka 0", "freefrq same"}},
      {"count0", false, false, {"getpcmdata ka 0", "getfrqdata ka 0", "freefrq same"}},
      {"negsize", false, false, {"getpcmdata ka 0", "freepcm same", "getfrqdata ka 0"}},
      {"hugesize", false, false, {"getpcmdata ka 0", "freepcm same", "getfrqdata ka 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    reset();
    // Set after reset(), which empties the samples. 42 is not among the module's values, so
    // finding it alone proves nothing was delivered.
    samples_ = {42};
    run(c.mode, module_, dir_ + "/ka.wav");
    std::vector<std::string> expected = {"load " + dir_ + "/", "cwd " + dir_};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("unload");
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(delivered_, c.samples);
    if (!c.samples) {
      EXPECT_EQ(samples_, std::vector<int16_t>{42});
      EXPECT_EQ(fmt_.channels, 77);
      EXPECT_EQ(sample_.data_bytes, -5);
    }
    // The table is judged apart from the samples: "pcm" delivers one, "table" the other.
    EXPECT_EQ(!table_untouched(), c.table);
  }
}

// The endings are matched by exact case and only at the very end, so "ka.Wav" and "ka.wav.frq"
// stay whole. A sample outside the module's folder keeps its path but still loses its ending.
TEST_F(ProviderTest, NameHandedOverDropsTheModuleFolderAndFourEndings) {
  struct Case {
    std::string sample;
    std::string name;
  };
  const Case cases[] = {
      {dir_ + "/a/ka.wav", "a/ka"},
      {dir_ + "/a/ka.WAV", "a/ka"},
      {dir_ + "/ka.aiff", "ka"},
      {dir_ + "/ka.AIFF", "ka"},
      {dir_ + "/ka.Wav", "ka.Wav"},
      {dir_ + "/ka.aif", "ka.aif"},
      {dir_ + "/ka.wav.frq", "ka.wav.frq"},
      {dir_ + "/set.b/ka", "set.b/ka"},
      {dir_ + "\\a\\ka.wav", "a\\ka"},
      {"ka", "ka"},
      {"/elsewhere/a.wav", "/elsewhere/a"},
      {dir_ + ".wav", dir_},  // the folder's name without its separator is no prefix
  };
  for (const Case& c : cases) {
    run("", module_, c.sample);
    const std::vector<std::string> log = calls();
    // With an empty mode both answers are null, so the log is load, cwd, getpcmdata, getfrqdata,
    // unload. The check also guards the indexing below.
    ASSERT_EQ(log.size(), 5u) << c.sample;
    EXPECT_EQ(log[2], "getpcmdata " + c.name + " 0") << c.sample;
    EXPECT_EQ(log[3], "getfrqdata " + c.name + " 0") << c.sample;
  }
}

// Modules take 8-bit text: the names reach them in the system's ANSI code page on Windows (the
// prefix is cut from the UTF-8 name first), unchanged elsewhere.
TEST_F(ProviderTest, NamesReachTheModuleAsItsEightBitText) {
  run("", module_, dir_ + "/caf\xc3\xa9/\xe5\xa3\xb0.wav");
  const std::vector<std::string> log = calls();
  ASSERT_EQ(log.size(), 5u);
  const std::string name = to_module_text("caf\xc3\xa9/\xe5\xa3\xb0");
  EXPECT_EQ(log[2], "getpcmdata " + name + " 0");
  EXPECT_EQ(log[3], "getfrqdata " + name + " 0");
}

// The folder reaches load() with the separator as written, and the prefix is still cut though the
// sample's path uses "/" after the folder. Later backslashes stay in the name.
TEST_F(ProviderTest, BackslashesSeparateTheModulePath) {
  const std::string module = dir_ + "\\prov.so";
  run("", module, dir_ + "/sub\\ka.wav");
  const std::vector<std::string> log = calls();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "load " + dir_ + "\\");
  EXPECT_EQ(log[1], "cwd " + dir_);
  EXPECT_EQ(log[2], "getpcmdata sub\\ka 0");
  EXPECT_EQ(cwd(), dir_);
}

TEST_F(ProviderTest, RelativeModulePathIsLoadedFromWhereTheRunStarted) {
  const size_t slash = dir_.find_last_of("/\\");
  // Starts in the parent folder, so "<leaf>/prov.so" is valid only until run() enters the module's
  // folder. The load succeeds because the file was worked out before that.
  ASSERT_EQ(chdir(dir_.substr(0, slash).c_str()), 0);
  const std::string leaf = dir_.substr(slash + 1);
  run("pcm", leaf + "/prov.so", leaf + "/ka.wav");
  EXPECT_TRUE(delivered_);
  const std::vector<std::string> log = calls();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "load " + leaf + "/");
  EXPECT_EQ(log[1], "cwd " + dir_);
  EXPECT_EQ(log[2], "getpcmdata ka 0");
}

TEST_F(ProviderTest, ModuleWithoutMostExportsIsAskedOnlyForTheTable) {
  const std::string module = dir_ + "/frq_only.so";
  copy_file(PROVIDER_TABLE_ONLY_MODULE, module);
  samples_ = {42};
  EXPECT_EQ(run("pcm,table", module, dir_ + "/ka.wav"), "plugin loaded.\n");
  // This module exports no load or unload, so neither they nor the "cwd" line written by load
  // appear.
  EXPECT_EQ(calls(), (std::vector<std::string>{"getfrqdata ka 0", "freefrq same"}));
  // The result speaks for the sample alone: it is false although the table arrived, with 3 pairs
  // plus the repeated last one.
  EXPECT_FALSE(delivered_);
  EXPECT_EQ(samples_, std::vector<int16_t>{42});
  EXPECT_EQ(table_.freq.size(), 4u);
}

TEST_F(ProviderTest, ModuleThatCannotBeLoadedLeavesTheFileReadersToIt) {
  testing::write_bytes(dir_ + "/junk.so", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b'});
  for (const char* leaf : {"/missing.so", "/junk.so"}) {
    // The previous pass ended inside dir_.
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    samples_ = {42};
    // The line is reported even when nothing could be loaded.
    EXPECT_EQ(run("pcm,table", dir_ + leaf, dir_ + "/ka.wav"), "plugin loaded.\n") << leaf;
    EXPECT_FALSE(delivered_);
    EXPECT_EQ(samples_, std::vector<int16_t>{42});
    EXPECT_TRUE(table_untouched());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(cwd(), dir_);  // the folder change happens all the same
  }
}

TEST_F(ProviderTest, OpenAndCloseDirectly) {
  setenv("CALVOR_TEST_PROVIDER", "", 1);
  ProviderModule m;
  const std::string missing = dir_ + "/missing.so";
  EXPECT_FALSE(open_module(missing.c_str(), missing.c_str(), &m));
  close_module(&m);  // nothing open: harmless
  // The same object is reused after a failed open and an early close.
  ASSERT_TRUE(open_module(module_.c_str(), module_.c_str(), &m));
  close_module(&m);
  close_module(&m);
  // One "unload" for two closes, and no line from the failed open. The "cwd" line shows that
  // open_module itself does not change the folder.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"load " + dir_ + "/", "cwd " + saved_cwd_, "unload"}));
}

// Whatever goes wrong inside a fetch, the module is closed (unload runs) and the next fetch can
// open it again: here the reporter throws when it is handed "plugin loaded.".
TEST_F(ProviderTest, ModuleIsClosedWhenTheFetchThrows) {
  setenv("CALVOR_TEST_PROVIDER", "pcm,table", 1);
  Reporter throwing;
  throwing.write = [](void*, const char*, size_t) { throw std::runtime_error("reporter"); };
  const std::string file = module_file_path(module_.c_str());
  LoadedSample sample;
  FrequencyTable table;
  EXPECT_THROW(
      fetch_from_module(file.c_str(), module_.c_str(), "ka.wav", 0, &throwing, &sample, &table),
      std::runtime_error);
  // No getpcmdata line: the message goes out after load and before the module is asked for data.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"load " + dir_ + "/", "cwd " + saved_cwd_, "unload"}));
  // Leaves only the second fetch's lines for the check of the last call.
  std::remove(log_.c_str());
  EXPECT_TRUE(
      fetch_from_module(file.c_str(), module_.c_str(), "ka.wav", 0, nullptr, &sample, &table));
  EXPECT_EQ(calls().back(), "unload");
}

}  // namespace
}  // namespace calvor
