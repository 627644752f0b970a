// The core's note: the same lines, exit codes and files as the calvor process, and the choices
// a library caller has besides (a sample in memory, the cache policies, a base folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "support/process.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::file_exists;
using calvor::testing::list_dir;
using calvor::testing::read_bytes;
using calvor::testing::temp_dir;
using calvor::testing::wave_image;
using calvor::testing::write_bytes;

const std::string kBanner = "Calvor Ver0.11 test\nbuild 2010.04.22.1934\n";

std::vector<int16_t> voice(int frames = 33075) {
  return calvor::testing::synth_voice(frames, 44100.0, [](double t) { return 180.0 + 20.0 * t; });
}

void write_collected(void* context, const char* text, size_t size) {
  static_cast<std::string*>(context)->append(text, size);
}

// A folder holding the voice, the damaged samples and nothing else.
std::string sample_folder(const std::string& tag) {
  const std::string dir = temp_dir(tag);
  write_bytes(dir + "/v.wav", wave_image(voice(), 1, 44100));
  write_bytes(dir + "/bad.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'X'});
  write_bytes(dir + "/bad.aiff", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'X'});
  write_bytes(dir + "/eight.wav", wave_image(std::vector<int16_t>(400, 0), 1, 44100, 8));
  return dir;
}

