// libcalvor through its C interface, as a host calls it: the notes are the core's (which calvor
// runs) for the same arguments, whatever the floating-point modes of the caller and however
// many threads call at once; a call that fails says why and leaves no note behind.
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "calvor.h"
#include "core/core.h"
#include "support/posix_calls.h"
#include "support/process.h"
#include "support/wav_fixture.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#if !defined(_WIN32)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CALVOR_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CALVOR_TEST_LSAN 1
#endif
#endif
#if defined(CALVOR_TEST_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace calvor {
namespace {

using calvor::testing::file_exists;
using calvor::testing::read_bytes;
using calvor::testing::remove_tree;
using calvor::testing::temp_dir;
using calvor::testing::write_bytes;

const std::string kDemo = std::string(CALVOR_SOURCE_DIR) + "/demo/voice_a.wav";
const std::string kGoldenFrq = std::string(CALVOR_SOURCE_DIR) + "/tests/golden/voice_a_wav.frq";

// A few notes of the golden set: calvor's arguments after infile and outfile.
const std::vector<std::vector<std::string>> kNotes = {
    {"C4", "100", "", "0", "200", "120", "44", "100", "100"},
    {"A3", "100", "", "0", "250", "100", "44", "100", "0", "!120",
     "AAAUAoA8BQBkB4CMCMCM#10#BkAA//-e"},
    {"D4", "130", "K-60Y30H30n50", "40", "200", "80", "44", "120", "50"},
    {"C4", "100", "f3s0A80", "0", "200", "120", "44", "100", "100"},
    {"A2", "70", "L2g-20m0", "100", "200", "60", "-600", "100", "100"},
};

// A folder with a copy of the demo sample and its golden table, removed afterwards.
class Folder {
 public:
  explicit Folder(const std::string& tag, bool with_table = true) : dir_(temp_dir(tag)) {
    write_bytes(path("voice_a.wav"), read_bytes(kDemo));
    if (with_table) write_bytes(path("voice_a_wav.frq"), read_bytes(kGoldenFrq));
  }
  ~Folder() { remove_tree(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

calvor_error make_error() {
  calvor_error e;
  std::memset(&e, 0, sizeof e);
  e.struct_size = sizeof e;
  return e;
}

// calvor's argument vector for note k of kNotes.
std::vector<const char*> argv_of(const std::vector<std::string>& note, const std::string& infile,
                                 const std::string& outfile) {
  std::vector<const char*> argv = {"calvor", infile.c_str(), outfile.c_str()};
  for (const std::string& a : note) argv.push_back(a.c_str());
  return argv;
}

// The note as calvor renders it: the core's job from the argument vector.
std::vector<int16_t> core_note(const std::vector<const char*>& argv) {
  NoteJob job;
  EXPECT_TRUE(read_arguments(static_cast<int>(argv.size()), const_cast<char**>(argv.data()), &job));
  job.write_file = false;
  NoteResult result;
  EXPECT_EQ(render_note_job(job, nullptr, &result).outcome, Outcome::kOk);
  return result.note;
}

// The cache file the core writes for the demo sample on this build, which the library must write
// too. (The golden file is the Linux build's; another system's math library reaches it only
// within the golden tolerance, which the golden test holds it to.)
const std::vector<uint8_t>& core_cache_file() {
  static const std::vector<uint8_t> made = [] {
    Folder bare("lib_core_table", false);
    core_note(argv_of(kNotes[0], bare.path("voice_a.wav"), ""));
    return read_bytes(bare.path("voice_a_wav.frq"));
  }();
  return made;
}

// The note through the library (file written when outfile is not empty in argv).
std::vector<int16_t> library_note(const std::vector<const char*>& argv, bool write_file) {
  calvor_note_request rq;
  calvor_note_request_init(&rq);
  calvor_error error = make_error();
  EXPECT_EQ(
      calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(), &error),
      CALVOR_OK);
  if (!write_file) rq.outfile = nullptr;
  calvor_note* note = nullptr;
  const calvor_status status = calvor_render_note(&rq, &note, &error);
  EXPECT_EQ(status, CALVOR_OK) << error.message;
  std::vector<int16_t> samples;
  if (note != nullptr) {
    EXPECT_EQ(note->rate, 44100u);
    samples.assign(note->samples, note->samples + note->count);
    calvor_note_free(note);
  }
  return samples;
}

TEST(Library, NotesAndFilesAreCalvors) {
  Folder folder("lib_notes");
  const std::string in = folder.path("voice_a.wav");
  for (size_t k = 0; k < kNotes.size(); ++k) {
    const std::string out = folder.path("note" + std::to_string(k) + ".wav");
    const std::vector<const char*> argv = argv_of(kNotes[k], in, out);
    const std::vector<int16_t> want = core_note(argv);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(library_note(argv, true), want) << "note " << k;
    const std::vector<unsigned char> file =
        wav_file_image(want.data(), static_cast<int32_t>(want.size()));
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>(file.begin(), file.end())) << "note " << k;
  }
}

// A note on several threads is the note of one; a request as the first header declared it (no
// threads field) still renders, on the calling thread.
TEST(Library, ThreadsAndAnOlderRequestGiveTheSameNote) {
  Folder folder("lib_threads");
  const std::string in = folder.path("voice_a.wav");
  const std::vector<std::string> long_note = {"C4",  "100", "",    "0",  "1500",
                                              "120", "44",  "100", "100"};
  const std::vector<const char*> argv = argv_of(long_note, in, "");
  const std::vector<int16_t> want = core_note(argv);
  ASSERT_FALSE(want.empty());
  for (const int threads : {-2, -1, 0, 2, 3, 8}) {
    calvor_note_request rq;
    calvor_note_request_init(&rq);
    EXPECT_EQ(rq.threads, 0);
    ASSERT_EQ(calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(),
                                                 nullptr),
              CALVOR_OK);
    rq.outfile = nullptr;
    rq.threads = threads;
    calvor_note* note = nullptr;
    ASSERT_EQ(calvor_render_note(&rq, &note, nullptr), CALVOR_OK) << threads;
    EXPECT_EQ(std::vector<int16_t>(note->samples, note->samples + note->count), want) << threads;
    calvor_note_free(note);
  }
  // An older caller's struct ends before threads, whose bytes here hold garbage.
  calvor_note_request rq;
  calvor_note_request_init(&rq);
  ASSERT_EQ(
      calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(), nullptr),
      CALVOR_OK);
  rq.outfile = nullptr;
  rq.struct_size = offsetof(calvor_note_request, threads);
  rq.threads = 12345;
  calvor_note* note = nullptr;
  ASSERT_EQ(calvor_render_note(&rq, &note, nullptr), CALVOR_OK);
  EXPECT_EQ(std::vector<int16_t>(note->samples, note->samples + note->count), want);
  calvor_note_free(note);
}

