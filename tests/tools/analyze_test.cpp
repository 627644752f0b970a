// calvor-analyze as a user runs it: the cache files it writes, what it skips, how it reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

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

TEST(AnalyzeTool, CommandLine) {
  const std::string dir = temp_dir("an_cli");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: calvor-analyze"},
      {{}, 2, "no sample or folder given"},
      {{"--bogus", "."}, 2, "unknown option: --bogus"},
      {{"--jobs", "0", "."}, 2, "bad job count"},
      {{"--jobs", "x", "."}, 2, "bad job count"},
      {{"--jobs"}, 2, "missing number"},
      {{"."}, 0, "0 analysed, 0 skipped, 0 stale, 0 failed in"},  // an empty folder is no error
  };
  for (const Case& c : cases) {
    const ProcessResult r = analyze(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
  }
}

}  // namespace
}  // namespace calvor