// The job calvor runs for argv (without the program name), its paths taken in dir; calvor's exit
// code for its outcome.
int run_job(const std::vector<std::string>& args, const std::string& dir, std::string* lines) {
  std::vector<char*> argv = {const_cast<char*>("calvor")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  NoteJob job;
  EXPECT_TRUE(read_arguments(static_cast<int>(argv.size()), argv.data(), &job));
  job.base_dir = dir;
  Reporter collect;
  collect.write = write_collected;
  collect.context = lines;
  NoteResult result;
  return command_line_exit_code(render_note_job(job, &collect, &result));
}

// Every outcome of a run: the core says what the process prints after its version lines, ends
// with its exit code and leaves the same files, byte for byte.
TEST(NoteJob, SameLinesCodesAndFilesAsTheProcess) {
  const std::vector<std::vector<std::string>> cases = {
      {"v.wav", "o.wav", "C4", "100", "T", "0", "300", "100", "44", "100", "100"},  // analysis
      {"v.wav", "o.wav", "A3", "120", "g20", "10", "200", "80", "44", "90", "0", "!120",
       "AAAUAoA8BQBk#5#AA"},
      {"v.wav", "o.wav", "120", "100", "", "0", "5000", "100", "-300"},  // not enough samples
      {"v.wav", "o.wav", "C4", "100", "", "700", "200", "120", "44"},    // invalid parameter
      {"v.wav", "o.wav", "C4", "100", "", "0", "200", "120", "44", "100", "100", "!-9", "AA"},
      {"v.wav", "no/such/folder.wav", "C4", "100"},  // the note cannot be written
      {"missing.wav", "o.wav", "C4", "100"},
      {"bad.wav", "o.wav", "C4", "100"},
      {"bad.aiff", "o.wav", "C4", "100"},
      {"eight.wav", "o.wav", "C4", "100"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[2] + (args.size() > 6 ? " " + args[6] : ""));
    const std::string process_dir = sample_folder("job_p");
    const std::string core_dir = sample_folder("job_c");
    const calvor::testing::ProcessResult p =
        calvor::testing::run_process(CALVOR_BINARY, args, process_dir);
    std::string lines;
    const int code = run_job(args, core_dir, &lines);
    EXPECT_EQ(p.out, kBanner + lines);
    EXPECT_EQ(p.status, code & 0xFF);
    const std::vector<std::string> names = list_dir(process_dir);
    EXPECT_EQ(list_dir(core_dir), names);
    for (const std::string& name : names) {
      EXPECT_EQ(read_bytes(core_dir + "/" + name), read_bytes(process_dir + "/" + name)) << name;
    }
    calvor::testing::remove_tree(process_dir);
    calvor::testing::remove_tree(core_dir);
  }
}

// The command line's words for the outcomes no note of the process comparison reaches: the exit
// codes documented for them and the line each says last, in every build.
TEST(NoteJob, TheCommandLinesWordsForMemoryAndInternalErrors) {
  SampleOutcome block;
  block.status = SampleStatus::kNoMemory;
  struct Case {
    Outcome outcome;
    SampleOutcome sample;
    int code;
    const char* lines;
  };
  const Case cases[] = {
      {Outcome::kNoMemory, {}, 96, "Not enough memory error.\n"},
      // The WAVE reader's block that cannot be had is a sample that cannot be read.
      {Outcome::kNoMemory, block, -1, "file open error.\n\n"},
      {Outcome::kInternal, {}, 95, "Internal error.\n"},
  };
  for (const Case& c : cases) {
    JobOutcome o;
    o.outcome = c.outcome;
    o.sample = c.sample;
    std::string lines;
    Reporter collect;
    collect.write = write_collected;
    collect.context = &lines;
    report_outcome(&collect, o);
    EXPECT_EQ(lines, c.lines) << static_cast<int>(c.outcome);
    EXPECT_EQ(command_line_exit_code(o), c.code) << static_cast<int>(c.outcome);
  }
}

NoteJob note_of(const char* infile) {
  NoteJob job;
  job.infile = infile;
  job.args.outfile = "o.wav";
  job.args.tone = "D4";
  job.args.length_req = 300.0;
  job.write_file = false;
  return job;
}

// A sample in memory renders what its file renders; the cache policies decide which files are
// read and written, never the note.
TEST(NoteJob, MemorySampleAndCachePolicies) {
  const std::vector<int16_t> x = voice();
  const std::string dir = sample_folder("job_m");
  NoteJob from_file = note_of("v.wav");
  from_file.base_dir = dir;
  NoteResult want;
  ASSERT_EQ(render_note_job(from_file, nullptr, &want).outcome, Outcome::kOk);
  ASSERT_FALSE(want.note.empty());
  ASSERT_TRUE(file_exists(dir + "/v_wav.frq"));

  MemorySample memory;
  memory.samples = x.data();
  memory.frames = x.size();
  struct Case {
    const char* what;
    CachePolicy cache;
    std::string frq;  // relative to the folder
  };
  const Case cases[] = {
      {"memory, no cache files", CachePolicy::kReadWrite, ""},
      {"memory, the file's cache read", CachePolicy::kReadOnly, "v_wav.frq"},
      {"memory, a new cache written", CachePolicy::kReadWrite, "new.frq"},
      {"memory, a foreign cache ignored", CachePolicy::kNone, "foreign.frq"},
  };
  // A table of another voice: a policy that read it would render another note.
  const std::string foreign = dir + "/foreign.frq";
  {
    const std::vector<double> f(200, 300.0), a(200, 1000.0);
    ASSERT_TRUE(write_frq_path(foreign.c_str(), f.data(), a.data(), 200, 300.0, kHop));
  }
  const std::vector<uint8_t> foreign_bytes = read_bytes(foreign);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteJob job = note_of("memory");
    job.memory = &memory;
    job.base_dir = dir;
    job.cache = c.cache;
    job.frq_path = c.frq;
    NoteResult got;
    ASSERT_EQ(render_note_job(job, nullptr, &got).outcome, Outcome::kOk);
    EXPECT_EQ(got.note, want.note);
  }
  EXPECT_EQ(read_bytes(dir + "/new.frq"), read_bytes(dir + "/v_wav.frq"));
  EXPECT_EQ(read_bytes(foreign), foreign_bytes);

  // Read-only and no-cache runs of the file write nothing, and agree.
  const std::string clean = sample_folder("job_r");
  for (CachePolicy policy : {CachePolicy::kReadOnly, CachePolicy::kNone}) {
    NoteJob job = note_of("v.wav");
    job.base_dir = clean;
    job.cache = policy;
    NoteResult got;
    ASSERT_EQ(render_note_job(job, nullptr, &got).outcome, Outcome::kOk);
    EXPECT_EQ(got.note, want.note);
    EXPECT_FALSE(file_exists(clean + "/v_wav.frq"));
  }

  // A sample in memory that no reader would take is refused.
  MemorySample empty;
  NoteJob job = note_of("memory");
  job.memory = &empty;
  NoteResult got;
  EXPECT_EQ(render_note_job(job, nullptr, &got).outcome, Outcome::kSampleFormat);
  calvor::testing::remove_tree(dir);
  calvor::testing::remove_tree(clean);
}

}  // namespace
}  // namespace calvor
