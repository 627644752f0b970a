// calvor-analyze as a user runs it: the cache files it writes, what it skips, how it reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/posix_calls.h"
#include "tools/tool_fixture.h"

namespace calvor {
namespace {

using namespace calvor::testing;

const char* const kAnalyze = CALVOR_ANALYZE_BINARY;

ProcessResult analyze(const std::vector<std::string>& args, const std::string& dir) {
  return run_tool(kAnalyze, args, dir);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct SampleCase {
  const char* name;  // file name; ".aiff" selects the AIFF form
  double seconds;
  uint32_t rate;
  int channels;
  double f0;
};

// The cache files must be exactly those that calvor writes on its first run of the sample.
TEST(AnalyzeTool, WritesTheCacheFilesCalvorWrites) {
  const SampleCase cases[] = {
      {"mono.wav", 0.8, 44100, 1, 220.0},
      {"stereo.wav", 0.6, 22050, 2, 180.0},
      {"voice.aiff", 0.5, 48000, 1, 300.0},
      {"tiny.wav", 200.0 / 44100, 44100, 1, 800.0},  // shorter than one hop
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> x = steady_voice(c.seconds, c.rate, c.f0, c.channels);
    const bool aiff = std::string(c.name).find(".aiff") != std::string::npos;
    const std::vector<uint8_t> image =
        aiff ? aiff_image(x, c.channels, c.rate) : wave_image(x, c.channels, c.rate);
    const std::string by_calvor = temp_dir("an_calvor");
    const std::string by_tool = temp_dir("an_tool");
    write_bytes(by_calvor + "/" + c.name, image);
    write_bytes(by_tool + "/" + c.name, image);

    const ProcessResult host = run_tool(
        CALVOR_BINARY, {c.name, "out.wav", "A4", "100", "T", "0", "100", "0", "0", "100", "0"},
        by_calvor);
    // Its exit status speaks of the note; the cache files are written before that.
    (void)host;
    const ProcessResult tool = analyze({"--text", "."}, by_tool);
    ASSERT_EQ(tool.status, 0) << tool.out;

    const std::string stem = aiff ? std::string(c.name) + "."
                                  : std::string(c.name, std::string(c.name).size() - 4) + "_wav.";
    for (const char* ext : {"frq", "frt"}) {
      const std::vector<uint8_t> want = read_bytes(by_calvor + "/" + stem + ext);
      ASSERT_FALSE(want.empty()) << stem << ext;
      EXPECT_EQ(read_bytes(by_tool + "/" + stem + ext), want) << stem << ext;
    }
  }
}

// A folder of good and bad samples: the bad ones are reported with their reason, get no cache
// file, and do not stop the others.
TEST(AnalyzeTool, ReportsEachFailureAndAnalysesTheRest) {
  const std::string dir = temp_dir("an_mixed");
  mkdir((dir + "/sub").c_str(), 0755);
  mkdir((dir + "/sub/deeper").c_str(), 0755);
  write_bytes(dir + "/good.wav", wave_image(steady_voice(0.4, 44100, 200), 1, 44100));
  write_bytes(dir + "/sub/deeper/LOUD.WAV", wave_image(steady_voice(0.4, 44100, 250), 1, 44100));
  write_bytes(dir + "/sub/song.aiff", aiff_image(steady_voice(0.4, 44100, 160), 1, 44100));
  write_bytes(dir + "/sub/notes.txt", {'h', 'i'});
  write_bytes(dir + "/junk.wav", {'n', 'o', 'p', 'e'});
  write_bytes(dir + "/eight.wav", wave_image(std::vector<int16_t>(2000, 0), 1, 44100, 8));
  write_bytes(dir + "/silence.wav", wave_image(std::vector<int16_t>(20000, 0), 1, 44100));
  write_bytes(dir + "/sub/broken.aiff", {'F', 'O', 'R', 'M', 0, 0});

  const ProcessResult r = analyze({".", "missing.wav"}, dir);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "3 analysed, 0 skipped, 0 stale, 5 failed")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: ./junk.wav: unreadable")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: ./eight.wav: not 16-bit")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: ./silence.wav: no voiced hop")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: ./sub/broken.aiff: unreadable")) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: missing.wav: unreadable")) << r.out;
  EXPECT_TRUE(contains(r.out, "analysed: ./sub/deeper/LOUD.WAV")) << r.out;
  EXPECT_FALSE(contains(r.out, "notes.txt")) << r.out;

  EXPECT_TRUE(file_exists(dir + "/good_wav.frq"));
  EXPECT_TRUE(file_exists(dir + "/sub/deeper/LOUD.WAV.frq"));
  EXPECT_TRUE(file_exists(dir + "/sub/song.aiff.frq"));
  for (const char* none : {"/junk_wav.frq", "/eight_wav.frq", "/silence_wav.frq",
                           "/sub/broken.aiff.frq", "/good_wav.frt"}) {
    EXPECT_FALSE(file_exists(dir + none)) << none;
  }
}

