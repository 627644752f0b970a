// Malformed inputs run as whole processes: for each, the message, the exit code, and which files
// the folder holds afterwards (no output where none is due, no temporary file left behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "support/posix_calls.h"
#include "support/process.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using Bytes = std::vector<uint8_t>;
using calvor::testing::put_id;
using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::wave_image;
using calvor::testing::write_bytes;

const std::string kBanner = "Calvor Ver0.11 test\nbuild 2010.04.22.1934\n";
const std::string kOpenError = "load wave\nfile open error.\n\n";
const std::string kInvalid = "Invalid parameter error.\n";

using RunResult = calvor::testing::ProcessResult;

// Runs calvor with args in dir, stdout captured, without a provider module.
RunResult run(const std::vector<std::string>& args, const std::string& dir) {
  calvor::testing::ProcessOptions options;
  options.unset_env = {"loadmodule"};
  return calvor::testing::run_process(CALVOR_BINARY, args, dir, options);
}

// The output without the banner and without the progress lines (each ends in a carriage return).
std::string messages(const std::string& out) {
  std::string s = out.compare(0, kBanner.size(), kBanner) == 0 ? out.substr(kBanner.size()) : out;
  std::string kept;
  size_t line_start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      line_start = i + 1;
    } else if (s[i] == '\n') {
      kept += s.substr(line_start, i + 1 - line_start);
      line_start = i + 1;
    }
  }
  kept += s.substr(line_start);
  return kept;
}

