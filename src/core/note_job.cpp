// One note from its job to its samples and file: the sample, its table, the timing plan, the
// pitch curve, the engine and the output stage, in the order the command line has always run
// them and with the lines it prints.
#include <climits>
#include <exception>
#include <new>
#include <string>

#include "core/core.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace calvor {

std::string resolve_path(const std::string& folder, const char* path) {
  if (path == nullptr) return std::string();
  // An empty path stays empty even with a folder, which lets render_note_job recognise a missing
  // output name.
  if (folder.empty() || path[0] == '\0' || is_absolute_path(path)) return path;
  std::string joined = folder;
  const char last = joined.back();
  // Folder "a/" with "b.wav" gives "a/b.wav"; folder "a" first gets the platform's separator.
  if (last != '/' && last != '\\') joined.push_back(path_separator());
  return joined + path;
}

namespace {

// The sample of the job, checked.
SampleOutcome load_job_sample(const AnalysisJob& job, const std::string& infile,
                              const Reporter* report, LoadedSample* sample, FrequencyTable* table) {
  if (job.memory != nullptr) return load_memory_sample(*job.memory, sample);
  bool delivered = false;
  if (job.module_file != nullptr) {
    delivered = fetch_from_module(job.module_file, job.module_path, job.infile, kExtraFrames,
                                  report, sample, table);
    report_text(report, "load from module\n");
  }
  if (!delivered) return load_sample_file(infile.c_str(), report, sample);
  return check_sample_format(sample);
}

// The table of the job; false when none can be had.
bool job_table(const AnalysisJob& job, const std::string& infile, const LoadedSample& sample,
               const Reporter* report, FrequencyTable* table) {
  const size_t entries = table_entries(sample.frame_count);
  if (job.table != nullptr) {
    if (job.table->freq.empty()) return false;
    *table = *job.table;
    pad_frequency_table(table, entries);
    return true;
  }
  if (!table->freq.empty()) {
    // A module's table may be shorter than the sample; its last entry stands for the rest.
    pad_frequency_table(table, entries);
    return true;
  }
  TableSource origin;
  origin.cache = job.cache;
  origin.analyse_again = job.flags.analyse_again;
  origin.write_text_table = job.flags.write_text_table;
  origin.keep_outliers = job.flags.keep_outliers;
  origin.threads = job.threads;
  if (!job.frq_path.empty() || !job.frt_path.empty() || job.memory != nullptr) {
    origin.frq_path = resolve_path(job.base_dir, job.frq_path.c_str());
    origin.frt_path = resolve_path(job.base_dir, job.frt_path.c_str());
  } else {
    origin.frq_path = cache_file_name(infile.c_str(), ".frq");
    origin.frt_path = cache_file_name(infile.c_str(), ".frt");
  }
  *table = FrequencyTable();
  return obtain_frequency_table(origin, sample.samples.data(), sample.analysed_frames,
                                sample.fmt.channels, sample.fmt.sampleRate, report, table) &&
         !table->freq.empty();
}

// The outcome of a sample's loading: kOk, kSampleUnreadable, kSampleFormat or kNoMemory.
JobOutcome sample_job_outcome(const SampleOutcome& sample) {
  JobOutcome o;
  o.sample = sample;
  switch (sample.status) {
    case SampleStatus::kOk:
      o.outcome = Outcome::kOk;
      break;
    case SampleStatus::kUnreadable:
    case SampleStatus::kNoSamples:
      o.outcome = Outcome::kSampleUnreadable;
      break;
    case SampleStatus::kAiff:
      o.outcome = sample.aiff == AiffStatus::kCannotOpen ? Outcome::kSampleUnreadable
                                                         : Outcome::kSampleFormat;
      break;
    case SampleStatus::kNotRiff:
    case SampleStatus::kNotWave:
    case SampleStatus::kNoWaveData:
    case SampleStatus::kNot16Bit:
    case SampleStatus::kBadBlockAlign:
    case SampleStatus::kBadMemory:
      o.outcome = Outcome::kSampleFormat;
      break;
    case SampleStatus::kNoMemory:
      o.outcome = Outcome::kNoMemory;
      break;
  }
  return o;
}

JobOutcome outcome_of(Outcome outcome) {
  JobOutcome o;
  o.outcome = outcome;
  return o;
}

// The sample and its table.
JobOutcome job_sample_and_table(const AnalysisJob& job, const Reporter* report,
                                LoadedSample* sample, FrequencyTable* table) {
  const std::string infile = resolve_path(job.base_dir, job.infile);
  const JobOutcome loaded = sample_job_outcome(load_job_sample(job, infile, report, sample, table));
  if (loaded.outcome != Outcome::kOk) return loaded;
  if (!job_table(job, infile, *sample, report, table)) return outcome_of(Outcome::kNoTable);
  return loaded;
}

// The note from its sample to its file.
JobOutcome note_of_job(const NoteJob& job, const Reporter* report, NoteResult* result) {
  const RunArguments& args = job.args;
  const FlagSettings& flags = job.flags;

  LoadedSample& sample = result->sample;
  FrequencyTable table;
  const JobOutcome loaded = job_sample_and_table(job, report, &sample, &table);
  if (loaded.outcome != Outcome::kOk) return loaded;

  const double base_frequency = args.tone_hz > 0.0
                                    ? args.tone_hz
                                    : tone_frequency(args.tone, flags.transpose, table.freq_avg);

  NoteTiming timing;
  const Outcome planned =
      plan_timing(sample.frame_count, args.offset_samples, args.length_req, args.fixed_length,
                  args.endblank, args.velocity_factor, flags.min_stretch_ratio, &timing);
  if (planned != Outcome::kOk) return outcome_of(planned);

  PitchCurve curve;
  const Outcome curved = make_pitch_curve(base_frequency, timing.output_length, args.tempo,
                                          args.bend, args.bend_cents, args.bend_count, &curve);
  if (curved != Outcome::kOk) return outcome_of(curved);

  RenderRequest rq;
  choose_frame_size(flags.frame_choice, sample.fmt.sampleRate, table.freq_avg, &rq.frame_size,
                    &rq.step_size);
  report_printf(report, "frameSize=%d\n", rq.frame_size);
  report_printf(report, "stepSize=%d\n", rq.step_size);

  DoubleArray output = make_zeroed_doubles(static_cast<size_t>(timing.output_length));
  if (!output) return outcome_of(Outcome::kNoMemory);
  rq.pitch_curve = curve.frequencies.get();
  rq.point_count = curve.point_count;
  rq.pitch_step = curve.pitch_step;
  rq.freq_table = table.freq.data();
  rq.freq_count = table.freq.size() > static_cast<size_t>(INT32_MAX)
                      ? INT32_MAX
                      : static_cast<int>(table.freq.size());
  rq.freq_avg = table.freq_avg;
  rq.fixed_samples = timing.fixed_samples;
  rq.velocity_factor = timing.velocity_factor;
  rq.stretch_ratio = timing.stretch_ratio;
  rq.modulation_factor = args.modulation_factor;
  rq.offset_samples = timing.offset_samples;
  rq.source.samples = sample.samples.data();
  rq.source.frames = sample.sample_frames;
  rq.source.channels = sample.fmt.channels;
  rq.source.sample_rate = static_cast<double>(sample.fmt.sampleRate);
  rq.settings = flags.engine;
  rq.report = report;
  rq.threads = job.threads;
  // The frame sizes chosen above are the engine's own: a refusal is the program's fault.
  if (!render_request(rq, output.get(), timing.output_length))
    return outcome_of(Outcome::kInternal);

  const int32_t n = timing.output_length;
  const double gain = finish_note_level(output.get(), n, flags, args.volume_factor);
  result->note.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    result->note[static_cast<size_t>(i)] = output_sample(gain * output[i]);
  if (!job.write_file) return outcome_of(Outcome::kOk);

  const std::string outfile = resolve_path(job.base_dir, args.outfile);
  const std::vector<unsigned char> file = wav_file_image(result->note.data(), n);
  report_printf(report, "Output file: %s       \n", args.outfile ? args.outfile : "");
  // A note that did not land must not look like one that did: the host would take whatever
  // file is under the name. Hosts pick the note up at once; it need not survive a power cut.
  if (outfile.empty() || !write_file_atomically(outfile.c_str(), file.data(), file.size(), false))
    return outcome_of(Outcome::kNoteNotWritten);
  return outcome_of(Outcome::kOk);
}

// What body returns, kNoMemory when it throws std::bad_alloc, kInternal for any other throw of
// the standard library; then the outcome's lines.
template <typename Body>
JobOutcome reported(const Reporter* report, Body body) {
  JobOutcome o;
  try {
    o = body();
  } catch (const std::bad_alloc&) {
    o = outcome_of(Outcome::kNoMemory);
  } catch (const std::exception&) {
    o = outcome_of(Outcome::kInternal);
  }
  report_outcome(report, o);
  return o;
}

}  // namespace

JobOutcome obtain_job_table(const AnalysisJob& job, const Reporter* report, LoadedSample* sample,
                            FrequencyTable* table) {
  return reported(report, [&] { return job_sample_and_table(job, report, sample, table); });
}

JobOutcome render_note_job(const NoteJob& job, const Reporter* report, NoteResult* result) {
  return reported(report, [&] { return note_of_job(job, report, result); });
}

}  // namespace calvor
