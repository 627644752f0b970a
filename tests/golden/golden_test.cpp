// Golden notes: the demo sample's pitch table and a handful of notes rendered by the Linux x86-64
// build are checked in; this platform's build must give the same, within the bounds that
// different compilers and processors may reach (16-bit samples within one step on at most 1e-5 of
// the samples, tables within 1e-9 relative). Regenerate them with scripts/make-golden.
//
// With CALVOR_GOLDEN_PROGRAM naming a calvor program, the table and the notes come from that
// program instead of this build's code: a build made elsewhere (a cross-compiled one) is held to
// the same bounds on the system it runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/vector_paths.h"
#include "core/core.h"
#include "driver/driver.h"
#include "engine/lane_kernels.h"
#include "freqtable/freqtable.h"
#include "input/input.h"
#include "support/process.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::write_bytes;

const std::string kGolden = std::string(CALVOR_SOURCE_DIR) + "/tests/golden/";
const std::string kDemo = std::string(CALVOR_SOURCE_DIR) + "/demo/voice_a.wav";
constexpr double kTableTolerance = 1e-9;

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

FrequencyTable parse_frq(const std::vector<uint8_t>& bytes) {
  FrequencyTable table;
  EXPECT_GT(parse_frq_image(bytes.data(), bytes.size(), kHop, &table), 0);
  return table;
}

FrequencyTable parse_frt(const std::string& text) {
  FrequencyTable table;
  EXPECT_GT(parse_frt_text(text.data(), text.size(), kHop, &table), 0);
  return table;
}

// Relative difference, with exact zeros (unvoiced hops) required to stay exact zeros.
void expect_close(double got, double want, double tolerance, const std::string& what) {
  if (want == 0.0) {
    EXPECT_EQ(got, 0.0) << what;
    return;
  }
  EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want))
      << what << ": " << got << " vs " << want;
}

// The text file prints five decimals, so values within 1e-9 may still print one unit apart in
// the last place when they straddle a rounding boundary.
void expect_same_table(const FrequencyTable& got, const FrequencyTable& want, double tolerance,
                       double last_place, const std::string& what) {
  ASSERT_EQ(got.freq.size(), want.freq.size()) << what;
  ASSERT_EQ(got.amp.size(), want.amp.size()) << what;
  const auto tol = [&](double v) { return std::max(tolerance, last_place / std::fabs(v)); };
  for (size_t k = 0; k < want.freq.size(); ++k) {
    expect_close(got.freq[k], want.freq[k], tol(want.freq[k]), what + " freq " + std::to_string(k));
    expect_close(got.amp[k], want.amp[k], tol(want.amp[k]), what + " amp " + std::to_string(k));
  }
  expect_close(got.freq_avg, want.freq_avg, tol(want.freq_avg), what + " freq_avg");
}

// How many table values this build gives other bits than the reference build (the tolerance
// holds them close): one line to compare builds by, 0 on the reference build itself.
void print_bit_differences(const FrequencyTable& got, const FrequencyTable& want) {
  size_t values = 0;
  size_t differ = 0;
  double worst = 0.0;
  const auto compare = [&](double g, double w) {
    ++values;
    if (std::memcmp(&g, &w, sizeof g) == 0) return;
    ++differ;
    if (w != 0.0) worst = std::max(worst, std::fabs(g - w) / std::fabs(w));
  };
  for (size_t k = 0; k < want.freq.size() && k < got.freq.size(); ++k) {
    compare(got.freq[k], want.freq[k]);
    compare(got.amp[k], want.amp[k]);
  }
  compare(got.freq_avg, want.freq_avg);
  std::printf("golden table: %zu values, %zu with other bits (largest relative difference %.3g)\n",
              values, differ, worst);
  std::fflush(stdout);
}

// The calvor program named by CALVOR_GOLDEN_PROGRAM, or null for this build's own code.
const char* golden_program() {
  const char* program = std::getenv("CALVOR_GOLDEN_PROGRAM");
  return (program != nullptr && program[0] != '\0') ? program : nullptr;
}

// Runs this build's calvor code in this process with words (after the program's name); returns
// its exit status.
int run_here(const std::vector<std::string>& words) {
  std::vector<std::string> all = {"calvor"};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : all) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const int status = run_calvor(static_cast<int>(all.size()), argv.data());
  std::fflush(stdout);
  return status;
}