std::set<std::string> files_in(const std::string& dir) {
  const std::vector<std::string> names = calvor::testing::list_dir(dir);
  return std::set<std::string>(names.begin(), names.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Every byte of a literal, NULs included, without its terminator.
template <size_t N>
Bytes raw(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

// 0.3 s of a 150 Hz voice, or of silence (which no analysis finds a pitch in).
std::vector<int16_t> voice_samples() {
  return calvor::testing::synth_voice(13230, 44100.0, [](double) { return 150.0; });
}
const std::vector<int16_t> kSilence(13230, 0);

Bytes pcm(const std::vector<int16_t>& s) {
  Bytes b;
  for (int16_t v : s) append_le16(b, static_cast<uint16_t>(v));
  return b;
}

Bytes fmt_body(uint32_t channels, uint32_t bits, uint32_t block) {
  Bytes b;
  append_le16(b, 1);
  append_le16(b, channels);
  append_le32(b, 44100);
  append_le32(b, 44100 * block);
  append_le16(b, block);
  append_le16(b, bits);
  return b;
}

// A RIFF image of the given chunks; a chunk's declared size may differ from its body.
struct Chunk {
  std::string id;
  Bytes body;
  int64_t declared = -1;  // -1: the body's size
};
Bytes riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  Bytes b;
  put_id(b, "RIFF");
  append_le32(b, 0);
  put_id(b, form);
  for (const Chunk& c : chunks) {
    put_id(b, c.id.c_str());
    append_le32(b, static_cast<uint32_t>(c.declared >= 0 ? c.declared
                                                         : static_cast<int64_t>(c.body.size())));
    b.insert(b.end(), c.body.begin(), c.body.end());
  }
  return b;
}

Bytes mono16(const std::vector<int16_t>& s) { return wave_image(s, 1, 44100); }

// An AIFF image: FORM header, a COMM chunk, then an SSND chunk whose declared size may lie.
Bytes aiff(uint32_t channels, uint32_t bits, uint16_t exponent, const std::vector<int16_t>& s,
           int64_t ssnd_declared = -1) {
  Bytes b;
  put_id(b, "FORM");
  append_be32(b, 0);
  put_id(b, "AIFF");
  put_id(b, "COMM");
  append_be32(b, 18);
  append_be16(b, channels);
  append_be32(b, static_cast<uint32_t>(s.size()));
  append_be16(b, bits);
  append_be16(b, exponent);
  append_be32(b, 0xAC440000);
  append_be32(b, 0);
  put_id(b, "SSND");
  const uint32_t body = static_cast<uint32_t>(8 + 2 * s.size());
  append_be32(b, ssnd_declared >= 0 ? static_cast<uint32_t>(ssnd_declared) : body);
  append_be32(b, 0);
  append_be32(b, 0);
  for (int16_t v : s) append_be16(b, static_cast<uint16_t>(v));
  return b;
}

// Binary cache image: magic, hop, freq_avg, count, and `pairs` pairs at 150 Hz.
Bytes frq(const char* magic, uint32_t hop, double avg, uint32_t count, uint32_t pairs,
          double entry = 150.0) {
  Bytes b(magic, magic + 8);
  append_le32(b, hop);
  append_le_f64(b, avg);
  b.insert(b.end(), 16, 0);
  append_le32(b, count);
  for (uint32_t i = 0; i < pairs; ++i) {
    append_le_f64(b, entry);
    append_le_f64(b, 1000.0);
  }
  return b;
}
Bytes first_bytes(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// A valid table for the 0.3 s samples: 13230 / 256 + 2 entries.
Bytes good_frq() { return frq("FREQ0003", 256, 150.0, 53, 53); }

const double kNaN = std::nan("");

std::vector<std::string> note(std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"voice.wav", "out.wav", "A4", "100", "", "0", "100", "20", "0"};
  for (size_t i = 0; i < extra.size(); ++i) {
    if (i + 4 < a.size()) {
      a[i + 4] = extra[i];
    } else {
      a.push_back(extra[i]);
    }
  }
  return a;
}

struct Case {
  const char* name;
  std::map<std::string, Bytes> files;  // written into the folder before the run
  std::vector<std::string> args;
  int status;                  // exit status as the parent sees it (-1 is 255)
  std::string expected;        // messages after the banner, progress lines removed
  bool output_due;             // out.wav must exist afterwards (else it must not)
  std::set<std::string> left;  // further files allowed afterwards besides the inputs
};

const char* const kRendered = "frameSize=1024\nstepSize=256\nOutput file: out.wav       \n";

void run_cases(const char* tag, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = temp_dir(tag);
    std::set<std::string> allowed;
    for (const auto& f : c.files) {
      write_bytes(dir + "/" + f.first, f.second);
      allowed.insert(f.first);
    }
    // An input named in.aiff is a folder.
    if (c.args[0] == "in.aiff") {
      mkdir((dir + "/in.aiff").c_str(), 0777);
      allowed.insert("in.aiff");
    }
    const RunResult r = run(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(messages(r.out), c.expected);
    const std::set<std::string> after = files_in(dir);
    EXPECT_EQ(after.count("out.wav") == 1, c.output_due);
    if (c.output_due) {
      const Bytes out = read_bytes(dir + "/out.wav");
      ASSERT_GE(out.size(), 44u);
      EXPECT_EQ(out.size(), 44u + 4410u * 2);
    }
    allowed.insert("out.wav");
    allowed.insert(c.left.begin(), c.left.end());
    for (const std::string& n : after) EXPECT_EQ(allowed.count(n), 1u) << "stray file " << n;
    std::filesystem::remove_all(dir);
  }
}

TEST(MalformedInput, WaveFiles) {
  const std::vector<int16_t> v = voice_samples();
  Bytes truncated = mono16(v);
  truncated.resize(44 + 2 * 10000);  // the data chunk still declares 13230 frames
  Bytes lying = mono16(v);
  lying[40] = lying[41] = lying[42] = 0xff;
  lying[43] = 0x7f;  // a data size of 2 GB
  Bytes huge_size = mono16(v);
  huge_size[40] = huge_size[41] = huge_size[42] = huge_size[43] = 0xff;
  const std::string bits = "load wave\nfile format error.(16 bit only) ";
  const std::string align = "load wave\nfile format error.(block align ";
  const std::vector<Case> cases = {
      {"empty file",
       {{"voice.wav", {}}},
       note(),
       255,
       "file format error.\n\n" + kOpenError,
       false,
       {}},
      {"truncated header",
       {{"voice.wav", raw("RIFF\x24\0\0\0WA")}},
       note(),
       255,
       "file format error(2).\n\n" + kOpenError,
       false,
       {}},
      {"not RIFF",
       {{"voice.wav", text("RIFX" + std::string(40, '\0'))}},
       note(),
       255,
       "file format error.\n\n" + kOpenError,
       false,
       {}},
      {"not WAVE",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 16, 2)}}, "AVI ")}},
       note(),
       255,
       "file format error(2).\n\n" + kOpenError,
       false,
       {}},
      {"no data chunk",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 16, 2)}})}},
       note(),
       255,
       kOpenError,
       false,
       {}},
      {"chunk size past the end",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 16, 2)},
                            {"LIST", text("abcd"), 1000000000},
                            {"data", pcm(v)}})}},
       note(),
       255,
       kOpenError,
       false,
       {}},
      {"fmt chunk cut short",
       {{"voice.wav", riff({{"fmt ", Bytes(10, 1)}})}},
       note(),
       255,
       kOpenError,
       false,
       {}},
      {"data before fmt",
       {{"voice.wav", riff({{"data", pcm(v)}, {"fmt ", fmt_body(1, 16, 2)}})}},
       note(),
       255,
       bits + "0\n",
       false,
       {}},
      {"8 bit",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 8, 1)}, {"data", pcm(v)}})}},
       note(),
       255,
       bits + "8\n",
       false,
       {}},
      {"24 bit",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 24, 3)}, {"data", pcm(v)}})}},
       note(),
       255,
       bits + "24\n",
       false,
       {}},
      {"0 channels",
       {{"voice.wav", riff({{"fmt ", fmt_body(0, 16, 0)}, {"data", pcm(v)}})}},
       note(),
       255,
       align + "0, channels 0)\n",
       false,
       {}},
      {"bad block align",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 16, 3)}, {"data", pcm(v)}})}},
       note(),
       255,
       align + "3, channels 1)\n",
       false,
       {}},
      {"block align of 65535 channels",
       {{"voice.wav", riff({{"fmt ", fmt_body(65535, 16, 65534)}, {"data", pcm(v)}})}},
       note(),
       255,
       align + "65534, channels 65535)\n",
       false,
       {}},
      {"empty data chunk",
       {{"voice.wav", riff({{"fmt ", fmt_body(1, 16, 2)}, {"data", {}}})},
        {"voice_wav.frq", good_frq()}},
       note(),
       98,
       "load wave\n" + kInvalid,
       false,
       {}},
      // What the file holds counts; the rest of a lying data size is not there.
      {"data shorter than declared",
       {{"voice.wav", truncated}, {"voice_wav.frq", good_frq()}},
       note(),
       0,
       std::string("load wave\n") + kRendered,
       true,
       {}},
      {"data size of 2 GB",
       {{"voice.wav", lying}, {"voice_wav.frq", good_frq()}},
       note(),
       0,
       std::string("load wave\n") + kRendered,
       true,
       {}},
      {"data size of 4 GB",
       {{"voice.wav", huge_size}, {"voice_wav.frq", good_frq()}},
       note(),
       0,
       std::string("load wave\n") + kRendered,
       true,
       {}},
  };
  std::vector<Case> all = cases;
  // Not a file: an endless device and a folder are not read at all.
  Case device = {"endless device", {}, note(), 255, kOpenError, false, {}};
  device.args[0] = kEmptyDevice;
  all.push_back(device);
  Case folder = {"folder", {}, note(), 255, kOpenError, false, {}};
  folder.args[0] = ".";
  all.push_back(folder);
  run_cases("mwav", all);
}

