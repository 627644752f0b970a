// Memory that runs out anywhere in a note or an analysis: whichever allocation fails, the run
// ends as one with memory to spare does, to the bit, or with the memory outcome: its line the
// last one said, no note file (an older one under the name left as it was) and no stray file.
// The program's every allocation goes through the failing operator new of failing_new.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/failing_new.h"
#include "support/posix_calls.h"
#include "support/process.h"
#include "support/text_reporter.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::file_exists;
using calvor::testing::list_dir;
using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::write_bytes;

constexpr char kMemoryLine[] = "Not enough memory error.\n";

// A short voice, so that every allocation of its analysis and note can be failed in turn.
std::vector<int16_t> voice() {
  return calvor::testing::synth_voice(30000, 44100.0, [](double t) { return 200.0 + 40.0 * t; });
}

// The voice as a mono 44,100 Hz AIFF file.
std::vector<uint8_t> aiff_image(const std::vector<int16_t>& x) {
  std::vector<uint8_t> b;
  const auto be = [&b](uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t data = 2 * static_cast<uint32_t>(x.size());
  b = {'F', 'O', 'R', 'M'};
  be(4 + 8 + 18 + 8 + 8 + data, 4);
  for (char c : std::string("AIFFCOMM")) b.push_back(static_cast<uint8_t>(c));
  be(18, 4);
  be(1, 2);
  be(static_cast<uint32_t>(x.size()), 4);
  be(16, 2);
  // 44100 as an 80-bit extended number.
  for (uint8_t v : {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0}) b.push_back(v);
  for (char c : std::string("SSND")) b.push_back(static_cast<uint8_t>(c));
  be(8 + data, 4);
  be(0, 4);
  be(0, 4);
  for (int16_t v : x) be(static_cast<uint16_t>(v), 2);
  return b;
}

NoteJob note_job(const std::string& dir, int threads, const char* sample = "v.wav") {
  NoteJob job;
  job.infile = sample;
  job.args.outfile = "o.wav";
  job.args.tone = "E4";
  job.args.length_req = 150.0;
  job.args.fixed_length = 40.0;
  job.args.endblank = 10.0;
  job.base_dir = dir;
  job.threads = threads;
  return job;
}

// The lines of a run, collected where collecting them needs no memory of its own.
struct Lines : calvor::testing::TextReporter {
  Lines() { text.reserve(1 << 20); }
};

// Whether lines end with what the memory outcome o says.
bool ends_with_memory_line(const std::string& lines, const JobOutcome& o) {
  // The WAVE reader's block that cannot be had is reported as a file that cannot be read.
  const std::string last =
      o.sample.status == SampleStatus::kNoMemory ? "file open error.\n\n" : kMemoryLine;
  return lines.size() >= last.size() &&
         lines.compare(lines.size() - last.size(), last.size(), last) == 0;
}

// Runs body with no allocation failing (counting them), then with each of them failing in turn,
// each run after before(n) (n = 0 for the counting run); check(n, outcome, lines) judges them.
template <typename Before, typename Body, typename Check>
void fail_each_allocation(Before before, Body body, Check check) {
  long long total = 0;
  {
    before(0);
    Lines lines;
    calvor::testing::arm_failing_new(0);
    const JobOutcome o = body(lines.reporter());
    total = calvor::testing::disarm_failing_new();
    ASSERT_EQ(o.outcome, Outcome::kOk) << lines.text;
  }
  ASSERT_GT(total, 10);
  for (long long n = 1; n <= total; ++n) {
    before(n);
    Lines lines;
    calvor::testing::arm_failing_new(n);
    const JobOutcome o = body(lines.reporter());
    calvor::testing::disarm_failing_new();
    check(n, o, lines.text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Every allocation of a note whose table is cached, from a WAVE and an AIFF sample, on one
// thread and on several, with no file under the note's name and with an older one there.
TEST(OutOfMemory, EveryFailedAllocationOfANoteIsTheNoteOrTheMemoryOutcome) {
  const std::vector<uint8_t> older = {'o', 'l', 'd'};
  for (const char* sample : {"v.wav", "v.aiff"}) {
    for (int threads : {1, 3}) {
      for (bool replacing : {false, true}) {
        SCOPED_TRACE(std::string(sample) + ", " + std::to_string(threads) +
                     (replacing ? " threads, replacing" : " threads"));
        const std::string dir = temp_dir("oom_note");
        write_bytes(dir + "/" + sample, std::string(sample) == "v.wav"
                                            ? calvor::testing::wave_image(voice(), 1, 44100)
                                            : aiff_image(voice()));
        NoteResult first;
        ASSERT_EQ(render_note_job(note_job(dir, 1, sample), nullptr, &first).outcome, Outcome::kOk);
        const std::vector<uint8_t> want = read_bytes(dir + "/o.wav");
        const std::vector<std::string> files = list_dir(dir);

        const NoteJob job = note_job(dir, threads, sample);
        long long failed = 0;
        fail_each_allocation(
            [&](long long) {
              std::remove((dir + "/o.wav").c_str());
              if (replacing) write_bytes(dir + "/o.wav", older);
            },
            [&](const Reporter* report) {
              NoteResult result;
              return render_note_job(job, report, &result);
            },
            [&](long long n, const JobOutcome& o, const std::string& lines) {
              SCOPED_TRACE(n);
              if (o.outcome == Outcome::kOk) {
                ASSERT_EQ(read_bytes(dir + "/o.wav"), want);
                ASSERT_EQ(list_dir(dir), files);
                return;
              }
              ++failed;
              ASSERT_EQ(o.outcome, Outcome::kNoMemory) << lines;
              ASSERT_TRUE(ends_with_memory_line(lines, o)) << lines;
              if (replacing) {
                ASSERT_EQ(read_bytes(dir + "/o.wav"), older);
                ASSERT_EQ(list_dir(dir), files);
              } else {
                ASSERT_FALSE(file_exists(dir + "/o.wav"));
                ASSERT_EQ(list_dir(dir).size(), files.size() - 1);
              }
            });
        EXPECT_GT(failed, 0);
        calvor::testing::remove_tree(dir);
      }
    }
  }
}

// Every allocation of a sample's analysis, with its cache file written: the table and the file of
// a run with memory to spare, no table when the table's own arrays cannot be had (as the
// analysis has always said, without a line), or the memory outcome; never another table or a
// damaged file.
TEST(OutOfMemory, EveryFailedAllocationOfAnAnalysisIsTheTableNoneOrTheMemoryOutcome) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const std::string dir = temp_dir("oom_table");
    write_bytes(dir + "/v.wav", calvor::testing::wave_image(voice(), 1, 44100));
    const NoteJob job = note_job(dir, threads);
    FrequencyTable want;
    {
      LoadedSample sample;
      ASSERT_EQ(obtain_job_table(job, nullptr, &sample, &want).outcome, Outcome::kOk);
    }
    const std::vector<uint8_t> want_file = read_bytes(dir + "/v_wav.frq");
    std::remove((dir + "/v_wav.frq").c_str());

    bool no_table = false;
    fail_each_allocation([&](long long) { std::remove((dir + "/v_wav.frq").c_str()); },
                         [&](const Reporter* report) {
                           LoadedSample sample;
                           FrequencyTable table;
                           const JobOutcome o = obtain_job_table(job, report, &sample, &table);
                           if (o.outcome == Outcome::kOk) {
                             EXPECT_EQ(table.freq, want.freq);
                             EXPECT_EQ(table.amp, want.amp);
                             EXPECT_EQ(table.freq_avg, want.freq_avg);
                           }
                           return o;
                         },
                         [&](long long n, const JobOutcome& o, const std::string& lines) {
                           SCOPED_TRACE(n);
                           if (o.outcome == Outcome::kNoTable) {
                             no_table = true;
                           } else if (o.outcome != Outcome::kOk) {
                             ASSERT_EQ(o.outcome, Outcome::kNoMemory) << lines;
                             ASSERT_TRUE(ends_with_memory_line(lines, o)) << lines;
                           }
                           // A cache file is the whole table or none; nothing else is left.
                           if (file_exists(dir + "/v_wav.frq")) {
                             ASSERT_EQ(read_bytes(dir + "/v_wav.frq"), want_file);
                             std::remove((dir + "/v_wav.frq").c_str());
                           }
                           ASSERT_EQ(list_dir(dir), std::vector<std::string>{"v.wav"});
                         });
    EXPECT_TRUE(no_table) << "the table's own arrays were never failed";
    calvor::testing::remove_tree(dir);
  }
}

// A note too long for the address space the process may have: calvor says so after its progress
// lines and ends with the memory code, leaving no file, where it once ended in an abort.
TEST(OutOfMemory, ANoteBeyondTheAddressSpaceLimitEndsWithTheMemoryCode) {
#if !defined(__linux__)
  GTEST_SKIP() << "the address-space limit is set with Linux's prlimit";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  if (!calvor::testing::emulator_words().empty())
    GTEST_SKIP() << "the emulator needs more address space than the limit allows";
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
  const std::string dir = temp_dir("oom_limit");
  write_bytes(dir + "/v.wav", calvor::testing::wave_image(voice(), 1, 44100));
  write_bytes(dir + "/o.wav", {'o', 'l', 'd'});
  calvor::testing::ProcessOptions options;
  options.unset_env = {"loadmodule"};
  options.set_env = {"CALVOR_THREADS=1"};
  // 2,000,000 ms at 44.1 kHz: an output buffer of 700 MB, beyond the 330 MB the run may have.
  const calvor::testing::ProcessResult r =
      calvor::testing::run_process("/usr/bin/prlimit",
                                   {"--as=337920000", CALVOR_BINARY, "v.wav", "o.wav", "E4", "100",
                                    "", "0", "2000000", "40", "10"},
                                   dir, options);
  EXPECT_EQ(r.status, 96) << r.out;
  // The analysis's and the frame size's lines, then the memory line.
  const size_t step = r.out.rfind("stepSize=");
  ASSERT_NE(step, std::string::npos) << r.out;
  const size_t line_end = r.out.find('\n', step);
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_EQ(r.out.substr(line_end + 1), kMemoryLine);
  EXPECT_EQ(read_bytes(dir + "/o.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"o.wav", "v.wav", "v_wav.frq"}));
  calvor::testing::remove_tree(dir);
}

}  // namespace
}  // namespace calvor