// Each struct is read and written only as far as its caller's header reaches: a request of the
// first header (ending before threads) or of a later, larger one renders the same note, and
// nothing past the caller's struct_size is ever written.
TEST(Library, StructsOfOtherHeadersAreReadAndWrittenToTheirSize) {
  Folder folder("lib_sizes");
  const std::string in = folder.path("voice_a.wav");
  const std::vector<const char*> argv = argv_of(kNotes[0], in, "");
  const std::vector<int16_t> want = core_note(argv);
  constexpr size_t kFirst = offsetof(calvor_note_request, threads);
  constexpr unsigned char kGuard = 0xA5;
  alignas(calvor_note_request) unsigned char buf[sizeof(calvor_note_request) + 64];
  auto* rq = reinterpret_cast<calvor_note_request*>(buf);
  auto untouched_from = [&](size_t start) {
    for (size_t i = start; i < sizeof buf; ++i)
      if (buf[i] != kGuard) return false;
    return true;
  };
  auto render = [&](calvor_note_request* request) {
    calvor_note* note = nullptr;
    const calvor_status status = calvor_render_note(request, &note, nullptr);
    std::vector<int16_t> got;
    if (note != nullptr) got.assign(note->samples, note->samples + note->count);
    calvor_note_free(note);
    return status == CALVOR_OK ? got : std::vector<int16_t>();
  };
  const int argc = static_cast<int>(argv.size());

  struct Case {
    const char* what;
    size_t size;  // the caller's struct_size
    bool sized;   // initialised by the _sized function (else by the first header's)
  };
  const Case cases[] = {
      {"first header", kFirst, false},
      {"first header, sized", kFirst, true},
      {"this header", sizeof(calvor_note_request), true},
      {"a later header", sizeof buf, true},
  };
  for (const Case& c : cases) {
    std::memset(buf, kGuard, sizeof buf);
    if (c.sized) {
      calvor_note_request_init_sized(rq, c.size);
    } else {
      (calvor_note_request_init)(rq);  // the function, as a program of the first header calls it
    }
    size_t size = 0;
    std::memcpy(&size, buf, sizeof size);
    EXPECT_EQ(size, c.size) << c.what;
    // Fields past this header's are zeros, fields past the caller's untouched.
    for (size_t i = sizeof(calvor_note_request); i < c.size; ++i) ASSERT_EQ(buf[i], 0) << c.what;
    ASSERT_TRUE(untouched_from(c.size)) << c.what << ": init wrote past the struct";
    ASSERT_EQ(calvor_note_request_from_arguments(rq, argc, argv.data(), nullptr), CALVOR_OK);
    rq->outfile = nullptr;
    ASSERT_TRUE(untouched_from(c.size)) << c.what << ": from_arguments wrote past the struct";
    EXPECT_EQ(render(rq), want) << c.what;
  }

  // Too small for any header: refused, and nothing written.
  std::memset(buf, kGuard, sizeof buf);
  calvor_note_request_init_sized(rq, kFirst - 1);
  EXPECT_TRUE(untouched_from(0));
  calvor_error small = make_error();
  small.struct_size = sizeof small - 1;
  small.status = CALVOR_OK;
  rq->struct_size = kFirst - 1;
  EXPECT_EQ(calvor_render_note(rq, nullptr, &small), CALVOR_ERROR_ARGUMENT);
  EXPECT_EQ(small.status, CALVOR_OK) << "an error struct too small was written";

  // The command line's tone and bend replace those given as values.
  calvor_note_request full;
  calvor_note_request_init(&full);
  const int32_t cents[2] = {100, 100};
  full.tone_hz = 500.0;
  full.bend_cents = cents;
  full.bend_count = 2;
  full.threads = 3;
  ASSERT_EQ(calvor_note_request_from_arguments(&full, argc, argv.data(), nullptr), CALVOR_OK);
  EXPECT_EQ(full.tone_hz, 0.0);
  EXPECT_EQ(full.bend_cents, nullptr);
  EXPECT_EQ(full.bend_count, 0u);
  EXPECT_EQ(full.threads, 3);
}