// Pipes in the folder, as a sample or as a sample's cache file, are never read and never waited
// for: the run ends (within a minute at worst) and reports them.
TEST(AnalyzeTool, PipesAreNotWaitedFor) {
  CALVOR_SKIP_ON_WINDOWS("Windows has no named pipes in the file system (no mkfifo)");
  const std::string dir = temp_dir("an_pipes");
  write_bytes(dir + "/good.wav", wave_image(steady_voice(0.4, 44100, 200), 1, 44100));
  ASSERT_EQ(mkfifo((dir + "/good_wav.frq").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.wav").c_str(), 0666), 0);
  std::vector<std::string> args = {"60"};
  const std::vector<std::string> emulator = emulator_words();
  args.insert(args.end(), emulator.begin(), emulator.end());
  args.insert(args.end(), {kAnalyze, ".", "pipe.wav"});
  const ProcessResult r = run_tool("/usr/bin/timeout", args, dir);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "failed: pipe.wav: unreadable")) << r.out;
  // The pipe named as the cache is no cache: the sample is analysed, the cache cannot be written.
  EXPECT_TRUE(contains(r.out, "failed: ./good.wav: cache file not written")) << r.out;
  EXPECT_FALSE(contains(r.out, "./pipe.wav")) << r.out;
}

// A valid cache file is kept; --force makes a new analysis, --stale one for a short file.
TEST(AnalyzeTool, SkipsValidCacheFilesUnlessForced) {
  const std::string dir = temp_dir("an_skip");
  write_bytes(dir + "/a.wav", wave_image(steady_voice(0.5, 44100, 210), 1, 44100));
  ASSERT_EQ(analyze({"a.wav"}, dir).status, 0);
  const std::vector<uint8_t> first = read_bytes(dir + "/a_wav.frq");
  ASSERT_GT(first.size(), 40u);

  // A marker in the average field shows whether the file was rewritten.
  std::vector<uint8_t> marked = first;
  marked[12] ^= 0x01;
  write_bytes(dir + "/a_wav.frq", marked);
  ProcessResult r = analyze({"a.wav"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "0 analysed, 1 skipped, 0 stale, 0 failed")) << r.out;
  EXPECT_EQ(read_bytes(dir + "/a_wav.frq"), marked);

  r = analyze({"--force", "a.wav"}, dir);
  EXPECT_TRUE(contains(r.out, "1 analysed, 0 skipped")) << r.out;
  EXPECT_EQ(read_bytes(dir + "/a_wav.frq"), first);

  // One entry fewer than calvor computes for this sample: stale, so named and kept (calvor
  // still uses it) until --stale asks for a new analysis.
  std::vector<uint8_t> short_file(first.begin(), first.end() - 16);
  short_file[36] = static_cast<uint8_t>(short_file[36] - 1);
  write_bytes(dir + "/a_wav.frq", short_file);
  r = analyze({"a.wav"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "0 analysed, 0 skipped, 1 stale, 0 failed")) << r.out;
  EXPECT_EQ(read_bytes(dir + "/a_wav.frq"), short_file);
  r = analyze({"--stale", "a.wav"}, dir);
  EXPECT_TRUE(contains(r.out, "1 analysed, 0 skipped, 0 stale")) << r.out;
  EXPECT_EQ(read_bytes(dir + "/a_wav.frq"), first);

  // With --text a skipped sample still gets its text file, from the binary one.
  write_bytes(dir + "/a_wav.frq", marked);
  r = analyze({"--text", "a.wav"}, dir);
  EXPECT_TRUE(contains(r.out, "0 analysed, 1 skipped")) << r.out;
  EXPECT_TRUE(file_exists(dir + "/a_wav.frt"));
}

// Many samples on many threads give the same files as one thread (the text files' note labels
// come from a shared buffer).
TEST(AnalyzeTool, ParallelRunsWriteWhatASerialRunWrites) {
  const std::string serial = temp_dir("an_serial");
  const std::string parallel = temp_dir("an_parallel");
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "s" + std::to_string(i) + ".wav";
    const std::vector<uint8_t> image =
        wave_image(steady_voice(0.3, 44100, 110.0 * std::pow(2.0, i / 5.0)), 1, 44100);
    write_bytes(serial + "/" + name, image);
    write_bytes(parallel + "/" + name, image);
    names.push_back(name);
  }
  ASSERT_EQ(analyze({"--text", "--jobs", "1", "."}, serial).status, 0);
  const ProcessResult r = analyze({"--text", "--jobs=6", "--quiet", "."}, parallel);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // --quiet: nothing but failures
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4) + "_wav.";
    for (const char* ext : {"frq", "frt"}) {
      EXPECT_EQ(read_bytes(parallel + "/" + stem + ext), read_bytes(serial + "/" + stem + ext))
          << stem << ext;
    }
  }
}

