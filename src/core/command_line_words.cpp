// The command line's words for every outcome of the core: the lines it prints last and the exit
// code it ends with. The library hands the same lines to its line callback and reports the same
// exit code beside its own status.
#include <cstdio>
#include <new>
#include <string>

#include "core/core.h"

namespace calvor {

namespace {

constexpr char kFileOpenError[] = "file open error.\n\n";
constexpr char kNoMemoryLine[] = "Not enough memory error.\n";

// The WAVE reader's sample block that cannot be had ends the run as a file that cannot be read.
bool sample_block_not_had(const JobOutcome& o) {
  return o.outcome == Outcome::kNoMemory && o.sample.status == SampleStatus::kNoMemory;
}

void report_sample_lines(const Reporter* report, const SampleOutcome& s) {
  switch (s.status) {
    case SampleStatus::kAiff:
      report_text(report, aiff_status_message(s.aiff, s.bad_word).c_str());
      return;
    case SampleStatus::kNot16Bit:
      report_printf(report, "file format error.(16 bit only) %d\n", s.bits_per_sample);
      return;
    case SampleStatus::kBadBlockAlign:
      report_printf(report, "file format error.(block align %d, channels %d)\n", s.block_align,
                    s.channels);
      return;
    case SampleStatus::kBadMemory:  // a sample in memory has no command-line form
    case SampleStatus::kOk:
      return;
    case SampleStatus::kUnreadable:
    case SampleStatus::kNoSamples:
    case SampleStatus::kNotRiff:
    case SampleStatus::kNotWave:
    case SampleStatus::kNoWaveData:
    case SampleStatus::kNoMemory:
      report_text(report, kFileOpenError);
      return;
  }
}

}  // namespace

void report_outcome(const Reporter* report, const JobOutcome& o) {
  switch (o.outcome) {
    case Outcome::kOk:
    case Outcome::kNoTable:
      return;
    case Outcome::kBadUsage:
      report_text(report, "Usage is ...\n");
      report_text(report,
                  "calvor.exe <infile> <outfile> <tone> <velocity> <flags> <offset> <length_req> "
                  "<fixed_length> <endblank> <volume> <modulation>\n");
      return;
    case Outcome::kSampleUnreadable:
    case Outcome::kSampleFormat:
      // The AIFF reader's message is made on the heap.
      try {
        report_sample_lines(report, o.sample);
      } catch (const std::bad_alloc&) {
        report_text(report, kNoMemoryLine);
      }
      return;
    case Outcome::kInvalidParameter:
      report_text(report, "Invalid parameter error.\n");
      return;
    case Outcome::kNotEnoughSamples:
      report_text(report, "Not enough samples error.\n");
      return;
    case Outcome::kNoteNotWritten:
      report_text(report, "file write error.\n");
      return;
    case Outcome::kNoMemory:
      report_text(report, sample_block_not_had(o) ? kFileOpenError : kNoMemoryLine);
      return;
    case Outcome::kInternal:
      report_text(report, "Internal error.\n");
      return;
  }
}

int command_line_exit_code(const JobOutcome& o) {
  switch (o.outcome) {
    case Outcome::kOk:
      return 0;
    case Outcome::kBadUsage:
      return 9;
    case Outcome::kSampleUnreadable:
    case Outcome::kSampleFormat:
    case Outcome::kNoteNotWritten:
      return -1;
    case Outcome::kNoTable:
      return 99;
    case Outcome::kInvalidParameter:
      return 98;
    case Outcome::kNotEnoughSamples:
      return 97;
    case Outcome::kNoMemory:
      return sample_block_not_had(o) ? -1 : 96;
    case Outcome::kInternal:
      return 95;
  }
  return 95;
}

}  // namespace calvor
