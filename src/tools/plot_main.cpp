// calvor-plot: draws a voice sample's pitch table over its waveform as an SVG picture, to check a
// sample for octave errors and missed voiced stretches by eye.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/progress.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace calvor {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: calvor-plot [options] SAMPLE\n"
    "Draws the pitch table of a WAVE or AIFF sample over its waveform as an SVG picture.\n"
    "The table is the sample's .frq cache file when it is valid, else a fresh analysis\n"
    "(nothing is written beside the sample).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the picture to FILE (default: SAMPLE.svg)\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 picture written, 1 sample unreadable or picture not written, 2 usage error.\n";

int usage_error(const char* message, const char* arg) {
  std::fprintf(stderr, "calvor-plot: %s%s\n", message, arg);
  std::fprintf(stderr, "Try 'calvor-plot --help'.\n");
  return kExitUsage;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char** argv) {
  const char* sample_path = nullptr;
  std::string output;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options_done || a[0] != '-' || a[1] == '\0') {
      if (sample_path != nullptr) return usage_error("more than one sample: ", a);
      sample_path = a;
    } else if (std::strcmp(a, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
      if (i + 1 >= argc) return usage_error("missing file name after ", a);
      output = argv[++i];
    } else if (std::strncmp(a, "--output=", 9) == 0) {
      output = a + 9;
    } else {
      return usage_error("unknown option: ", a);
    }
  }
  if (sample_path == nullptr) return usage_error("no sample given", "");
  if (output.empty()) output = std::string(sample_path) + ".svg";

  set_progress_enabled(false);
  build_pitch_scale();

  ToolSample sample;
  std::string detail;
  const SampleFailure failure = read_tool_sample(sample_path, &sample, &detail);
  if (failure != SampleFailure::kNone) {
    std::printf("calvor-plot: %s: %s%s%s%s\n", sample_path, sample_failure_text(failure),
                detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
    return kExitFailed;
  }
  FrequencyTable table;
  std::string source;
  if (read_valid_cache(sample_path, sample, &table)) {
    source = "table from " + base_name(cache_file_name(sample_path, ".frq"));
  } else if (analyse_tool_sample(sample, &table) == SampleFailure::kNone) {
    source = "fresh analysis (not saved)";
  } else {
    table = FrequencyTable();
    source = "fresh analysis: no voiced hop";
    std::printf("calvor-plot: %s: no voiced hop\n", sample_path);
  }

  const std::string svg = render_pitch_svg(sample, table, base_name(sample_path), source);
  std::FILE* f = std::fopen(output.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) {
    ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) {
    std::printf("calvor-plot: cannot write %s\n", output.c_str());
    return kExitFailed;
  }
  std::printf("wrote %s\n", output.c_str());
  return 0;
}

}  // namespace

}  // namespace calvor

// The command line reaches the run as UTF-8 on every system; Windows hands it over as UTF-16.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return calvor::run_program(argc, argv, calvor::run); }
#else
int main(int argc, char** argv) { return calvor::run_program(argc, argv, calvor::run); }
#endif