// A cache older than its sample, or shorter than it needs, is named as stale and kept, as calvor
// keeps using it; --stale analyses exactly those again, --force every sample.
TEST(AnalyzeTool, StaleCachesAreNamedAndRedoneOnRequest) {
  const std::string dir = temp_dir("an_stale");
  const char* const names[] = {"fresh", "old", "short", "close", "none"};
  for (const char* n : names) {
    write_bytes(dir + "/" + n + ".wav", wave_image(steady_voice(0.5, 44100, 210), 1, 44100));
  }
  ASSERT_EQ(analyze({"."}, dir).status, 0);
  const std::vector<uint8_t> good = read_bytes(dir + "/fresh_wav.frq");
  ASSERT_GT(good.size(), 40u);
  // A marker in the average field shows whether a file was rewritten.
  std::vector<uint8_t> marked = good;
  marked[12] ^= 0x01;
  std::vector<uint8_t> short_file(marked.begin(), marked.end() - 16);
  short_file[36] = static_cast<uint8_t>(short_file[36] - 1);
  const uint32_t count = short_file[36];  // entries below 256 for this length
  auto prepare = [&]() {
    for (const char* n : {"fresh", "old", "close"}) write_bytes(dir + "/" + n + "_wav.frq", marked);
    write_bytes(dir + "/short_wav.frq", short_file);
    std::remove((dir + "/none_wav.frq").c_str());
    for (const char* n : names) set_time_relative_to(dir + "/" + n + ".wav", dir + "/fresh.wav", 0);
    set_time_relative_to(dir + "/old_wav.frq", dir + "/old.wav", -3600);
    set_time_relative_to(dir + "/close_wav.frq", dir + "/close.wav", -1);  // within a copy's slack
  };

  prepare();
  ProcessResult r = analyze({"."}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "1 analysed, 2 skipped, 2 stale, 0 failed")) << r.out;
  EXPECT_TRUE(contains(r.out, "stale: ./old.wav: old_wav.frq is older than the sample")) << r.out;
  EXPECT_TRUE(contains(r.out, "stale: ./short.wav: short_wav.frq holds " + std::to_string(count) +
                                  " of the " + std::to_string(count + 1) +
                                  " entries the sample needs"))
      << r.out;
  EXPECT_EQ(read_bytes(dir + "/old_wav.frq"), marked);
  EXPECT_EQ(read_bytes(dir + "/short_wav.frq"), short_file);
  EXPECT_EQ(read_bytes(dir + "/none_wav.frq"), good);

  prepare();
  r = analyze({"--stale", "--jobs", "3", "."}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "3 analysed, 2 skipped, 0 stale, 0 failed")) << r.out;
  for (const char* n : {"old", "short", "none"}) {
    EXPECT_EQ(read_bytes(dir + "/" + n + "_wav.frq"), good) << n;
  }
  for (const char* n : {"fresh", "close"}) {
    EXPECT_EQ(read_bytes(dir + "/" + n + "_wav.frq"), marked) << n;
  }
  // What --stale wrote is fresh now.
  r = analyze({"."}, dir);
  EXPECT_TRUE(contains(r.out, "0 analysed, 5 skipped, 0 stale")) << r.out;

  prepare();
  r = analyze({"--force", "."}, dir);
  EXPECT_TRUE(contains(r.out, "5 analysed, 0 skipped, 0 stale")) << r.out;
  for (const char* n : names) EXPECT_EQ(read_bytes(dir + "/" + n + "_wav.frq"), good) << n;
}

