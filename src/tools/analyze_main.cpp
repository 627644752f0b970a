// calvor-analyze: computes the cache files of every voice sample under the given paths, on all
// cores, exactly as `calvor` would compute them one run at a time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/vector_paths.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace calvor {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxJobs = 1024;

const char kUsage[] =
    "Usage: calvor-analyze [options] PATH...\n"
    "Writes the frequency-table cache file (.frq) that calvor would write for every WAVE and\n"
    "AIFF sample in PATH (files, or folders searched recursively for *.wav and *.aiff).\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N   analyse N samples at once (default: the number of cores)\n"
    "  -f, --force    analyse also samples whose cache file is already valid\n"
    "  -s, --stale    analyse again samples whose cache file is stale (older than the\n"
    "                 sample, or too short for it); without it they are only named\n"
    "  -t, --text     also write the text cache file (.frt)\n"
    "  -q, --quiet    print only failures and warnings\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 no sample failed, 1 some failed, 2 usage error.\n";

const char kMisnamedText[] = "not read as AIFF by calvor (rename to .aiff)";

int usage_error(const char* message, const char* arg) {
  std::fprintf(stderr, "calvor-analyze: %s%s\n", message, arg);
  std::fprintf(stderr, "Try 'calvor-analyze --help'.\n");
  return kExitUsage;
}

bool read_jobs(const char* text, int* jobs) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > kMaxJobs) return false;
  *jobs = static_cast<int>(v);
  return true;
}

std::string reason(const BatchItem& item) {
  std::string r = sample_failure_text(item.failure);
  if (!item.detail.empty()) r += " (" + item.detail + ")";
  return r;
}

// The line that names an item needing the user's attention; "" for one analysed or skipped.
std::string warning_line(const BatchItem& item) {
  switch (item.outcome) {
    case BatchOutcome::kFailed:
      return "failed: " + item.path + ": " + reason(item);
    case BatchOutcome::kStale:
      return "stale: " + item.path + ": " + item.detail + " (kept; --stale analyses it again)";
    case BatchOutcome::kMisnamed:
      return "ignored: " + item.path + ": " + kMisnamedText;
    default:
      return "";
  }
}

// Progress on standard output: one line rewritten in place on a terminal, with the warnings
// above it as they come; elsewhere (logs, pipes) a line per sample, in path order whatever the
// order the jobs finish in, so that two runs over one library print the same lines.
struct Reporter {
  const std::vector<BatchItem>* items = nullptr;
  bool terminal = false;
  bool quiet = false;
  std::chrono::steady_clock::time_point start;
  size_t done = 0;
  std::vector<bool> finished;  // per item, set once its outcome is final
  size_t printed = 0;          // items before this have their line out (not on a terminal)
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_item_line(const Reporter& r, const BatchItem& item) {
  const std::string warning = warning_line(item);
  if (!warning.empty()) {
    std::printf("%s\n", warning.c_str());
  } else if (!r.quiet) {
    std::printf("%s: %s\n", item.outcome == BatchOutcome::kAnalysed ? "analysed" : "skipped",
                item.path.c_str());
  }
}

void report_done(Reporter* r, size_t index) {
  const std::vector<BatchItem>& items = *r->items;
  ++r->done;
  r->finished[index] = true;
  const size_t total = items.size();
  if (!r->terminal) {
    while (r->printed < total && r->finished[r->printed]) print_item_line(*r, items[r->printed++]);
    std::fflush(stdout);
    return;
  }
  std::fputs("\r\033[K", stdout);
  const std::string warning = warning_line(items[index]);
  if (!warning.empty()) std::printf("%s\n", warning.c_str());
  if (!r->quiet) {
    const double elapsed = seconds_since(r->start);
    const double rate = elapsed > 0 ? static_cast<double>(r->done) / elapsed : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - r->done) / rate : 0.0;
    const long left_s = left < 1e9 ? static_cast<long>(left + 0.5) : 999999999L;
    std::printf("%zu/%zu  %.1f samples/s  %ld:%02ld left", r->done, total, rate, left_s / 60,
                left_s % 60);
  }
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  BatchOptions opt;
  const unsigned cores = std::thread::hardware_concurrency();
  opt.jobs = cores > 0 ? (cores < kMaxJobs ? static_cast<int>(cores) : kMaxJobs) : 1;
  bool quiet = false;
  std::vector<std::string> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (options_done || a[0] != '-' || a[1] == '\0') {
      paths.push_back(a);
    } else if (std::strcmp(a, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      std::printf("calvor-analyze %s\n", CALVOR_VERSION);
      return 0;
    } else if (std::strcmp(a, "-f") == 0 || std::strcmp(a, "--force") == 0) {
      opt.force = true;
    } else if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "--stale") == 0) {
      opt.stale = true;
    } else if (std::strcmp(a, "-t") == 0 || std::strcmp(a, "--text") == 0) {
      opt.text = true;
    } else if (std::strcmp(a, "-q") == 0 || std::strcmp(a, "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(a, "-j") == 0 || std::strcmp(a, "--jobs") == 0) {
      if (i + 1 >= argc) return usage_error("missing number after ", a);
      if (!read_jobs(argv[++i], &opt.jobs)) return usage_error("bad job count: ", argv[i]);
    } else if (std::strncmp(a, "--jobs=", 7) == 0) {
      if (!read_jobs(a + 7, &opt.jobs)) return usage_error("bad job count: ", a + 7);
    } else if (std::strncmp(a, "-j", 2) == 0) {
      if (!read_jobs(a + 2, &opt.jobs)) return usage_error("bad job count: ", a + 2);
    } else {
      return usage_error("unknown option: ", a);
    }
  }
  if (paths.empty()) return usage_error("no sample or folder given", "");

  build_pitch_scale();  // process-wide and read-only from here on, before any thread starts

  std::vector<BatchItem> items;
  for (const std::string& p : collect_samples(paths)) {
    BatchItem item;
    item.path = p;
    items.push_back(item);
  }
  Reporter reporter;
  reporter.items = &items;
  reporter.terminal = stdout_is_terminal();
  reporter.quiet = quiet;
  reporter.start = std::chrono::steady_clock::now();
  reporter.finished.assign(items.size(), false);
  run_batch(&items, opt, [&reporter](size_t i) { report_done(&reporter, i); });
  if (reporter.terminal) std::fputs("\r\033[K", stdout);

  size_t analysed = 0, skipped = 0, stale = 0, misnamed = 0, failed = 0;
  for (const BatchItem& item : items) {
    if (item.outcome == BatchOutcome::kAnalysed) ++analysed;
    if (item.outcome == BatchOutcome::kSkipped) ++skipped;
    if (item.outcome == BatchOutcome::kStale) ++stale;
    if (item.outcome == BatchOutcome::kMisnamed) ++misnamed;
    if (item.outcome == BatchOutcome::kFailed) ++failed;
  }
  if (!quiet) {
    const double elapsed = seconds_since(reporter.start);
    std::printf("%zu analysed, %zu skipped, %zu stale, %zu failed", analysed, skipped, stale,
                failed);
    if (misnamed > 0) std::printf(", %zu not read as AIFF", misnamed);
    std::printf(" in %.1f s (%d job%s)\n", elapsed, opt.jobs, opt.jobs == 1 ? "" : "s");
    // Everything that needs a look, together at the end of a long log.
    for (const BatchItem& item : items) {
      const std::string warning = warning_line(item);
      if (!warning.empty()) std::printf("  %s\n", warning.c_str());
    }
  }
  std::fflush(stdout);
  return failed > 0 ? kExitFailed : 0;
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