// The other ways in give the same note: the sample and the table in memory, the tone in Hz,
// the bend as cents, a relative path against base_dir, and a table analysed afresh.
TEST(Library, SampleTableToneAndBendAsValues) {
  Folder folder("lib_values");
  const std::string in = folder.path("voice_a.wav");
  const std::vector<const char*> argv = argv_of(kNotes[1], in, "");
  const std::vector<int16_t> want = core_note(argv);

  LoadedSample sample;
  ASSERT_EQ(load_sample_file(in.c_str(), nullptr, &sample).status, SampleStatus::kOk);
  FrequencyTable golden;
  ASSERT_GT(read_frq_path(kGoldenFrq.c_str(), kHop, &golden), 0);
  calvor_table table = {sizeof(calvor_table), golden.freq.data(), golden.amp.data(),
                        golden.freq.size(), golden.freq_avg};
  std::vector<int32_t> cents(4096, 0);
  decode_pitch_bend(kNotes[1][10].c_str(), cents.data(), static_cast<int32_t>(cents.size()));

  calvor_note_request rq;
  calvor_note_request_init(&rq);
  calvor_error error = make_error();
  ASSERT_EQ(
      calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(), &error),
      CALVOR_OK);
  rq.outfile = nullptr;
  rq.infile = nullptr;
  rq.samples = sample.samples.data();
  rq.frames = static_cast<size_t>(sample.frame_count);
  rq.channels = sample.fmt.channels;
  rq.rate = sample.fmt.sampleRate;
  rq.table = &table;
  rq.tone = nullptr;
  rq.tone_hz = tone_frequency(kNotes[1][0].c_str(), 0, golden.freq_avg);
  rq.bend = nullptr;
  rq.bend_cents = cents.data();
  rq.bend_count = cents.size();
  calvor_note* note = nullptr;
  ASSERT_EQ(calvor_render_note(&rq, &note, &error), CALVOR_OK) << error.message;
  EXPECT_EQ(std::vector<int16_t>(note->samples, note->samples + note->count), want);
  calvor_note_free(note);

  // By name against base_dir, from a folder without a cache file: analysed, and the cache file
  // written is the core's (the golden one on the reference build, which the note above was
  // rendered with).
  Folder bare("lib_bare", false);
  calvor_note_request_init(&rq);
  ASSERT_EQ(
      calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(), &error),
      CALVOR_OK);
  const std::string base = bare.path("");
  rq.infile = "voice_a.wav";
  rq.outfile = "note.wav";
  rq.base_dir = base.c_str();
  ASSERT_EQ(calvor_render_note(&rq, nullptr, &error), CALVOR_OK) << error.message;
  EXPECT_EQ(read_bytes(bare.path("voice_a_wav.frq")), core_cache_file());
  const std::vector<uint8_t> file = wav_file_image(want.data(), static_cast<int32_t>(want.size()));
  EXPECT_EQ(read_bytes(bare.path("note.wav")), std::vector<uint8_t>(file.begin(), file.end()));

  // The analysis alone: the golden table, and no file with CALVOR_CACHE_NONE.
  Folder none("lib_analyse", false);
  calvor_analysis_request ar;
  calvor_analysis_request_init(&ar);
  const std::string infile = none.path("voice_a.wav");
  ar.infile = infile.c_str();
  ar.cache = CALVOR_CACHE_NONE;
  calvor_table* analysed = nullptr;
  ASSERT_EQ(calvor_analyse(&ar, &analysed, &error), CALVOR_OK) << error.message;
  ASSERT_EQ(analysed->count, golden.freq.size());
  EXPECT_EQ(std::vector<double>(analysed->freq, analysed->freq + analysed->count), golden.freq);
  EXPECT_EQ(analysed->freq_avg, golden.freq_avg);
  calvor_table_free(analysed);
  EXPECT_FALSE(file_exists(none.path("voice_a_wav.frq")));
}