// A text cache file alone is what calvor reads and turns into the binary file: the tool does the
// same instead of analysing the sample afresh over a hand-edited table.
TEST(AnalyzeTool, ATextCacheAloneBecomesTheBinaryFileCalvorMakes) {
  const std::vector<uint8_t> image = wave_image(steady_voice(0.4, 44100, 230), 1, 44100);
  const std::string by_calvor = temp_dir("an_frt_calvor");
  const std::string by_tool = temp_dir("an_frt_tool");
  write_bytes(by_tool + "/a.wav", image);
  ASSERT_EQ(analyze({"--text", "a.wav"}, by_tool).status, 0);
  // A hand edit: every row an octave up, and the average with it.
  std::string text = read_text(by_tool + "/a_wav.frt");
  text.replace(text.find("freq_avg: "), std::string("freq_avg: ").size(), "freq_avg: 4");
  write_bytes(by_tool + "/a_wav.frt", std::vector<uint8_t>(text.begin(), text.end()));
  std::remove((by_tool + "/a_wav.frq").c_str());
  write_bytes(by_calvor + "/a.wav", image);
  write_bytes(by_calvor + "/a_wav.frt", std::vector<uint8_t>(text.begin(), text.end()));

  const ProcessResult r = analyze({"a.wav"}, by_tool);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "0 analysed, 1 skipped")) << r.out;
  run_tool(CALVOR_BINARY, {"a.wav", "out.wav", "A4", "100", "", "0", "100"}, by_calvor);
  const std::vector<uint8_t> want = read_bytes(by_calvor + "/a_wav.frq");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(read_bytes(by_tool + "/a_wav.frq"), want);
  EXPECT_EQ(read_text(by_tool + "/a_wav.frt"), text);  // the hand edit stays as it was
}

// Names that say AIFF but that calvor reads as WAVE are listed, given or found, and not read.
TEST(AnalyzeTool, ListsAiffNamesCalvorDoesNotReadAsAiff) {
  const std::string dir = temp_dir("an_aif");
  const std::vector<uint8_t> aiff = aiff_image(steady_voice(0.3, 44100, 200), 1, 44100);
  for (const char* n : {"a.aif", "b.AIFF", "c.Aif", "d.aiff", "sub.AIFF/e.Aiff"}) {
    if (std::string(n).find('/') != std::string::npos) mkdir((dir + "/sub.AIFF").c_str(), 0755);
    write_bytes(dir + "/" + n, aiff);
  }
  ProcessResult r = analyze({"."}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "1 analysed, 0 skipped, 0 stale, 0 failed, 4 not read as AIFF"))
      << r.out;
  for (const char* n : {"./a.aif", "./b.AIFF", "./c.Aif", "./sub.AIFF/e.Aiff"}) {
    EXPECT_TRUE(contains(
        r.out, std::string("ignored: ") + n + ": not read as AIFF by calvor (rename to .aiff)"))
        << n << "\n"
        << r.out;
  }
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"a.aif", "b.AIFF", "c.Aif", "d.aiff",
                                                     "d.aiff.frq", "sub.AIFF"}));
  r = analyze({"b.AIFF"}, dir);
  EXPECT_TRUE(contains(r.out, "ignored: b.AIFF: not read as AIFF by calvor")) << r.out;
}

// Without a terminal the per-file lines come in path order, however the jobs finish: the first
// sample is by far the longest, so on many jobs it finishes last.
TEST(AnalyzeTool, LinesComeInPathOrderWithManyJobs) {
  const std::string dir = temp_dir("an_order");
  std::vector<std::string> want;
  write_bytes(dir + "/a00.wav", wave_image(steady_voice(4.0, 44100, 150), 1, 44100));
  want.push_back("analysed: ./a00.wav");
  for (int i = 1; i < 16; ++i) {
    const std::string name = "a" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    if (i == 5) {
      write_bytes(dir + "/" + name + ".wav", {'x'});
      want.push_back("failed: ./" + name + ".wav: unreadable (not a RIFF file)");
    } else if (i == 9) {
      write_bytes(dir + "/" + name + ".aif", {'x'});
      want.push_back("ignored: ./" + name + ".aif: not read as AIFF by calvor (rename to .aiff)");
    } else {
      write_bytes(dir + "/" + name + ".wav", wave_image(steady_voice(0.1, 44100, 300), 1, 44100));
      want.push_back("analysed: ./" + name + ".wav");
    }
  }
  const ProcessResult r = analyze({"-j8", "."}, dir);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(lines_starting(r.out, {"analysed: ", "skipped: ", "stale: ", "failed: ", "ignored: "}),
            want)
      << r.out;
}

TEST(AnalyzeTool, CommandLine) {
  const std::string dir = temp_dir("an_cli");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: calvor-analyze"},
      {{"--version"}, 0, "calvor-analyze " CALVOR_VERSION "\n"},
      {{}, 2, "no sample or folder given"},
      {{"--bogus", "."}, 2, "unknown option: --bogus"},
      {{"--jobs", "0", "."}, 2, "bad job count"},
      {{"--jobs", "x", "."}, 2, "bad job count"},
      {{"--jobs"}, 2, "missing number"},
      {{"."}, 0, "0 analysed, 0 skipped, 0 stale, 0 failed in"},  // an empty folder is no error
      {{"-j1", "."}, 0, "s (1 job)\n"},
      {{"--jobs=2", "."}, 0, "s (2 jobs)\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = analyze(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
  }
}

}  // namespace
}  // namespace calvor
