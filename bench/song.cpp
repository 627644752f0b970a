// A host rendering a song: 300 notes of four samples (their cache files present), started as a
// host starts them, P calvor processes at a time (the next one as soon as one ends), once with
// calvor's own choice of threads and once with CALVOR_THREADS=1, in pairs whose order
// alternates, so that a shared machine's drift falls on both alike. P: 1, the processors the
// benchmark may use, and twice as many. Counters: the medians of the song's wall time and
// processor time (the user and system time of all its processes) with the default and with one
// thread, and their ratios (default / one thread). Linux only: posix_spawn and wait.
#include <benchmark/benchmark.h>

#ifdef __linux__

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "processes.h"
#include "support/wav_fixture.h"

extern char** environ;

namespace {

using calvor::bench::Command;
using calvor::bench::median;

constexpr int kRate = 44100;
constexpr int kNotes = 300;
constexpr int kSamples = 4;

// The song's wall time and processor time, or ok false when a note could not be rendered.
struct SongTime {
  bool ok = true;
  double wall_s = 0.0;
  double cpu_s = 0.0;
};

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; }

double children_cpu_s() {
  rusage r;
  getrusage(RUSAGE_CHILDREN, &r);
  return seconds_of(r.ru_utime) + seconds_of(r.ru_stime);
}

SongTime render_song(const std::vector<Command>& notes, int at_once,
                     const posix_spawn_file_actions_t* quiet) {
  SongTime t;
  const double cpu0 = children_cpu_s();
  const auto t0 = std::chrono::steady_clock::now();
  size_t next = 0;
  int running = 0;
  while (next < notes.size() || running > 0) {
    while (running < at_once && next < notes.size()) {
      const Command& c = notes[next++];
      pid_t pid = 0;
      if (posix_spawn(&pid, c.argv[0], quiet, nullptr, c.argv.data(), c.env.data()) != 0) {
        t.ok = false;
        continue;
      }
      ++running;
    }
    if (running == 0) break;
    int status = 0;
    if (wait(&status) < 0) break;
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) t.ok = false;
  }
  t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.cpu_s = children_cpu_s() - cpu0;
  return t;
}

// Argument: processes at once (0: the processors, -2: twice as many).
void BM_Song(benchmark::State& state) {
  const int processors = calvor::processor_count();
  const int asked = static_cast<int>(state.range(0));
  const int at_once = asked == 0 ? processors : asked < 0 ? -asked * processors : asked;
  state.SetLabel(std::to_string(at_once) + " processes at once on " + std::to_string(processors) +
                 " processors");

  const std::string dir = calvor::testing::temp_dir("bench_song");
  const double base_hz[kSamples] = {196.0, 220.0, 262.0, 330.0};
  std::vector<std::string> samples;
  for (int k = 0; k < kSamples; ++k) {
    samples.push_back(dir + "/voice" + std::to_string(k) + ".wav");
    const double f = base_hz[k];
    calvor::testing::write_bytes(
        samples.back(), calvor::testing::wave_image(
                            calvor::testing::synth_voice(
                                2 * kRate, kRate,
                                [f](double s) {
                                  return f *
                                         std::pow(2.0, 0.3 / 12.0 * std::sin(2.0 * M_PI * 5.0 * s));
                                }),
                            1, kRate));
  }
  const char* tones[6] = {"C4", "D4", "E4", "G4", "A4", "C5"};
  std::vector<Command> song[2];  // 0: calvor's own choice, 1: one thread
  for (int mode = 0; mode < 2; ++mode) {
    const std::vector<std::string> env = calvor::bench::environment_without(
        environ, {"CALVOR_THREADS="},
        mode == 1 ? std::vector<std::string>{"CALVOR_THREADS=1"} : std::vector<std::string>{});
    for (int i = 0; i < kNotes; ++i) {
      Command c;
      c.words = {CALVOR_BINARY,
                 samples[static_cast<size_t>(i % kSamples)],
                 dir + "/note" + std::to_string(i) + ".wav",
                 tones[i % 6],
                 "100",
                 "",
                 "0",
                 std::to_string(300 + (i * 53) % 700),
                 "120",
                 "44",
                 "100",
                 "100"};
      c.env_words = env;
      c.seal();
      song[mode].push_back(std::move(c));
    }
  }

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

  // The first note of each sample makes its cache files; the song then finds them present.
  std::vector<Command> first(song[1].begin(), song[1].begin() + kSamples);
  bool ok = render_song(first, 1, &quiet).ok;

  std::vector<double> wall[2], cpu[2];
  int pair = 0;
  for (auto _ : state) {
    if (!ok) break;
    double pair_s = 0.0;
    for (int k = 0; k < 2 && ok; ++k) {
      const int mode = (pair + k) % 2;  // the default first in even pairs
      const SongTime t = render_song(song[mode], at_once, &quiet);
      ok = t.ok;
      wall[mode].push_back(t.wall_s);
      cpu[mode].push_back(t.cpu_s);
      pair_s += t.wall_s;
    }
    state.SetIterationTime(pair_s);
    ++pair;
  }
  if (!ok) state.SkipWithError("a note was not rendered");
  posix_spawn_file_actions_destroy(&quiet);
  calvor::testing::remove_tree(dir);

  const double wall_default = median(wall[0]), wall_one = median(wall[1]);
  const double cpu_default = median(cpu[0]), cpu_one = median(cpu[1]);
  state.counters["default_wall_s"] = wall_default;
  state.counters["one_thread_wall_s"] = wall_one;
  state.counters["wall_vs_one_thread"] = wall_one > 0.0 ? wall_default / wall_one : 0.0;
  state.counters["default_cpu_s"] = cpu_default;
  state.counters["one_thread_cpu_s"] = cpu_one;
  state.counters["cpu_vs_one_thread"] = cpu_one > 0.0 ? cpu_default / cpu_one : 0.0;
}
// Seven pairs each: a median of seven, and the three songs take about a minute on 15 processors.
BENCHMARK(BM_Song)->Arg(1)->Arg(0)->Arg(-2)->Iterations(7)->UseManualTime()->Unit(
    benchmark::kSecond);

}  // namespace

#endif  // __linux__
