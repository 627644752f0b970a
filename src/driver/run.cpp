// The run of one note: the version lines and the arguments at the edge, and the note itself from
// the core, whose every line goes to standard output.
#include <cstdio>
#include <new>
#include <string>

#include "common/workers.h"
#include "core/core.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace calvor {

namespace {

// The note of the arguments and the environment, its lines on standard output.
JobOutcome run_note(int argc, char** argv) {
  NoteJob job;
  if (!read_arguments(argc, argv, &job)) {
    JobOutcome usage;
    usage.outcome = Outcome::kBadUsage;
    report_outcome(stdout_reporter(), usage);
    return usage;
  }
  // The analysis and the frames on as many threads as CALVOR_THREADS asks (1: one thread), else
  // on the processors idle at start-up: a host that starts many notes at once keeps them busy
  // already, and more threads would only cost it processor time.
  std::string threads;
  job.threads =
      find_environment("CALVOR_THREADS", &threads) ? workers_from_text(threads.c_str()) : 0;
  if (job.threads == 0) job.threads = idle_worker_count(processor_load());
  // The sample: from the provider module when the environment names one, else from the file.
  // The run then works in the module's folder, where its relative paths are taken.
  std::string module, module_file;
  if (find_environment("loadmodule", &module)) {
    module_file = module_file_path(module.c_str());
    enter_module_folder(module.c_str());
    job.module_file = module_file.c_str();
    job.module_path = module.c_str();
  }
  NoteResult result;
  return render_note_job(job, stdout_reporter(), &result);
}

}  // namespace

int run_calvor(int argc, char** argv) {
  build_pitch_scale();
  std::printf("Calvor Ver0.11 test\n");
  std::printf("build 2010.04.22.1934\n");
  JobOutcome outcome;
  try {
    outcome = run_note(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory the edge itself could not have, before the note began.
    outcome.outcome = Outcome::kNoMemory;
    report_outcome(stdout_reporter(), outcome);
  }
  // Every line is out before the process ends, whatever its end.
  std::fflush(stdout);
  return command_line_exit_code(outcome);
}

}  // namespace calvor
