// Whole runs of the calvor executable: messages on standard output and exit codes.
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/posix_calls.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::wave_image;
using calvor::testing::write_bytes;

const std::string kBanner = "Calvor Ver0.11 test\nbuild 2010.04.22.1934\n";

using RunResult = calvor::testing::ProcessResult;

// Runs calvor with args in dir (environment as given, plus extra "NAME=value" entries).
RunResult run(const std::vector<std::string>& args, const std::string& dir,
              const std::vector<std::string>& extra_env = {}) {
  calvor::testing::ProcessOptions options;
  options.set_env = extra_env;
  return calvor::testing::run_process(CALVOR_BINARY, args, dir, options);
}

// A binary cache file for a sample: every hop voiced at f Hz.
void write_cache(const std::string& path, int entries, double f) {
  std::vector<uint8_t> b = {'F', 'R', 'E', 'Q', '0', '0', '0', '3'};
  append_le32(b, 256);
  auto put_double = [&b](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    append_le32(b, static_cast<uint32_t>(bits));
    append_le32(b, static_cast<uint32_t>(bits >> 32));
  };
  put_double(f);
  for (int i = 0; i < 16; ++i) b.push_back(0);
  append_le32(b, static_cast<uint32_t>(entries));
  for (int i = 0; i < entries; ++i) {
    put_double(f);
    put_double(1000.0);
  }
  write_bytes(path, b);
}

// A 1.5 s voice at 150 Hz with its cache file, in a fresh folder.
std::string voice_folder(const char* tag, int frames = 66150) {
  const std::string dir = temp_dir(tag);
  write_bytes(dir + "/voice.wav", wave_image(calvor::testing::synth_voice(
                                                 frames, 44100.0, [](double) { return 150.0; }),
                                             1, 44100));
  write_cache(dir + "/voice_wav.frq", frames / 256 + 2, 150.0);
  return dir;
}

TEST(Process, UsageWithFewerThanFourArguments) {
  const RunResult r = run({"in.wav", "out.wav", "A4"}, "/tmp");
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, kBanner + "Usage is ...\n" +
                       "calvor.exe <infile> <outfile> <tone> <velocity> <flags> <offset> "
                       "<length_req> <fixed_length> <endblank> <volume> <modulation>\n");
}