TEST(MalformedInput, AiffFiles) {
  const std::vector<int16_t> v = voice_samples();
  Bytes cut = aiff(1, 16, 0x400E, v);
  cut.resize(30);  // inside the COMM chunk
  const std::vector<std::string> args = {"voice.aiff", "out.wav", "A4", "100"};
  const std::string no_ssnd = aiff_status_message(AiffStatus::kNoSsnd, 0);
  const std::vector<Case> cases = {
      {"header only", {{"voice.aiff", raw("FORM\0\0\0\4AIFF")}}, args, 255, no_ssnd, false, {}},
      {"cut inside COMM", {{"voice.aiff", cut}}, args, 255, no_ssnd, false, {}},
      {"SSND size past the end",
       {{"voice.aiff", aiff(1, 16, 0x400E, v, 0x7fffffff)}},
       args,
       255,
       no_ssnd,
       false,
       {}},
      {"not FORM",
       {{"voice.aiff", mono16(v)}},
       args,
       255,
       aiff_status_message(AiffStatus::kNotForm, 0x46464952),
       false,
       {}},
      {"8 bit",
       {{"voice.aiff", aiff(1, 8, 0x400E, v)}},
       args,
       255,
       aiff_status_message(AiffStatus::kNot16Bit, 0),
       false,
       {}},
      {"0 channels",
       {{"voice.aiff", aiff(0, 16, 0x400E, v)}},
       args,
       255,
       aiff_status_message(AiffStatus::kBadChannels, 0),
       false,
       {}},
      {"rate exponent 0",
       {{"voice.aiff", aiff(1, 16, 0, v)}},
       args,
       255,
       aiff_status_message(AiffStatus::kBadRate, 0),
       false,
       {}},
      {"negative rate",
       {{"voice.aiff", aiff(1, 16, 0xC00E, v)}},
       args,
       255,
       aiff_status_message(AiffStatus::kBadRate, 0),
       false,
       {}},
  };
  std::vector<Case> all = cases;
  Case folder = {"folder", {}, args, 255, aiff_status_message(AiffStatus::kCannotOpen, 0),
                 false,    {}};
  folder.args[0] = "in.aiff";
  all.push_back(folder);
  run_cases("maiff", all);
}

