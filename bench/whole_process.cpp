// The whole `calvor` process against the whole `calvor-literal` process (the same command line,
// rendering and analysing with the straightforward evaluations of tests/reference), and against
// an earlier build of calvor when CALVOR_BENCH_BASELINE names one, started as a host starts them,
// in the same run and in pairs whose order alternates, so that a shared machine's drift falls on
// both alike. Two notes: a one-second note whose cache file is present, and a first run, which
// analyses the sample (its cache files are deleted before every run). No f flag: the frame size
// follows the voice's pitch, 512 for this one around 220 Hz, and the counter frame_size gives the
// one calvor printed. Counters: the medians of both programs' times, literal_vs_fast or
// baseline_vs_fast (the ratio of the medians), the peak resident size of each (the largest of three
// untimed runs, read at the exit), and how the two notes differ (differing samples, largest
// difference in 16-bit steps), and frame_size, the frame size calvor printed. Linux only:
// posix_spawn, ptrace and /proc.
#include <benchmark/benchmark.h>

#ifdef __linux__

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "processes.h"
#include "support/wav_fixture.h"

extern char** environ;

namespace {

using calvor::bench::Command;
using calvor::bench::median;

constexpr int kRate = 44100;

// Two seconds of a voice with a gentle vibrato around 220 Hz (the voice of BM_Process).
std::vector<int16_t> voice() {
  return calvor::testing::synth_voice(2 * kRate, kRate, [](double t) {
    return 220.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t));
  });
}

// One timed run: its exit code (-1 when it could not be started or did not exit) and wall time.
struct RunResult {
  int code = -1;
  double seconds = 0.0;
};

RunResult run(const Command& c, const posix_spawn_file_actions_t* quiet) {
  RunResult r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, c.argv[0], quiet, nullptr, c.argv.data(), c.env.data()) != 0) return r;
  int status = -1;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// VmHWM of /proc/PID/status in MB; 0 when it cannot be read.
double high_water_mb(pid_t pid) {
  double kb = 0.0;
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    }
    std::fclose(f);
  }
  return kb / 1024.0;
}

// The peak resident size of one untimed run in MB, read at the child's exit stop, when its memory
// is still there; 0 when the run cannot be traced or fails. Not the rusage figure: a child that
// posix_spawn (or fork) starts has this process's high-water mark counted into its own when it
// runs the program, and this process is about as large as calvor.
double traced_peak_mb(const Command& c) {
  const pid_t pid = fork();
  if (pid < 0) return 0.0;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(c.argv[0], c.argv.data(), c.env.data());
    _exit(127);
  }
  double peak = 0.0;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 0.0;  // stops at the exec
  bool ok = ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
  if (ok) ok = ptrace(PTRACE_CONT, pid, nullptr, nullptr) == 0;
  while (ok) {
    if (waitpid(pid, &status, 0) != pid) return 0.0;
    if (!WIFSTOPPED(status)) break;  // exited or killed: reaped
    int pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = high_water_mb(pid);
    } else {
      pass = WSTOPSIG(status);  // a signal of the program's own goes on to it
    }
    ok = ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass))) ==
         0;
  }
  if (!ok) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 0.0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : 0.0;
}

// The frame size a program printed ("frameSize=N") into the file at path; 0 when none.
int printed_frame_size(const std::string& path) {
  const std::vector<uint8_t> b = calvor::testing::read_bytes(path);
  const std::string text(b.begin(), b.end());
  const size_t at = text.find("frameSize=");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::strlen("frameSize="));
}

// The samples of a note file calvor wrote (16-bit mono after a 44-byte header).
std::vector<int16_t> note_samples(const std::string& path) {
  const std::vector<uint8_t> b = calvor::testing::read_bytes(path);
  std::vector<int16_t> x;
  for (size_t i = 44; i + 1 < b.size(); i += 2) {
    x.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
  }
  return x;
}

// What a comparison runs: calvor against another program with the same command line.
struct Pairing {
  const char* other;       // the other program
  const char* other_name;  // its counters' prefix
  bool first_run;          // the cache files deleted before every run
  bool one_thread;         // CALVOR_THREADS=1 for both, else unset
  const char* vector;      // CALVOR_VECTOR for both, or nullptr to leave it unset
};