TEST(Process, MissingSample) {
  const std::string dir = temp_dir("pmiss");
  const RunResult r = run({"nothing.wav", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "load wave\nfile open error.\n\n");
}

TEST(Process, ProviderVariableIsFoundWhateverItsCase) {
  const std::string dir = temp_dir("pmod");
  const RunResult r = run({"nothing.wav", "out.wav", "A4", "100"}, dir, {"LoadModule=/none.so"});
  EXPECT_EQ(r.status, 255);
  // The provider module may report on its own before the driver's line.
  const std::string tail = "load from module\nload wave\nfile open error.\n\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(Process, OnlyLowerCaseAiffGoesToTheAiffReader) {
  const std::string dir = temp_dir("paiff");
  write_bytes(dir + "/voice.AIFF", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'});
  const RunResult r = run({"voice.AIFF", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "file format error.\n\nload wave\nfile open error.\n\n");
}

TEST(Process, Not16Bit) {
  const std::string dir = temp_dir("p24");
  write_bytes(dir + "/voice.wav", wave_image(std::vector<int16_t>(3000, 0), 1, 44100, 24));
  const RunResult r = run({"voice.wav", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "load wave\nfile format error.(16 bit only) 24\n");
}

TEST(Process, BadBlockAlign) {
  struct Case {
    int channels;
    int block_align;
  };
  for (const Case c : {Case{1, 4}, Case{0, 0}, Case{2, 2}, Case{1, 0}}) {
    const std::string dir = temp_dir("pblk");
    std::vector<uint8_t> image = wave_image(std::vector<int16_t>(3000, 0), 1, 44100);
    image[22] = static_cast<uint8_t>(c.channels);
    image[32] = static_cast<uint8_t>(c.block_align);
    write_bytes(dir + "/voice.wav", image);
    write_cache(dir + "/voice_wav.frq", 30, 150.0);
    const RunResult r = run({"voice.wav", "out.wav", "A4", "100"}, dir);
    EXPECT_EQ(r.status, 255) << c.channels << " " << c.block_align;
    EXPECT_EQ(r.out, kBanner + "load wave\nfile format error.(block align " +
                         std::to_string(c.block_align) + ", channels " +
                         std::to_string(c.channels) + ")\n");
  }
}

TEST(Process, NoFrequencyTable) {
  const std::string dir = temp_dir("pnot");
  // Silence: no cache file and nothing voiced for an analysis to find.
  write_bytes(dir + "/voice.wav", wave_image(std::vector<int16_t>(20000, 0), 1, 44100));
  const RunResult r = run({"voice.wav", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 99);
  // Only progress lines (ended by a carriage return) may follow; no message.
  const size_t loaded = r.out.find("load wave\n");
  ASSERT_NE(loaded, std::string::npos);
  EXPECT_EQ(r.out.find('\n', loaded + 10), std::string::npos) << r.out;
}

TEST(Process, RefusedRequests) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      // The offset lies beyond the end of the sample.
      {{"voice.wav", "out.wav", "A4", "100", "", "2000"}, 98, "Invalid parameter error.\n"},
      {{"voice.wav", "out.wav", "A4", "100", "", "1e9"}, 98, "Invalid parameter error.\n"},
      {{"voice.wav", "out.wav", "A4", "100", "", "0", "-5"}, 98, "Invalid parameter error.\n"},
      // The end blank leaves less than the fixed part, and the request needs more.
      {{"voice.wav", "out.wav", "A4", "100", "", "0", "1000", "120", "1400"},
       97,
       "Not enough samples error.\n"},
      // A tempo too fast for any point spacing.
      {{"voice.wav", "out.wav", "A4", "100", "", "0", "500", "120", "44", "100", "100", "!1e9",
        "AA"},
       98,
       "Invalid parameter error.\n"},
  };
  const std::string dir = voice_folder("pref");
  for (const Case& c : cases) {
    const RunResult r = run(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args[5];
    EXPECT_EQ(r.out, kBanner + "load wave\n" + c.message) << c.args[5];
  }
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(Process, WritesTheNote) {
  struct Case {
    std::vector<std::string> args;
    uint32_t samples;
    const char* sizes;
  };
  const Case cases[] = {
      {{"voice.wav", "out.wav", "A4", "100"}, 44100, "frameSize=1024\nstepSize=256\n"},
      {{"voice.wav", "out.wav", "A4", "100", "f3P100", "0", "500", "120", "44", "80", "0", "!120",
        "AB#10#Bk"},
       22050,
       "frameSize=256\nstepSize=64\n"},
      {{"voice.wav", "out.wav", "200", "150", "m0H30", "x", "250", "", "", "-3"},
       11025,
       "frameSize=1024\nstepSize=256\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = voice_folder("pok");
    const RunResult r = run(c.args, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, kBanner.size() + 10), kBanner + "load wave\n");
    EXPECT_NE(r.out.find(c.sizes), std::string::npos) << r.out;
    const std::string tail = "Output file: out.wav       \n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    const std::vector<uint8_t> b = read_bytes(dir + "/out.wav");
    ASSERT_EQ(b.size(), 44 + 2 * c.samples);
    EXPECT_EQ(u32_at(b, 40), 2 * c.samples);
    EXPECT_EQ(u32_at(b, 24), 44100u);
  }
}

// Sample, cache and output named in other scripts: the command line reaches the run unchanged
// (on Windows as UTF-16, whatever the system's code page) and every file keeps its name.
TEST(Process, NamesInAnyScript) {
  const std::string dir = voice_folder("puni");
  const std::string sample = "\xe5\xa3\xb0_caf\xc3\xa9";  // Japanese and accented Latin
  const std::string out = "\xec\x86\x8c\xeb\xa6\xac_\xe4\xb8\xad.wav";  // Korean and Chinese
  write_bytes(dir + "/" + sample + ".wav", read_bytes(dir + "/voice.wav"));
  write_bytes(dir + "/" + sample + "_wav.frq", read_bytes(dir + "/voice_wav.frq"));
  const RunResult r = run({sample + ".wav", out, "A4", "100", "T"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Output file: " + out), std::string::npos) << r.out;
  EXPECT_EQ(read_bytes(dir + "/" + out).size(), 44u + 2 * 44100u);
  // The text cache file the flag T asks for lands beside the sample under the sample's name.
  EXPECT_TRUE(calvor::testing::file_exists(dir + "/" + sample + "_wav.frt"));
}

// A note that did not land is a failure the host can see.
TEST(Process, UnwritableOutputIsAFailure) {
  const std::string dir = voice_folder("pnow");
  const RunResult r = run({"voice.wav", "no/such/folder/out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 255);
  const std::string tail = "Output file: no/such/folder/out.wav       \nfile write error.\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// A read-only output file is neither replaced nor written into: the run says so, the old note
// stays, and no temporary file is left beside it.
TEST(Process, ReadOnlyOutputIsAFailure) {
  if (!CALVOR_ON_WINDOWS && geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
  const std::string dir = voice_folder("pro");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  write_bytes(dir + "/out.wav", old);
  namespace fs = std::filesystem;
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(fs::u8path(dir + "/out.wav"), writable, fs::perm_options::remove);
  const RunResult r = run({"voice.wav", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 255);
  const std::string tail = "Output file: out.wav       \nfile write error.\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(read_bytes(dir + "/out.wav"), old);
  EXPECT_EQ(calvor::testing::list_dir(dir),
            (std::vector<std::string>{"out.wav", "voice.wav", "voice_wav.frq"}));
  fs::permissions(fs::u8path(dir + "/out.wav"), fs::perms::owner_write, fs::perm_options::add);
}

// A 1 s voice at 150 Hz without any cache file, in a fresh folder.
std::string uncached_voice_folder(const char* tag) {
  const std::string dir = temp_dir(tag);
  write_bytes(dir + "/voice.wav",
              wave_image(calvor::testing::synth_voice(44100, 44100.0, [](double) { return 150.0; }),
                         1, 44100));
  return dir;
}

TEST(ProcessCache, FirstRunAnalysesAndCachesSecondRunReadsTheCache) {
  const std::string dir = uncached_voice_folder("pcache");
  const std::vector<std::string> args = {"voice.wav", "a.wav", "A3", "100", "", "0", "400"};
  const RunResult first = run(args, dir);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("avg="), std::string::npos);
  ASSERT_TRUE(calvor::testing::file_exists(dir + "/voice_wav.frq"));
  FrequencyTable table;
  EXPECT_EQ(read_frq_file((dir + "/voice.wav").c_str(), 256, &table), 44100 / 256 + 2);
  EXPECT_NEAR(table.freq_avg, 150.0, 1.0);

  std::vector<std::string> again = args;
  again[1] = "b.wav";
  const RunResult second = run(again, dir);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.out.find("avg="), std::string::npos) << "the cache was not used";
  EXPECT_EQ(read_bytes(dir + "/a.wav"), read_bytes(dir + "/b.wav"));

  // G analyses again and rewrites the cache; T adds the text file.
  const std::vector<uint8_t> cached = read_bytes(dir + "/voice_wav.frq");
  std::vector<std::string> forced = args;
  forced[4] = "GT";
  const RunResult third = run(forced, dir);
  ASSERT_EQ(third.status, 0);
  EXPECT_NE(third.out.find("avg="), std::string::npos);
  EXPECT_EQ(read_bytes(dir + "/voice_wav.frq"), cached);
  EXPECT_TRUE(calvor::testing::file_exists(dir + "/voice_wav.frt"));
}

TEST(ProcessCache, SilenceHasNoTableAndLeavesNothing) {
  const std::string dir = temp_dir("psilent");
  write_bytes(dir + "/voice.wav", wave_image(std::vector<int16_t>(20000, 0), 1, 44100));
  const RunResult r = run({"voice.wav", "out.wav", "A4", "100"}, dir);
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(calvor::testing::list_dir(dir), std::vector<std::string>{"voice.wav"});
}

TEST(ProcessCache, ConcurrentRunsOnOneUncachedSample) {
  const std::string dir = uncached_voice_folder("pconc");
  constexpr int kRuns = 6;
  // Each thread starts one run and waits for it: six processes at once.
  std::vector<std::thread> threads;
  std::vector<int> statuses(kRuns, -1000);
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&dir, &statuses, i] {
      const std::string out = "out" + std::to_string(i) + ".wav";
      statuses[static_cast<size_t>(i)] =
          run({"voice.wav", out, "A3", "100", "", "0", "300"}, dir).status;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int status : statuses) EXPECT_EQ(status, 0);
  FrequencyTable table;
  EXPECT_EQ(read_frq_file((dir + "/voice.wav").c_str(), 256, &table), 44100 / 256 + 2);
  std::vector<std::string> expected = {"voice.wav", "voice_wav.frq"};
  for (int i = 0; i < kRuns; ++i) expected.push_back("out" + std::to_string(i) + ".wav");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calvor::testing::list_dir(dir), expected) << "a temporary file was left behind";
  for (int i = 1; i < kRuns; ++i)
    EXPECT_EQ(read_bytes(dir + "/out" + std::to_string(i) + ".wav"), read_bytes(dir + "/out0.wav"));
}

}  // namespace
}  // namespace calvor