// Every way a call can fail gives a status, calvor's exit code and a message, and no note.
TEST(Library, FailuresSayWhyAndLeaveNoNote) {
  Folder folder("lib_errors");
  const std::string damaged = folder.path("damaged.wav");
  write_bytes(damaged, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const std::string not_aiff = folder.path("damaged.aiff");
  write_bytes(not_aiff, {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'C'});
  const std::string out = folder.path("out.wav");
  const std::string in = folder.path("voice_a.wav");
  const std::string no_folder = folder.path("missing/out.wav");
  const int16_t silence[4] = {0, 0, 0, 0};
  const double nan = std::nan("");

  struct Case {
    const char* what;
    void (*change)(calvor_note_request*, const void*);
    const void* value;
    calvor_status status;
    int exit_code;
  };
  auto set_infile = [](calvor_note_request* rq, const void* v) {
    rq->infile = static_cast<const std::string*>(v)->c_str();
  };
  auto set_outfile = [](calvor_note_request* rq, const void* v) {
    rq->outfile = static_cast<const std::string*>(v)->c_str();
  };
  auto set_velocity = [](calvor_note_request* rq, const void* v) {
    rq->velocity = *static_cast<const double*>(v);
  };
  auto set_long_fixed = [](calvor_note_request* rq, const void*) {
    rq->fixed_ms = 1e5;  // all of it at the consonant's speed, longer than the sample
    rq->length_ms = 1e5;
  };
  auto set_fast_tempo = [](calvor_note_request* rq, const void*) {
    rq->tempo = "!1e9";  // a pitch point less than a sample apart
    rq->bend = "AAAA";
  };
  auto set_offset = [](calvor_note_request* rq, const void* v) {
    rq->offset_ms = *static_cast<const double*>(v);
  };
  auto set_bad_memory = [](calvor_note_request* rq, const void* v) {
    rq->samples = static_cast<const int16_t*>(v);
    rq->frames = 4;
    rq->channels = 0;
  };
  auto set_no_tone = [](calvor_note_request* rq, const void*) { rq->tone = nullptr; };
  auto set_bad_cache = [](calvor_note_request* rq, const void*) { rq->cache = 7; };
  auto set_size = [](calvor_note_request* rq, const void*) { rq->struct_size = 8; };
  auto set_cents_no_tempo = [](calvor_note_request* rq, const void* v) {
    rq->bend_cents = static_cast<const int32_t*>(v);
    rq->bend_count = 1;
  };
  const std::string missing = folder.path("missing.wav");
  const double past_end = 1e6;
  const int32_t cents[1] = {0};
  const Case cases[] = {
      {"no such file", set_infile, &missing, CALVOR_ERROR_SAMPLE, -1},
      {"damaged WAVE", set_infile, &damaged, CALVOR_ERROR_SAMPLE, -1},
      {"damaged AIFF", set_infile, &not_aiff, CALVOR_ERROR_SAMPLE, -1},
      {"NaN velocity", set_velocity, &nan, CALVOR_ERROR_ARGUMENT, 98},
      {"no tone", set_no_tone, nullptr, CALVOR_ERROR_ARGUMENT, 98},
      {"unknown cache policy", set_bad_cache, nullptr, CALVOR_ERROR_ARGUMENT, 98},
      {"struct too small", set_size, nullptr, CALVOR_ERROR_ARGUMENT, 98},
      {"cents without tempo", set_cents_no_tempo, cents, CALVOR_ERROR_ARGUMENT, 98},
      {"no channels in memory", set_bad_memory, silence, CALVOR_ERROR_ARGUMENT, -1},
      {"offset past the end", set_offset, &past_end, CALVOR_ERROR_INVALID_PARAMETER, 98},
      {"note longer than the sample", set_long_fixed, nullptr, CALVOR_ERROR_NOT_ENOUGH_SAMPLES, 97},
      {"tempo too fast", set_fast_tempo, nullptr, CALVOR_ERROR_INVALID_PARAMETER, 98},
      {"folder missing", set_outfile, &no_folder, CALVOR_ERROR_WRITE, -1},
  };
  for (const Case& c : cases) {
    calvor_note_request rq;
    calvor_note_request_init(&rq);
    rq.infile = in.c_str();
    rq.outfile = out.c_str();
    rq.tone = "C4";
    rq.length_ms = 300;
    c.change(&rq, c.value);
    calvor_error error = make_error();
    calvor_note unset;
    calvor_note* note = &unset;  // must come back null
    EXPECT_EQ(calvor_render_note(&rq, &note, &error), c.status) << c.what;
    EXPECT_EQ(error.status, c.status) << c.what;
    EXPECT_EQ(error.exit_code, c.exit_code) << c.what;
    EXPECT_GT(std::strlen(error.message), 0u) << c.what;
    EXPECT_STRNE(calvor_status_text(c.status), "") << c.what;
    EXPECT_EQ(note, nullptr) << c.what;
    EXPECT_FALSE(file_exists(out)) << c.what;
    EXPECT_FALSE(file_exists(no_folder)) << c.what;
  }
  calvor_error error = make_error();
  EXPECT_EQ(calvor_render_note(nullptr, nullptr, &error), CALVOR_ERROR_ARGUMENT);
  EXPECT_EQ(calvor_render_note(nullptr, nullptr, nullptr), CALVOR_ERROR_ARGUMENT);
  calvor_note_request rq;
  calvor_note_request_init(&rq);
  const char* usage[] = {"calvor", "a.wav", "b.wav", "C4"};
  EXPECT_EQ(calvor_note_request_from_arguments(&rq, 4, usage, &error), CALVOR_ERROR_ARGUMENT);
  EXPECT_EQ(error.exit_code, 9);
}

TEST(Library, EightThreadsGiveTheNotesOfOneByOne) {
  Folder folder("lib_threads", false);  // the threads race to analyse and cache the sample
  const std::string in = folder.path("voice_a.wav");
  std::vector<std::vector<const char*>> argvs;
  for (const auto& note : kNotes) argvs.push_back(argv_of(note, in, ""));
  constexpr int kThreads = 8;
  constexpr int kRounds = 2;
  std::vector<std::vector<std::vector<int16_t>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r)
        for (size_t k = 0; k < argvs.size(); ++k)
          got[t].push_back(library_note(argvs[(k + static_cast<size_t>(t)) % argvs.size()], false));
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(read_bytes(folder.path("voice_a_wav.frq")), core_cache_file());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), kRounds * argvs.size());
    for (size_t i = 0; i < got[t].size(); ++i) {
      const size_t k = (i % argvs.size() + static_cast<size_t>(t)) % argvs.size();
      EXPECT_EQ(got[t][i], core_note(argvs[k])) << "thread " << t << " note " << k;
    }
  }
}

