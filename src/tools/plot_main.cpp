// calvor-plot: draws a voice sample's pitch table over its waveform as an SVG picture, to check a
// sample for octave errors and missed voiced stretches by eye.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/vector_paths.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace calvor {

namespace {

// Parses the whole command line before any sample is touched, so a usage error leaves no picture
// behind. Each sample then passes through plot_one: it is read, given a table from its cache file
// or from a fresh analysis, rendered to one SVG string in memory and written out. Samples share
// nothing but the pitch scale, built once before the first of them, and the flag that becomes the
// exit status.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: calvor-plot [options] SAMPLE...\n"
    "Draws the pitch table of each WAVE or AIFF sample over its waveform as an SVG picture.\n"
    "The table is the sample's cache file when calvor would use it (a stale one is drawn\n"
    "with a warning), else a fresh analysis (nothing is written beside the sample).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the picture to FILE (one sample only; default: SAMPLE.svg)\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "\n"
    "Exit status: 0 all pictures written, 1 a sample unreadable or a picture not written,\n"
    "2 usage error.\n";

// The two strings are printed with nothing between them, so a message that names an argument
// brings its own trailing space. The exit status is returned so that a caller can report and leave
// in one statement.
int usage_error(const char* message, const char* arg) {
  std::fprintf(stderr, "calvor-plot: %s%s\n", message, arg);
  std::fprintf(stderr, "Try 'calvor-plot --help'.\n");
  return kExitUsage;
}

// Going through u8path keeps Japanese names intact on Windows, where a plain narrow string would
// be read in the system code page. "voices/a.wav" gives "a.wav".
std::string base_name(const std::string& path) {
  return std::filesystem::u8path(path).filename().u8string();
}

// Draws one sample into output; false (with a message) when the sample cannot be read or the
// picture cannot be written.
bool plot_one(const std::string& sample_path, const std::string& output) {
  const char* path = sample_path.c_str();
  ToolSample sample;
  std::string detail;
  const SampleFailure failure = read_tool_sample(path, &sample, &detail);
  if (failure != SampleFailure::kNone) {
    // The brackets appear only around a non-empty detail: "a.wav: not 16-bit (24 bits per
    // sample)", but "a.wav: not enough memory".
    std::printf("calvor-plot: %s: %s%s%s%s\n", path, sample_failure_text(failure),
                detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
    return false;
  }
  FrequencyTable table;
  std::string source, warning;
  ToolCache cache = find_tool_cache(path, sample);
  if (cache.found) {
    // The table is moved out, so nothing below may read cache.table; stale_reason needs only the
    // file name, the flags and the counts.
    table = std::move(cache.table);
    pad_frequency_table(&table, cache.needed);  // what calvor renders from
    source = "table from " + base_name(cache.file);
    if (cache_is_stale(cache)) {
      const std::string reason = stale_reason(cache);
      warning = "stale cache: " + reason +
                "; calvor still uses it, calvor-analyze --stale makes it again";
      std::printf("calvor-plot: %s: stale cache: %s\n", path, reason.c_str());
    }
  } else {
    const SampleFailure analysed = analyse_tool_sample(sample, &table);
    if (analysed == SampleFailure::kNone) {
      source = "fresh analysis (not saved)";
    } else {
      // A failed analysis still gives a picture: the empty table drops any partial result, the
      // waveform is drawn with a note that no pitch was found, and the sample counts as a success
      // once the file is written.
      table = FrequencyTable();
      source = std::string("fresh analysis: ") + sample_failure_text(analysed);
      std::printf("calvor-plot: %s: %s\n", path, sample_failure_text(analysed));
    }
  }

  const std::string svg = render_pitch_svg(sample, table, base_name(sample_path), source, warning);
  if (!write_file_atomically(output.c_str(), svg.data(), svg.size(), false)) {
    std::printf("calvor-plot: cannot write %s\n", output.c_str());
    return false;
  }
  std::printf("wrote %s\n", output.c_str());
  return true;
}

int run(int argc, char** argv) {
  std::vector<std::string> samples;
  std::string output;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" and an empty argument count as sample names, as does everything after "--". a[1]
    // is read only once a[0] is known to be '-', so an empty string is not read past its end.
    if (options_done || a[0] != '-' || a[1] == '\0') {
      samples.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      std::printf("calvor-plot %s\n", CALVOR_VERSION);
      return 0;
    } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
      // The next argument is taken whatever it looks like, so "-o --help" names a file "--help".
      // When the option is repeated, the last name wins.
      if (i + 1 >= argc) return usage_error("missing file name after ", a);
      output = argv[++i];
    } else if (std::strncmp(a, "--output=", 9) == 0) {
      // 9 is the length of "--output=". An empty value is the same as giving no name, and the
      // default SAMPLE.svg applies.
      output = a + 9;
    } else {
      return usage_error("unknown option: ", a);
    }
  }
  if (samples.empty()) return usage_error("no sample given", "");
  // Checked after the loop because samples may follow the option.
  if (!output.empty() && samples.size() > 1) {
    return usage_error("--output names one picture, but more than one sample is given: ",
                       samples[1].c_str());
  }

  build_pitch_scale();

  // In the loop plot_one stands to the left of &&, so it runs for each sample; with the operands
  // swapped, the first failure would skip the rest.
  bool all_written = true;
  for (const std::string& sample : samples) {
    // A sample that fails is reported and the others are still drawn.
    all_written = plot_one(sample, output.empty() ? sample + ".svg" : output) && all_written;
  }
  std::fflush(stdout);
  return all_written ? 0 : kExitFailed;
}

}  // namespace

}  // namespace calvor

// The command line reaches the run as UTF-8 on every system; Windows hands it over as UTF-16.
// CALVOR_VECTOR caps the vector path before any work.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  calvor::cap_vector_path_from_environment();
  return calvor::run_program(argc, argv, calvor::run);
}
#else
int main(int argc, char** argv) {
  calvor::cap_vector_path_from_environment();
  return calvor::run_program(argc, argv, calvor::run);
}
#endif