// calvor (fast) and the other program in alternating pairs: both medians, their ratio, both
// programs' peak memory, how the notes differ and the frame size calvor chose.
void compare_in_pairs(benchmark::State& state, const Pairing& how) {
  const bool first_run = how.first_run;
  const bool one_thread = how.one_thread;
  state.SetLabel(std::string(first_run ? "first run" : "cache present") +
                 (one_thread ? ", CALVOR_THREADS=1" : ", CALVOR_THREADS unset") +
                 (how.vector != nullptr ? std::string(", CALVOR_VECTOR=") + how.vector : ""));

  const std::string dir = calvor::testing::temp_dir("bench_literal");
  const std::string in = dir + "/voice.wav";
  const std::string frq = calvor::cache_file_name(in.c_str(), ".frq");
  const std::string frt = calvor::cache_file_name(in.c_str(), ".frt");
  calvor::testing::write_bytes(in, calvor::testing::wave_image(voice(), 1, kRate));

  std::vector<std::string> extra;
  if (one_thread) extra.push_back("CALVOR_THREADS=1");
  if (how.vector != nullptr) extra.push_back(std::string("CALVOR_VECTOR=") + how.vector);
  const std::vector<std::string> env_words =
      calvor::bench::environment_without(environ, {"CALVOR_THREADS=", "CALVOR_VECTOR="}, extra);
  const char* programs[2] = {CALVOR_BINARY, how.other};
  const char* notes[2] = {"/fast.wav", "/other.wav"};
  Command cmd[2];
  for (int p = 0; p < 2; ++p) {
    cmd[p].words = {programs[p], in,     dir + notes[p], "E4", "100", "",
                    "0",         "1000", "120",          "44", "100", "100"};
    cmd[p].env_words = env_words;
    cmd[p].seal();
  }

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const auto forget_cache = [&]() {
    unlink(frq.c_str());
    unlink(frt.c_str());
  };

  // Once each before the timing: both must render, and the notes are compared. In the first-run
  // case each analyses the sample itself; otherwise both read the cache file calvor leaves.
  // calvor's lines go to a file, for the frame size it chose.
  const std::string lines = dir + "/lines";
  posix_spawn_file_actions_t logged;
  posix_spawn_file_actions_init(&logged);
  posix_spawn_file_actions_addopen(&logged, 1, lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&logged, 2, "/dev/null", O_WRONLY, 0);
  bool ok = true;
  for (int p = 0; p < 2 && ok; ++p) {
    if (first_run) forget_cache();
    ok = run(cmd[p], p == 0 ? &logged : &quiet).code == 0;
  }
  posix_spawn_file_actions_destroy(&logged);
  const int frame_size = printed_frame_size(lines);
  const std::vector<int16_t> a = note_samples(dir + notes[0]);
  const std::vector<int16_t> b = note_samples(dir + notes[1]);
  if (!ok || a.empty() || a.size() != b.size()) {
    state.SkipWithError("a program did not render the note");
    posix_spawn_file_actions_destroy(&quiet);
    calvor::testing::remove_tree(dir);
    return;
  }
  int differing = 0;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    differing += d != 0;
    largest = std::max(largest, d);
  }

  // Peak memory from three untimed runs of each, after the note check.
  double peak[2] = {0.0, 0.0};
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 3; ++k) {
      if (first_run) forget_cache();
      peak[p] = std::max(peak[p], traced_peak_mb(cmd[p]));
    }
  }

  std::vector<double> seconds[2];
  int pair = 0;
  for (auto _ : state) {
    double pair_s = 0.0;
    for (int k = 0; k < 2 && ok; ++k) {
      const int p = (pair + k) % 2;  // calvor first in even pairs, the other in odd ones
      if (first_run) forget_cache();
      const RunResult r = run(cmd[p], &quiet);
      ok = r.code == 0;
      seconds[p].push_back(r.seconds);
      pair_s += r.seconds;
    }
    if (!ok) {
      state.SkipWithError("a program did not render the note");
      break;
    }
    state.SetIterationTime(pair_s);
    ++pair;
  }
  posix_spawn_file_actions_destroy(&quiet);
  calvor::testing::remove_tree(dir);

  const double fast_s = median(seconds[0]);
  const double other_s = median(seconds[1]);
  const std::string other = how.other_name;
  state.counters["fast_ms"] = fast_s * 1e3;
  state.counters[other + "_ms"] = other_s * 1e3;
  state.counters[other + "_vs_fast"] = fast_s > 0.0 ? other_s / fast_s : 0.0;
  state.counters["fast_peak_rss_MB"] = peak[0];
  state.counters[other + "_peak_rss_MB"] = peak[1];
  state.counters["frame_size"] = frame_size;
  state.counters["differing_samples"] = differing;
  state.counters["largest_step"] = largest;
}
// Arguments: the note (0: the cache file is present, 1: a first run, which analyses the sample)
// and the threads (1: CALVOR_THREADS=1, 0: unset, calvor's own choice; calvor-literal always
// renders on one thread).
void BM_ProcessVsLiteral(benchmark::State& state) {
  compare_in_pairs(
      state, {CALVOR_LITERAL_BINARY, "literal", state.range(0) == 1, state.range(1) == 1, nullptr});
}
// 21 pairs each: the medians stand on enough runs, and the four take about half a minute.
BENCHMARK(BM_ProcessVsLiteral)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Against an earlier build of calvor named by CALVOR_BENCH_BASELINE (its Release tree's
// calvor, built the same way), on one thread. Arguments: the vector path (0 plain .. 3 512-bit,
// CALVOR_VECTOR for both) and the note as above. Skipped without the variable.
void BM_ProcessVsBaseline(benchmark::State& state) {
  const char* baseline = std::getenv("CALVOR_BENCH_BASELINE");
  if (baseline == nullptr || *baseline == '\0') {
    state.SkipWithError("CALVOR_BENCH_BASELINE names no earlier calvor");
    return;
  }
  static const char* const kPaths[4] = {"plain", "128", "256", "512"};
  compare_in_pairs(state,
                   {baseline, "baseline", state.range(1) == 1, true, kPaths[state.range(0)]});
}
BENCHMARK(BM_ProcessVsBaseline)
    ->ArgsProduct({{3, 2, 1, 0}, {0, 1}})
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // __linux__