// Runs calvor with words in dir: the named program, else this build's code (run_here).
int render(const std::vector<std::string>& words, const std::string& dir) {
  if (const char* program = golden_program()) {
    return calvor::testing::run_process(program, words, dir).status;
  }
  return run_here(words);
}

class Golden : public ::testing::Test {
 protected:
};

// The analysis of the demo sample on this platform, through the same path calvor takes, writes
// both cache files; they hold the golden table.
TEST_F(Golden, PitchTableOfTheDemoSample) {
  const std::string dir = temp_dir("golden_table");
  const std::string sample = dir + "/voice_a.wav";
  const std::vector<uint8_t> image = read_bytes(kDemo);
  write_bytes(sample, image);
  WaveFormat fmt{};
  int32_t data_bytes = 0;
  std::vector<int16_t> samples;
  ASSERT_EQ(parse_wave(image.data(), image.size(), 0, &fmt, &data_bytes, &samples),
            WaveStatus::kOk);
  const int frames = data_bytes / fmt.blockAlign;
  const FrequencyTable golden = parse_frq(read_bytes(kGolden + "voice_a_wav.frq"));
  if (golden_program() != nullptr) {
    // The program writes both cache files as it analyses (flag T), before its note.
    ASSERT_EQ(render({sample, dir + "/analysis.wav", "C4", "100", "T"}, dir), 0);
  } else {
    FrequencyTable table;
    TableSource origin;
    origin.frq_path = cache_file_name(sample.c_str(), ".frq");
    origin.frt_path = cache_file_name(sample.c_str(), ".frt");
    origin.write_text_table = true;
    ASSERT_TRUE(obtain_frequency_table(origin, samples.data(), frames, fmt.channels, fmt.sampleRate,
                                       nullptr, &table));
    expect_same_table(table, golden, kTableTolerance, 0.0, "analysis");
  }
  const FrequencyTable written = parse_frq(read_bytes(dir + "/voice_a_wav.frq"));
  expect_same_table(written, golden, kTableTolerance, 0.0, "written .frq");
  print_bit_differences(written, golden);
  expect_same_table(parse_frt(read_text(dir + "/voice_a_wav.frt")),
                    parse_frt(read_text(kGolden + "voice_a_wav.frt")), kTableTolerance, 1e-5,
                    "written .frt");
  calvor::testing::remove_tree(dir);
}

// A hand-edited text table may end its lines either way; both read as the same table, and as the
// binary one to the printed precision.
TEST_F(Golden, TextTableReadsTheSameWithEitherLineEnd) {
  const std::string lf = read_text(kGolden + "voice_a_wav.frt");
  const std::string crlf = read_text(kGolden + "voice_a_wav_crlf.frt");
  ASSERT_EQ(lf.find('\r'), std::string::npos);
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  const FrequencyTable from_lf = parse_frt(lf);
  const FrequencyTable from_crlf = parse_frt(crlf);
  expect_same_table(from_crlf, from_lf, 0.0, 0.0, "CR LF against LF");
  expect_same_table(from_lf, parse_frq(read_bytes(kGolden + "voice_a_wav.frq")), 0.0, 0.6e-5,
                    "text against binary");
}

struct NoteCase {
  std::string name;
  std::vector<std::string> args;  // calvor's arguments from the tone on
};

