// Fuzz body of a whole note: a fuzzed WAVE sample rendered by run_calvor with one of a few fixed
// argument sets, in a folder of its own that is emptied after every input. The first byte picks
// the argument set, the second the frequency table: most inputs find a cache file beside the
// sample (the analysis is far slower than the note under the fuzzer's instrumentation), one in
// eight has none and runs the analysis.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/core.h"
#include "driver/driver.h"
#include "freqtable/freqtable.h"
#include "fuzz_bodies.h"

namespace calvor::fuzz {

namespace {

// Short notes (tens of milliseconds) so that every input renders in milliseconds. Arguments
// after the program name: infile outfile tone velocity flags offset length fixed endblank
// volume modulation [tempo bend].
const std::vector<std::vector<std::string>> kArgumentSets = {
    {"A4", "100", "", "0", "12", "4", "0", "100", "100"},
    {"C3", "150", "f1H50P100", "5", "15", "8", "-20", "150", "-50"},
    {"200", "0", "f3", "0", "10", "0", "10", "50", "200", "!480", "AAB/#3#f/gA//"},
    {"A#5", "100", "f2Y30K-50B80g-40n100A20s0L5F1.5m0", "1", "12", "4", "0", "100", "0"},
    {"1e308", "100", "NT", "0", "10", "4", "0", "200", "100", "!120", "Bk#2#"},
    {"-50", "100", "m2", "0", "10", "4", "0", "100", "100"},
};

void empty_dir(const std::string& dir);

// The folder of this process, made on first use. A plain array, so that it outlives every
// destructor and the exit handler below can still read it.
char g_work_dir[4096] = "/tmp";
bool g_work_dir_made = false;

void remove_work_dir() {
  empty_dir(g_work_dir);
  rmdir(g_work_dir);
}

std::string work_dir() {
  if (!g_work_dir_made) {
    g_work_dir_made = true;
    // In the system's temporary folder (which is not /tmp everywhere), named after the process.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; !ec && attempt < 100; ++attempt) {
      const std::string name =
          "calvor_fuzz_note_" + std::to_string(getpid()) + "_" + std::to_string(attempt);
      const std::string dir = (base / name).u8string();
      if (dir.size() < sizeof g_work_dir && std::filesystem::create_directory(base / name, ec)) {
        std::strcpy(g_work_dir, dir.c_str());
        std::atexit(remove_work_dir);
        break;
      }
      ec.clear();
    }
  }
  return g_work_dir;
}

// Table shapes for the cache file: ordinary, unvoiced, jumping, absurdly high, absurdly low,
// negative.
void write_table(const std::string& sample, int shape) {
  constexpr int kEntries = 48;
  double freq[kEntries];
  double amp[kEntries];
  for (int i = 0; i < kEntries; ++i) {
    amp[i] = 1000.0;
    switch (shape) {
      case 1:
        freq[i] = 150.0 + (i % 3);
        break;
      case 2:
        freq[i] = 0.0;
        break;
      case 3:
        freq[i] = i % 2 ? 80.0 : 1900.0;
        break;
      case 4:
        freq[i] = 1e12;
        break;
      case 5:
        freq[i] = 1e-9;
        break;
      case 6:
        freq[i] = -220.0;
        break;
      default:
        freq[i] = i % 5 ? 300.0 : 0.0;
        break;
    }
  }
  const double avg = shape == 4 ? 1e12 : (shape == 5 ? 1e-9 : 150.0);
  write_frq_file(sample.c_str(), freq, amp, kEntries, avg, kHop);
}

void empty_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(dir + "/" + name);
  }
  closedir(d);
  for (const std::string& n : names) std::remove(n.c_str());
}

}  // namespace

int fuzz_whole_note(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<std::string>& set = kArgumentSets[data[0] % kArgumentSets.size()];
  const int table_shape = data[1] % 8;
  const std::string dir = work_dir();
  empty_dir(dir);
  const std::string in = dir + "/in.wav";
  const std::string out = dir + "/out.wav";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) return 0;
  const size_t put = std::fwrite(data + 2, 1, size - 2, f);
  std::fclose(f);
  if (put != size - 2) return 0;
  if (table_shape != 0) write_table(in, table_shape);

  std::vector<std::string> args = {"calvor", in, out};
  args.insert(args.end(), set.begin(), set.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const int code = run_calvor(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  // Not enough memory (96) and an internal error (95) never come from these small notes.
  fuzz_require(code == 0 || code == -1 || code == 99 || code == 98 || code == 97, "exit code");
  // No file but the output and the cache files may remain; no temporary file.
  DIR* d = opendir(dir.c_str());
  if (d != nullptr) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      fuzz_require(name == "." || name == ".." || name == "in.wav" || name == "out.wav" ||
                       name == "in_wav.frq" || name == "in_wav.frt",
                   "no stray files");
    }
    closedir(d);
  }
  if (code != 0) fuzz_require(access(out.c_str(), F_OK) != 0, "no output after a failure");
  empty_dir(dir);
  return 0;
}

}  // namespace calvor::fuzz