// A silent sample has no pitch: with a cache file that is not taken, the run ends with 99.
TEST(MalformedInput, DamagedCacheFiles) {
  const Bytes silent = mono16(kSilence);
  const std::string header = "frequencies list Ver0.03\nfreq_avg: 150.0Hz (D3)\nstep: 256\n";
  std::string rows;
  for (int i = 0; i < 53; ++i) rows += "1000.0\t150.0Hz\t(D3)\n";
  auto with_frq = [&](const Bytes& cache) {
    return std::map<std::string, Bytes>{{"voice.wav", silent}, {"voice_wav.frq", cache}};
  };
  auto with_frt = [&](const std::string& cache) {
    return std::map<std::string, Bytes>{{"voice.wav", silent}, {"voice_wav.frt", text(cache)}};
  };
  const std::string ok = std::string("load wave\n") + kRendered;
  const std::vector<Case> cases = {
      // The controls: intact files are taken (a text file is converted to a binary one).
      {"intact binary file", with_frq(good_frq()), note(), 0, ok, true, {}},
      {"intact text file",
       with_frt(header + "length: 53\n\n" + rows),
       note(),
       0,
       ok,
       true,
       {"voice_wav.frq"}},
      {"binary file ends before its pairs",
       with_frq(frq("FREQ0003", 256, 150.0, 53, 20)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary count of 2^31 - 1",
       with_frq(frq("FREQ0003", 256, 150.0, 0x7fffffff, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary count negative",
       with_frq(frq("FREQ0003", 256, 150.0, 0x80000000, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary header cut short",
       with_frq(first_bytes(good_frq(), 30)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary wrong magic",
       with_frq(frq("FREQ0002", 256, 150.0, 53, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary hop 128",
       with_frq(frq("FREQ0003", 128, 150.0, 53, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary freq_avg NaN",
       with_frq(frq("FREQ0003", 256, kNaN, 53, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary freq_avg 0",
       with_frq(frq("FREQ0003", 256, 0.0, 53, 53)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"binary entry infinite",
       with_frq(frq("FREQ0003", 256, 150.0, 53, 53, HUGE_VAL)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text file ends before its empty line",
       with_frt(header + "length: 53\n"),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text file ends before its rows",
       with_frt(header + "length: 54\n\n" + rows),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text row that does not scan",
       with_frt(header + "length: 53\n\n" + "x\t150Hz\n" + rows.substr(rows.find('\n') + 1)),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text length absurd",
       with_frt(header + "length: 2147483647\n\n" + rows),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text freq_avg infinite",
       with_frt("frequencies list Ver0.03\nfreq_avg: infHz\nlength: 53\n\n" + rows),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text step 128",
       with_frt(header + "step: 128\nlength: 53\n\n" + rows),
       note(),
       99,
       "load wave\n",
       false,
       {}},
      {"text wrong version",
       with_frt("frequencies list Ver0.02\nlength: 53\n\n" + rows),
       note(),
       99,
       "load wave\n",
       false,
       {}},
  };
  run_cases("mcache", cases);
}

TEST(MalformedInput, AbsurdNumbersFlagsAndBends) {
  const std::map<std::string, Bytes> voice = {{"voice.wav", mono16(voice_samples())},
                                              {"voice_wav.frq", good_frq()}};
  const std::string ok = std::string("load wave\n") + kRendered;
  const std::string refused = "load wave\n" + kInvalid;
  const std::vector<Case> cases = {
      {"offset 1e300", voice, note({"", "1e300"}), 98, refused, false, {}},
      {"offset -1e300", voice, note({"", "-1e300"}), 98, refused, false, {}},
      {"length 1e12", voice, note({"", "0", "1e12"}), 98, refused, false, {}},
      {"length negative", voice, note({"", "0", "-100"}), 98, refused, false, {}},
      {"fixed length 1e300", voice, note({"", "0", "100", "1e300"}), 98, refused, false, {}},
      {"end blank -1e300", voice, note({"", "0", "100", "20", "-1e300"}), 98, refused, false, {}},
      {"tempo far too fast",
       voice,
       note({"", "0", "100", "20", "0", "100", "100", "!1e9", "AA"}),
       98,
       refused,
       false,
       {}},
      {"tempo negative",
       voice,
       note({"", "0", "100", "20", "0", "100", "100", "!-5", "AA"}),
       98,
       refused,
       false,
       {}},
      // Unreadable numbers keep their presets, out-of-range ones are clamped.
      {"numbers that are not finite",
       voice,
       {"voice.wav", "out.wav", "A4", "nan", "", "0", "100", "inf", "0", "-inf", "nan"},
       0,
       ok,
       true,
       {}},
      {"huge volume and velocity",
       voice,
       {"voice.wav", "out.wav", "A4", "1e308", "", "0", "100", "20", "0", "1e308", "1e308"},
       0,
       ok,
       true,
       {}},
      // f saturates to a value that picks the smallest frame.
      {"garbage flags",
       voice,
       note({"f99999999999999999999H1e999P-infK\xff\xfeg1e400n-99999999999t2147483648B"}),
       0,
       "load wave\nframeSize=256\nstepSize=64\nOutput file: out.wav       \n",
       true,
       {}},
      {"garbage bend",
       voice,
       note({"", "0", "100", "20", "0", "100", "100", "!120",
             "####99999999999999#-5##x#\xff\xfe/A"}),
       0,
       ok,
       true,
       {}},
      {"bend of odd length and a tempo of 0",
       voice,
       note({"", "0", "100", "20", "0", "100", "100", "!0", "A"}),
       0,
       ok,
       true,
       {}},
  };
  std::vector<Case> all = cases;
  for (const char* tone : {"C-2147483648", "B#2147483647", "1e308", "-1e308", "Cb"}) {
    Case c = {"absurd tone", voice, note(), 0, ok, true, {}};
    c.args[2] = tone;
    all.push_back(c);
  }
  run_cases("mnum", all);
}

// Valid files that other writers make: a WAVE file with an odd-sized chunk padded as RIFF asks,
// and an AIFF file whose COMM chunk follows a comment chunk. Each renders the very note its plain
// twin renders (the same samples, the same cache).
TEST(MalformedInput, FilesOfOtherWritersRenderAsTheirPlainTwins) {
  const std::string dir = temp_dir("mtwins");
  const std::vector<int16_t> v = voice_samples();
  const Bytes plain_wave = mono16(v);
  Bytes padded_wave = riff({{"fmt ", fmt_body(1, 16, 2)}, {"LIST", {'I', 'N', 'F'}}});
  padded_wave.push_back(0);  // the pad byte after the 3-byte LIST chunk
  const Bytes data = riff({{"data", pcm(v)}});
  padded_wave.insert(padded_wave.end(), data.begin() + 12, data.end());
  const Bytes plain_aiff = aiff(1, 16, 0x400E, v);
  Bytes commented_aiff(plain_aiff.begin(), plain_aiff.begin() + 12);
  commented_aiff.insert(commented_aiff.end(), {'C', 'O', 'M', 'T', 0, 0, 0, 2, 0, 0});
  commented_aiff.insert(commented_aiff.end(), plain_aiff.begin() + 12, plain_aiff.end());

  const struct {
    const char* sample;
    Bytes plain, other;
  } twins[] = {{"voice.wav", plain_wave, padded_wave}, {"voice.aiff", plain_aiff, commented_aiff}};
  for (const auto& t : twins) {
    SCOPED_TRACE(t.sample);
    std::vector<std::string> args = note();
    args[0] = t.sample;
    const std::string cache =
        std::string(t.sample) == "voice.wav" ? "voice_wav.frq" : "voice.aiff.frq";
    write_bytes(dir + "/" + cache, good_frq());
    write_bytes(dir + "/" + t.sample, t.plain);
    RunResult r = run(args, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes plain_note = read_bytes(dir + "/out.wav");
    write_bytes(dir + "/" + t.sample, t.other);
    r = run(args, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(dir + "/out.wav"), plain_note);
  }
  std::filesystem::remove_all(dir);
}

// A table longer than the sample needs is used whole: the last frames of a note that runs to the
// sample's end lie past it and read the entries there.
TEST(MalformedInput, ALongCacheTableIsUsedWhole) {
  const std::string dir = temp_dir("mlong");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  // With m4 the stretched part may be played up to four times faster than recorded: 100 ms take
  // the whole 0.3 s sample, and the last frames' centres lie two hops past its 53 entries.
  std::vector<std::string> args = note({"m4"});
  // 53 entries at 150 Hz, then 8 more at 160 Hz.
  Bytes longer = frq("FREQ0003", 256, 150.0, 61, 53);
  for (int i = 0; i < 8; ++i) {
    append_le_f64(longer, 160.0);
    append_le_f64(longer, 1000.0);
  }
  const struct {
    const char* name;
    Bytes frq;
  } tables[] = {{"cut", good_frq()}, {"long", longer}};
  std::map<std::string, Bytes> notes;
  for (const auto& t : tables) {
    write_bytes(dir + "/voice_wav.frq", t.frq);
    const RunResult r = run(args, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    notes[t.name] = read_bytes(dir + "/out.wav");
    EXPECT_EQ(read_bytes(dir + "/voice_wav.frq"), t.frq) << "a valid cache was rewritten";
  }
  EXPECT_NE(notes["long"], notes["cut"]) << "the entries past the sample's end were not read";
  // The same long table as a text file gives the very same note.
  std::string frt = "frequencies list Ver0.03\nfreq_avg: 150.0\nstep: 256\nlength: 61\n\n";
  for (int i = 0; i < 61; ++i) frt += i < 53 ? "1000\t150Hz\n" : "1000\t160Hz\n";
  std::filesystem::remove(dir + "/voice_wav.frq");
  write_bytes(dir + "/voice_wav.frt", text(frt));
  const RunResult r = run(args, dir);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_bytes(dir + "/out.wav"), notes["long"]);
  EXPECT_EQ(read_bytes(dir + "/voice_wav.frq"), longer);
  std::filesystem::remove_all(dir);
}

// A cache table too large to hold in memory is a damaged cache: the sample is analysed again and
// the note renders (the run once ended in std::bad_alloc).
TEST(MalformedInput, ACacheTooLargeToHoldIsIgnored) {
  CALVOR_SKIP_ON_WINDOWS("the test limits the run's memory with prlimit");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  if (!calvor::testing::emulator_words().empty())
    GTEST_SKIP() << "the emulator needs more address space than the limit allows";
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
  const std::string dir = temp_dir("mhuge");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  // The largest count there is, in a file (sparse) of the size that count asks for: 32 GiB.
  const std::string cache = dir + "/voice_wav.frq";
  write_bytes(cache, frq("FREQ0003", 256, 150.0, 0x7fffffffu, 53));
#ifndef _WIN32
  if (truncate(cache.c_str(), 40 + 16 * int64_t{0x7fffffff}) != 0)
#endif
    GTEST_SKIP() << "no sparse file of 32 GiB here";
  std::vector<std::string> args = {"--as=1073741824", CALVOR_BINARY};
  const std::vector<std::string> n = note();
  args.insert(args.end(), n.begin(), n.end());
  calvor::testing::ProcessOptions options;
  options.unset_env = {"loadmodule"};
  const RunResult r = calvor::testing::run_process("/usr/bin/prlimit", args, dir, options);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(read_bytes(dir + "/out.wav").size(), 44u + 4410u * 2);
  EXPECT_EQ(read_bytes(cache).size(), 40u + 16u * 53u) << "the analysed table was not cached";
  std::filesystem::remove_all(dir);
}

// The output file never appears half-written, and its temporary file never stays behind.
TEST(MalformedInput, OutputThatCannotBeWritten) {
  const std::string dir = temp_dir("mout");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  ASSERT_EQ(mkdir((dir + "/out.wav").c_str(), 0777), 0);  // a folder in the way of the rename
  const RunResult r = run(note(), dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(messages(r.out), std::string("load wave\n") + kRendered + "file write error.\n");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav"}));
  std::filesystem::remove_all(dir);
}

// A link named as the output stays a link, and the file it points at gets the note.
TEST(MalformedInput, OutputThroughALink) {
  CALVOR_SKIP_ON_WINDOWS("symbolic links need a privilege on Windows that test runs lack");
  const std::string dir = temp_dir("mlink");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  ASSERT_EQ(mkdir((dir + "/notes").c_str(), 0777), 0);
  ASSERT_EQ(symlink("notes/real.wav", (dir + "/out.wav").c_str()), 0);
  const RunResult r = run(note(), dir);
  EXPECT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(lstat((dir + "/out.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_bytes(dir + "/notes/real.wav").size(), 44u + 4410u * 2);
  EXPECT_EQ(files_in(dir + "/notes"), (std::set<std::string>{"real.wav"}));
  std::filesystem::remove_all(dir);
}

// A pipe named as the output is written into, not replaced by a file.
TEST(MalformedInput, OutputIntoAPipe) {
  CALVOR_SKIP_ON_WINDOWS(
      "Windows has no named pipes in the file system (no mkfifo); "
      "OutputIntoTheNullDevice covers the device case there");
  const std::string dir = temp_dir("mfifo");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  const std::string fifo = dir + "/out.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // Held open for reading, so that the run's open does not wait; the note fits the pipe's buffer.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const RunResult r = run(note(), dir);
  EXPECT_EQ(r.status, 0);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(got.size(), 44u + 4410u * 2);
  EXPECT_EQ(got.compare(0, 4, "RIFF"), 0);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"voice.wav", "voice_wav.frq", "out.wav"}));
  std::filesystem::remove_all(dir);
}

// Runs calvor as run does, ended after a minute should it wait for ever (as it once did on a
// pipe): a run that had to be ended reads as status 124.
RunResult run_bounded(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {"60"};
  const std::vector<std::string> emulator = calvor::testing::emulator_words();
  all.insert(all.end(), emulator.begin(), emulator.end());
  all.push_back(CALVOR_BINARY);
  all.insert(all.end(), args.begin(), args.end());
  calvor::testing::ProcessOptions options;
  options.unset_env = {"loadmodule"};
  return calvor::testing::run_process("/usr/bin/timeout", all, dir, options);
}

// A pipe named as the sample or as its cache file is not read, and no run waits for it.
TEST(MalformedInput, PipesAsSampleOrCacheAreNotRead) {
  CALVOR_SKIP_ON_WINDOWS("Windows has no named pipes in the file system (no mkfifo)");
  const std::string dir = temp_dir("mpipein");
  ASSERT_EQ(mkfifo((dir + "/voice.wav").c_str(), 0666), 0);
  RunResult r = run_bounded(note(), dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(messages(r.out), kOpenError);

  // A pipe as the cache file is no cache: the note is analysed and rendered, and the cache write
  // into the pipe (which no one reads) fails silently instead of waiting.
  ASSERT_EQ(unlink((dir + "/voice.wav").c_str()), 0);
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  for (const char* cache : {"voice_wav.frq", "voice_wav.frt"}) {
    SCOPED_TRACE(cache);
    ASSERT_EQ(mkfifo((dir + "/" + cache).c_str(), 0666), 0);
    r = run_bounded(note({"T"}), dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(dir + "/out.wav").size(), 44u + 4410u * 2);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/" + cache).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(files_in(dir),
              (std::set<std::string>{"voice.wav", "voice_wav.frq", "voice_wav.frt", "out.wav"}));
    for (const char* f : {"voice_wav.frq", "voice_wav.frt", "out.wav"})
      std::filesystem::remove(dir + "/" + f);
  }
  std::filesystem::remove_all(dir);
}

// Names that Windows may map to devices (as Windows 10 and Wine do; Windows 11 and POSIX systems
// make them ordinary files): a run says it wrote the note only when the note is in a file.
TEST(MalformedInput, DeviceNamesAreWrittenAsFilesOrRefused) {
  const std::string dir = temp_dir("mdev");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  for (const char* name : {"nul.wav", "aux.wav", "com1.wav", "con.wav"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = note();
    args[1] = name;
    const RunResult r = run(args, dir);
    if (r.status == 0) {
      EXPECT_EQ(read_bytes(dir + "/" + name).size(), 44u + 4410u * 2);
      std::filesystem::remove(dir + "/" + name);
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(messages(r.out), "load wave\nframeSize=1024\nstepSize=256\nOutput file: " +
                                     std::string(name) + "       \nfile write error.\n");
    }
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"voice.wav", "voice_wav.frq"}));
  }
  std::filesystem::remove_all(dir);
}

#ifdef _WIN32
// A named pipe as the output gets the note on its one connection.
TEST(MalformedInput, OutputIntoAWindowsNamedPipe) {
  const std::string dir = temp_dir("mnpipe");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  const std::wstring name = L"\\\\.\\pipe\\calvor-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                       PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // The first connection is read to its end, as a host reading the note would.
  std::string got;
  std::thread reader([pipe, &got] {
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  });
  std::vector<std::string> args = note();
  args[1] = wide_to_utf8(name);
  const RunResult r = run(args, dir);
  reader.join();
  CloseHandle(pipe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(got.size(), 44u + 4410u * 2);
  EXPECT_EQ(got.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"voice.wav", "voice_wav.frq"}));
  std::filesystem::remove_all(dir);
}
#endif

// A link that names no file yet stays a link, and the file it names gets the note.
TEST(MalformedInput, OutputThroughADanglingLink) {
  const std::string dir = temp_dir("mdangle");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  ASSERT_EQ(mkdir((dir + "/notes").c_str(), 0777), 0);
#ifdef _WIN32
  // Wine reports such links made without making them.
  if (!CreateSymbolicLinkW(utf8_to_wide(dir + "\\out.wav").c_str(), L"notes\\real.wav",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !std::filesystem::is_symlink(std::filesystem::u8path(dir + "/out.wav")))
    GTEST_SKIP() << "symbolic links cannot be made here";
#else
  ASSERT_EQ(symlink("notes/real.wav", (dir + "/out.wav").c_str()), 0);
#endif
  const RunResult r = run(note(), dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::u8path(dir + "/out.wav")));
  EXPECT_EQ(read_bytes(dir + "/notes/real.wav").size(), 44u + 4410u * 2);
  EXPECT_EQ(files_in(dir + "/notes"), (std::set<std::string>{"real.wav"}));
  std::filesystem::remove_all(dir);
}

// The null device named as the output is written into: no file of that name, no temporary.
TEST(MalformedInput, OutputIntoTheNullDevice) {
  const std::string dir = temp_dir("mnull");
  write_bytes(dir + "/voice.wav", mono16(voice_samples()));
  write_bytes(dir + "/voice_wav.frq", good_frq());
  std::vector<std::string> args = note();
  args[1] = kNullDevice;
  const RunResult r = run(args, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"voice.wav", "voice_wav.frq"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calvor