std::vector<NoteCase> read_cases() {
  std::vector<NoteCase> cases;
  std::istringstream in(read_text(kGolden + "cases.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    NoteCase c;
    words >> c.name;
    for (std::string w; words >> w;) c.args.push_back(w == "-" ? std::string() : w);
    cases.push_back(c);
  }
  return cases;
}

int16_t sample_at(const std::vector<uint8_t>& wav, size_t i) {
  const size_t at = 44 + 2 * i;
  return static_cast<int16_t>(static_cast<uint16_t>(wav[at] | (wav[at + 1] << 8)));
}

// Every golden note rendered here, from the demo sample with the golden table beside it (so the
// notes test the engine alone; the table has its own test).
TEST_F(Golden, NotesMatchTheReferenceBuild) {
  const std::vector<NoteCase> cases = read_cases();
  ASSERT_GE(cases.size(), 5u);
  const std::string dir = temp_dir("golden_notes");
  const std::string sample = dir + "/voice_a.wav";
  write_bytes(sample, read_bytes(kDemo));
  write_bytes(dir + "/voice_a_wav.frq", read_bytes(kGolden + "voice_a_wav.frq"));

  long long samples = 0;
  long long one_step = 0;
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/" + c.name + ".wav";
    std::vector<std::string> words = {sample, out};
    words.insert(words.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(render(words, dir), 0);

    const std::vector<uint8_t> got = read_bytes(out);
    const std::vector<uint8_t> want = read_bytes(kGolden + c.name + ".wav");
    ASSERT_GT(want.size(), 44u);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 44, got.begin())) << "header";
    const size_t n = (want.size() - 44) / 2;
    for (size_t i = 0; i < n; ++i) {
      const int d = std::abs(sample_at(got, i) - sample_at(want, i));
      ASSERT_LE(d, 1) << "sample " << i << " of " << n;
      one_step += d;
    }
    samples += static_cast<long long>(n);
  }
  std::printf("golden notes: %lld samples, %lld one step apart\n", samples, one_step);
  EXPECT_LE(one_step * 100000, samples);
  calvor::testing::remove_tree(dir);
}

// What one vector path makes of the golden inputs: the demo sample's .frq file, then every golden
// note rendered with the golden table beside the sample.
std::vector<std::vector<uint8_t>> outputs_of_path(VectorPath path) {
  set_vector_path_cap(path);
  std::vector<std::vector<uint8_t>> made;
  const std::string dir = temp_dir(std::string("golden_path_") + vector_path_name(path));
  const std::string sample = dir + "/voice_a.wav";
  write_bytes(sample, read_bytes(kDemo));
  EXPECT_EQ(run_here({sample, dir + "/analysis.wav", "C4", "100"}), 0);
  made.push_back(read_bytes(dir + "/voice_a_wav.frq"));
  write_bytes(dir + "/voice_a_wav.frq", read_bytes(kGolden + "voice_a_wav.frq"));
  for (const NoteCase& c : read_cases()) {
    const std::string out = dir + "/" + c.name + ".wav";
    std::vector<std::string> words = {sample, out};
    words.insert(words.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run_here(words), 0) << c.name;
    made.push_back(read_bytes(out));
  }
  calvor::testing::remove_tree(dir);
  set_vector_path_cap(VectorPath::k512);
  return made;
}

// Every vector path this processor runs makes the same table and notes, byte for byte, as the
// standard path (256 bits where it runs, else the widest here); the test above holds that one to
// the golden files.
TEST_F(Golden, EveryVectorPathMakesTheStandardPathsBytes) {
  const VectorPath widest = processor_vector_path();
  const VectorPath standard = (widest >= VectorPath::k256) ? VectorPath::k256 : widest;
  const std::vector<std::vector<uint8_t>> want = outputs_of_path(standard);
  ASSERT_FALSE(want.empty());
  for (int p = 0; p <= static_cast<int>(widest); ++p) {
    const VectorPath path = static_cast<VectorPath>(p);
    if (path == standard) continue;
    SCOPED_TRACE(vector_path_name(path));
    const std::vector<std::vector<uint8_t>> got = outputs_of_path(path);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got[0] == want[0]) << "pitch table";
    for (size_t i = 1; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "note " << i;
  }
}

// The test above proves only the paths this processor runs: where the widest cannot run, this
// says so in the check's list of skipped tests.
TEST_F(Golden, TheWidestPathRunsHere) {
  const EngineKernels* tables[4] = {engine_kernels_plain(), engine_kernels_128(),
                                    engine_kernels_256(), engine_kernels_512()};
  int widest = static_cast<int>(processor_vector_path());
  while (tables[widest] == nullptr) --widest;
  if (widest < static_cast<int>(VectorPath::k512)) {
    GTEST_SKIP() << "no 512-bit path here (it needs x86 with AVX-512F and AVX-512VL): the golden "
                    "bytes are proven on the paths up to "
                 << vector_path_name(static_cast<VectorPath>(widest)) << " only";
  }
}

}  // namespace
}  // namespace calvor