// The floating-point control state of this thread: rounding, flush-to-zero, and on x86 the
// precision of the x87 unit. The exception flags of MXCSR are left out.
struct FpModes {
  int rounding = 0;
  unsigned csr = 0;
  uint16_t x87 = 0;
  uint64_t fpcr = 0;
  bool operator==(const FpModes& o) const {
    return rounding == o.rounding && csr == o.csr && x87 == o.x87 && fpcr == o.fpcr;
  }
};

FpModes read_modes() {
  FpModes m;
  m.rounding = std::fegetround();
#if defined(__x86_64__) || defined(__i386__)
  m.csr = _mm_getcsr() & ~0x3Fu;
  __asm__ __volatile__("fnstcw %0" : "=m"(m.x87));
#elif defined(__aarch64__)
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(m.fpcr));
#endif
  return m;
}

void write_modes(const FpModes& m) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(m.csr);
  __asm__ __volatile__("fldcw %0" : : "m"(m.x87));
#elif defined(__aarch64__)
  __asm__ __volatile__("msr fpcr, %0" : : "r"(m.fpcr));
#else
  std::fesetround(m.rounding);
#endif
}

// A caller with flush-to-zero and denormals-are-zero on, rounding toward zero (and on x86 the
// x87 unit at single precision) gets the same notes, and its modes back.
TEST(Library, CallersFloatingPointModesChangeNothingAndComeBack) {
  Folder folder("lib_fenv");
  const std::string in = folder.path("voice_a.wav");
  std::vector<std::vector<int16_t>> want;
  for (const auto& note : kNotes) want.push_back(core_note(argv_of(note, in, "")));

  const FpModes before = read_modes();
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  FpModes host = read_modes();
  host.csr |= 0x8040u;                                    // FTZ, DAZ
  host.x87 = static_cast<uint16_t>(host.x87 & ~0x0300u);  // single precision
  host.fpcr |= uint64_t{1} << 24;                         // FZ
  write_modes(host);
  host = read_modes();

  std::vector<std::vector<int16_t>> got;
  for (const auto& note : kNotes) got.push_back(library_note(argv_of(note, in, ""), false));
  const FpModes after = read_modes();
  write_modes(before);
  std::fesetround(before.rounding);

  EXPECT_EQ(host.rounding, FE_TOWARDZERO);
  EXPECT_TRUE(after == host) << "rounding " << after.rounding << " vs " << host.rounding << ", csr "
                             << after.csr << " vs " << host.csr << ", x87 " << after.x87 << " vs "
                             << host.x87 << ", fpcr " << after.fpcr << " vs " << host.fpcr;
  EXPECT_EQ(got, want);
}

// The lines a call hands its callback, collected.
void collect_line(void* context, const char* text, size_t size) {
  static_cast<std::string*>(context)->append(text, size);
}

#if defined(PROVIDER_FULL_MODULE)

// A provider module is asked only when the request names one, whatever the environment says,
// and the call's relative paths are then taken in the module's folder, as calvor takes them.
TEST(Library, ProviderModuleOnlyWhenNamed) {
  const std::string dir = temp_dir("lib_module");
  const std::string module = dir + "/prov.so", log = dir + "/calls.log";
  write_bytes(module, read_bytes(PROVIDER_FULL_MODULE));
  setenv("CALVOR_TEST_PROVIDER", "pcm,table", 1);
  setenv("CALVOR_TEST_PROVIDER_LOG", log.c_str(), 1);
  setenv("loadmodule", module.c_str(), 1);

  calvor_note_request rq;
  calvor_note_request_init(&rq);
  const std::string infile = dir + "/a/ka.wav";
  rq.infile = infile.c_str();
  rq.tone = "C4";
  calvor_error error = make_error();
  EXPECT_EQ(calvor_render_note(&rq, nullptr, &error), CALVOR_ERROR_SAMPLE);
  EXPECT_FALSE(file_exists(log)) << "asked a module that the request does not name";

  // The module's sample (five frames) is too short for a note, which shows that it was asked.
  std::string lines;
  rq.infile = "a/ka.wav";
  rq.module = module.c_str();
  rq.on_line = collect_line;
  rq.line_context = &lines;
  EXPECT_EQ(calvor_render_note(&rq, nullptr, &error), CALVOR_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(lines, "plugin loaded.\nload from module\nInvalid parameter error.\n");
  const std::vector<uint8_t> calls = read_bytes(log);
  const std::string text(calls.begin(), calls.end());
  EXPECT_NE(text.find("getpcmdata a/ka 0"), std::string::npos) << text;
  EXPECT_NE(text.find("unload"), std::string::npos) << text;

  unsetenv("loadmodule");
  unsetenv("CALVOR_TEST_PROVIDER");
  unsetenv("CALVOR_TEST_PROVIDER_LOG");
  remove_tree(dir);
}
#endif

// A module path whose folder does not exist: calvor prints "plugin loaded.", stays in its
// folder and renders the sample there; the library keeps its base folder in the same way.
TEST(Library, ModuleInAMissingFolderLeavesTheBaseFolder) {
  Folder run("lib_module_run"), lib("lib_module_lib");
  const std::string module = lib.path("missing/prov.so");
  std::vector<std::string> args = {"voice_a.wav", "note.wav"};
  args.insert(args.end(), kNotes[0].begin(), kNotes[0].end());
  calvor::testing::ProcessOptions options;
  options.set_env = {"loadmodule=" + module};
  const calvor::testing::ProcessResult calvor =
      calvor::testing::run_process(CALVOR_BINARY, args, run.path(""), options);
  ASSERT_EQ(calvor.status, 0) << calvor.out;

  std::vector<const char*> argv = {"calvor"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  calvor_note_request rq;
  calvor_note_request_init(&rq);
  ASSERT_EQ(
      calvor_note_request_from_arguments(&rq, static_cast<int>(argv.size()), argv.data(), nullptr),
      CALVOR_OK);
  const std::string base = lib.path("");
  rq.base_dir = base.c_str();
  rq.module = module.c_str();
  std::string lines;
  rq.on_line = collect_line;
  rq.line_context = &lines;
  calvor_error error = make_error();
  ASSERT_EQ(calvor_render_note(&rq, nullptr, &error), CALVOR_OK) << error.message;
  EXPECT_EQ("Calvor Ver0.11 test\nbuild 2010.04.22.1934\n" + lines, calvor.out);
  EXPECT_EQ(read_bytes(lib.path("note.wav")), read_bytes(run.path("note.wav")));
}

// A thread of the host in a locale whose decimal point is a comma: the flags still read "1.5"
// as one and a half, the text cache file still holds points, and the thread keeps its locale.
TEST(Library, CallersLocaleChangesNothingAndComesBack) {
  const std::vector<std::string> note = {"A4",  "100", "F1.5P100T", "0",  "200",
                                         "120", "44",  "100",       "100"};
  Folder plain("lib_locale_c", false), host("lib_locale_de", false);
  const std::vector<int16_t> want = core_note(argv_of(note, plain.path("voice_a.wav"), ""));
  const std::vector<uint8_t> want_frt = read_bytes(plain.path("voice_a_wav.frt"));
  ASSERT_FALSE(want_frt.empty());

#if defined(_WIN32)
  // A locale of this thread's own, as a host thread may have.
  const int mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (mode != _ENABLE_PER_THREAD_LOCALE && mode != _DISABLE_PER_THREAD_LOCALE)
    GTEST_SKIP() << "this C run-time has no locales per thread";
  if (std::setlocale(LC_ALL, "German_Germany.1252") == nullptr) {
    _configthreadlocale(mode);
    GTEST_SKIP() << "no German locale";
  }
  const std::string comma = std::setlocale(LC_ALL, nullptr);
  const std::vector<int16_t> got = library_note(argv_of(note, host.path("voice_a.wav"), ""), false);
  const std::string after = std::setlocale(LC_ALL, nullptr);
  const int mode_after = _configthreadlocale(0);
  std::setlocale(LC_ALL, "C");
  _configthreadlocale(mode);
  EXPECT_EQ(after, comma);
  EXPECT_EQ(mode_after, _ENABLE_PER_THREAD_LOCALE);
#else
  // The locale is made for the test, since a container seldom has one.
  const std::string locales = temp_dir("lib_locale");
  const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' 2>/dev/null";
  const bool made = std::system(make.c_str()) == 0;
  setenv("LOCPATH", locales.c_str(), 1);
  locale_t comma = nullptr;
  if (made) {
#if defined(CALVOR_TEST_LSAN)
    // The C library keeps its copy of the locale path list for good.
    __lsan::ScopedDisabler kept_by_the_c_library;
#endif
    comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  }
  unsetenv("LOCPATH");
  remove_tree(locales);
  if (comma == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";

  const locale_t before = uselocale(comma);
  const std::vector<int16_t> got = library_note(argv_of(note, host.path("voice_a.wav"), ""), false);
  const locale_t after = uselocale(before);
  freelocale(comma);
  EXPECT_EQ(after, comma);
#endif
  EXPECT_EQ(got, want);
  EXPECT_EQ(read_bytes(host.path("voice_a_wav.frt")), want_frt);
}

TEST(Library, VersionAndAbi) {
  EXPECT_STREQ(calvor_version(), CALVOR_PROJECT_VERSION);
  EXPECT_EQ(calvor_abi_version(), CALVOR_ABI_VERSION);
}

}  // namespace
}  // namespace calvor
