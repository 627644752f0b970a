// libcalvor's functions: each one checks what the caller passed, turns it into the core's job,
// runs the core inside the call environment and turns the outcome into a status and a message.
// No exception leaves a function: memory running out is CALVOR_ERROR_NO_MEMORY, anything else
// CALVOR_ERROR_INTERNAL.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/workers.h"
#include "core/core.h"
#include "lib/call_environment.h"
#include "lib/caller_struct.h"
#include "lib/calvor.h"
#include "platform/platform.h"

// A host on 32-bit x86 may call with the stack aligned to 4 bytes only; the library's SSE2 code
// expects 16.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define CALVOR_ENTRY __attribute__((force_align_arg_pointer))
#else
#define CALVOR_ENTRY
#endif

// The header's macros of these names call the _sized functions; here the functions of the
// first header's programs are defined under them.
#undef calvor_note_request_init
#undef calvor_analysis_request_init

// Two steps, because # turns its operand to text unexpanded: with CALVOR_VERSION defined as 0.12,
// CALVOR_STRINGIFY gives "0.12", where CALVOR_STRINGIFY2 used directly would give
// "CALVOR_VERSION".
#define CALVOR_STRINGIFY2(x) #x
#define CALVOR_STRINGIFY(x) CALVOR_STRINGIFY2(x)

namespace calvor {
namespace {

// A failure on its way out: status, calvor's exit code and the message.
struct Failure {
  // Starts as success, so whoever builds a Failure has to set the status; job_failure does so in
  // every case of its switch.
  calvor_status status = CALVOR_OK;
  int exit_code = 0;
  std::string message;
};

// Fills *error (when given) and returns status; allocates nothing, so that it also serves when
// memory has run out.
calvor_status fail(calvor_error* error, calvor_status status, int exit_code, const char* message) {
  calvor_error e;
  e.struct_size = sizeof e;
  e.status = status;
  e.exit_code = exit_code;
  // A message longer than 255 bytes is cut to fit, still zero-terminated. Going through "%s" keeps
  // a percent sign in a file name from being read as a format.
  std::snprintf(e.message, sizeof e.message, "%s", message);
  // Copies nothing when error is null or its struct_size is too small; the status is still
  // returned. The caller's own struct_size stays, since the copy starts after that field.
  give_caller_struct(e, error);
  return status;
}

calvor_status fill_error(calvor_error* error, const Failure& f) {
  return fail(error, f.status, f.exit_code, f.message.c_str());
}

// calvor's exit code for an outcome that has no more detail.
int exit_code_of(Outcome outcome) {
  // The fields besides outcome keep their defaults, so this suits outcomes decided here. An
  // outcome that comes from a job goes through job_failure, which hands the whole JobOutcome to
  // command_line_exit_code.
  JobOutcome o;
  o.outcome = outcome;
  return command_line_exit_code(o);
}

// Bad arguments found by the library share the exit code of an invalid parameter (98 in calvor.h),
// while the status keeps the two apart: CALVOR_ERROR_ARGUMENT here, CALVOR_ERROR_INVALID_PARAMETER
// from the core.
calvor_status argument_error(calvor_error* error, const char* message) {
  return fail(error, CALVOR_ERROR_ARGUMENT, exit_code_of(Outcome::kInvalidParameter), message);
}

// The body of a function, with every exception turned into a status.
template <typename Body>
calvor_status guarded(calvor_error* error, Body body) {
  try {
    // Declared inside the try block, so that a throw unwinds it first: the host's locale and
    // floating-point state are back before a catch handler runs.
    CallEnvironment environment;
    const calvor_status status = body();
    // A body that fails has filled *error itself; success is reported here, which also clears
    // whatever an earlier call left in the caller's struct.
    if (status == CALVOR_OK) fail(error, CALVOR_OK, 0, "");
    return status;
  } catch (const std::bad_alloc&) {
    return fail(error, CALVOR_ERROR_NO_MEMORY, exit_code_of(Outcome::kNoMemory), "out of memory");
  } catch (...) {
    return fail(error, CALVOR_ERROR_INTERNAL, exit_code_of(Outcome::kInternal), "internal error");
  }
}

// A note request with calvor's presets for the left-out arguments.
calvor_note_request note_request_presets() {
  // Zeroing gives the remaining presets: null pointers, cache 0 (CALVOR_CACHE_READ_WRITE) and
  // threads 0 (the calling thread alone).
  calvor_note_request rq = {};
  rq.struct_size = sizeof rq;
  // The numbers come from a default-made ArgumentValues, the same type
  // calvor_note_request_from_arguments has filled from a command line, so they are written down in
  // one place.
  const ArgumentValues presets;
  rq.velocity = presets.velocity;
  rq.offset_ms = presets.offset_ms;
  rq.length_ms = presets.length_req;
  rq.fixed_ms = presets.fixed_length;
  rq.endblank_ms = presets.endblank;
  rq.volume = presets.volume;
  rq.modulation = presets.modulation;
  return rq;
}

// Gives the core's lines to the caller's callback.
void forward_line(void* context, const char* text, size_t size) {
  // The context is the local copy of the request in render, not the caller's line_context, which
  // is passed on from that copy. on_line is not null here, as render installs this function only
  // when there is a callback.
  const calvor_note_request* rq = static_cast<const calvor_note_request*>(context);
  rq->on_line(rq->line_context, text, size);
}
void forward_analysis_line(void* context, const char* text, size_t size) {
  const calvor_analysis_request* rq = static_cast<const calvor_analysis_request*>(context);
  rq->on_line(rq->line_context, text, size);
}

// Gives the end of a sentence that sample_message begins: "the AIFF file a.aiff" and "is not
// 16-bit". With no default label, a compiler that checks switches over enums can point out a
// status added later.
std::string aiff_reason(AiffStatus status) {
  switch (status) {
    case AiffStatus::kCannotOpen:
      return "cannot be opened or read";
    case AiffStatus::kNotForm:
      return "is not a FORM file";
    case AiffStatus::kNotAiff:
      return "is not of the AIFF form type";
    case AiffStatus::kNot16Bit:
      return "is not 16-bit";
    case AiffStatus::kNoSsnd:
      return "has no sound data chunk, or a chunk runs past its end";
    case AiffStatus::kBadChannels:
      return "has a channel count that cannot be used";
    case AiffStatus::kBadRate:
      return "has a sample rate out of range";
    case AiffStatus::kOk:
      break;
  }
  return "was refused";
}

std::string sample_message(const SampleOutcome& o, const char* infile) {
  // infile is null for a sample in memory, and building a std::string from a null pointer is
  // undefined.
  const std::string name = infile != nullptr ? infile : "";
  switch (o.status) {
    case SampleStatus::kUnreadable:
      return "cannot open or read the sample file " + name;
    case SampleStatus::kNoSamples:
      return "the sample file " + name + " holds no samples";
    case SampleStatus::kNotRiff:
      return "the sample file " + name + " is not a RIFF file";
    case SampleStatus::kNotWave:
      return "the sample file " + name + " is not a WAVE file";
    case SampleStatus::kNoWaveData:
      return "the WAVE file " + name + " has no format or data chunk, or too much data";
    case SampleStatus::kNoMemory:
      break;  // the outcome's
    case SampleStatus::kAiff:
      return "the AIFF file " + name + " " + aiff_reason(o.aiff);
    case SampleStatus::kNot16Bit:
      return "the sample is not 16-bit";
    case SampleStatus::kBadBlockAlign:
      return "the sample's channel count or block align cannot be used";
    case SampleStatus::kBadMemory:
      return "the sample in memory has no frames, or a channel count or rate out of range";
    case SampleStatus::kOk:
      break;
  }
  return "the sample cannot be had";
}

// The library's words for an outcome of the core (not kOk).
Failure job_failure(const JobOutcome& o, const char* infile, const char* outfile) {
  Failure f;
  f.exit_code = command_line_exit_code(o);
  // A new Outcome needs its own case here: without one, f would keep CALVOR_OK and an empty
  // message, and the call would return success without a result.
  switch (o.outcome) {
    case Outcome::kOk:
    case Outcome::kBadUsage:  // the core never has the arguments' count to judge
    case Outcome::kInternal:
      f.status = CALVOR_ERROR_INTERNAL;
      f.message = "internal error";
      break;
    case Outcome::kSampleUnreadable:
    case Outcome::kSampleFormat:
      // Samples in memory come straight from the caller's struct, so an unusable frame count,
      // channel count or rate is a bad argument, not a bad sample file. The exit code still
      // follows the outcome.
      f.status =
          o.sample.status == SampleStatus::kBadMemory ? CALVOR_ERROR_ARGUMENT : CALVOR_ERROR_SAMPLE;
      f.message = sample_message(o.sample, infile);
      break;
    case Outcome::kNoTable:
      f.status = CALVOR_ERROR_NO_TABLE;
      f.message = "no frequency table could be had for the sample";
      break;
    case Outcome::kInvalidParameter:
      f.status = CALVOR_ERROR_INVALID_PARAMETER;
      f.message =
          "invalid parameter: the note does not fit the sample, or the tempo does not fit "
          "the pitch bend";
      break;
    case Outcome::kNotEnoughSamples:
      f.status = CALVOR_ERROR_NOT_ENOUGH_SAMPLES;
      f.message = "not enough samples for the note";
      break;
    case Outcome::kNoteNotWritten:
      f.status = CALVOR_ERROR_WRITE;
      f.message = std::string("cannot write the note file ") + (outfile ? outfile : "");
      break;
    case Outcome::kNoMemory:
      f.status = CALVOR_ERROR_NO_MEMORY;
      f.message = "out of memory";
      break;
  }
  return f;
}

// The fields of the sample and its cache files, common to both requests.
struct SourceFields {
  // All pointers here are the caller's, borrowed for the call. The order of the fields matters,
  // because source_fields fills them by position.
  const char* infile;
  const char* module;
  const int16_t* samples;
  size_t frames;
  int channels;
  uint32_t rate;
  const char* frq_path;
  const char* frt_path;
  int cache;
  const char* base_dir;
};

template <typename Request>
SourceFields source_fields(const Request& rq) {
  // Works for both request types because they name these fields alike. Keep the order of
  // SourceFields: swapping neighbours of one type, such as frq_path and frt_path, would still
  // compile.
  return SourceFields{rq.infile, rq.module,   rq.samples,  rq.frames, rq.channels,
                      rq.rate,   rq.frq_path, rq.frt_path, rq.cache,  rq.base_dir};
}

// The strings a job points into, kept alive for the call.
struct JobTexts {
  // set_job_source leaves pointers to these members in the job, so a JobTexts must outlive the
  // job's run and must not be moved or changed once the job is filled.
  std::string module, module_file;
  MemorySample memory;
};

// Fills the sample and cache part of *job from s; false (with *message) when s is not usable.
bool set_job_source(const SourceFields& s, AnalysisJob* job, JobTexts* texts,
                    std::string* message) {
  if (s.samples == nullptr && s.infile == nullptr) {
    *message = "neither a sample file nor samples in memory";
    return false;
  }
  // cache is a plain int in the request, so any number can arrive: 0, 1 and 2 are mapped, while 3
  // or -1 ends in the default branch and is refused.
  switch (s.cache) {
    case CALVOR_CACHE_READ_WRITE:
      job->cache = CachePolicy::kReadWrite;
      break;
    case CALVOR_CACHE_READ_ONLY:
      job->cache = CachePolicy::kReadOnly;
      break;
    case CALVOR_CACHE_NONE:
      job->cache = CachePolicy::kNone;
      break;
    default:
      *message = "unknown cache policy";
      return false;
  }
  job->infile = s.infile != nullptr ? s.infile : "";
  job->base_dir = s.base_dir != nullptr ? s.base_dir : "";
  // Samples in memory win over infile, and the module is then not asked. Frames, channels and rate
  // are not judged here; the core answers bad ones with kBadMemory, which job_failure turns into
  // an argument error.
  if (s.samples != nullptr) {
    texts->memory.samples = s.samples;
    texts->memory.frames = s.frames;
    texts->memory.channels = s.channels;
    texts->memory.rate = s.rate;
    job->memory = &texts->memory;
  } else if (s.module != nullptr) {
    // Named against base_dir; the run's relative paths are then taken against the module's
    // folder, where calvor changes directory. A folder calvor could not enter leaves the base
    // as it is, as calvor's failed change of directory leaves its current one.
    texts->module = resolve_path(job->base_dir, s.module);
    texts->module_file = module_file_path(texts->module.c_str());
    job->module_path = texts->module.c_str();
    job->module_file = texts->module_file.c_str();
    const std::string folder = module_run_folder(texts->module.c_str());
    if (!folder.empty() && can_enter_directory(folder.c_str())) job->base_dir = folder;
  }
  // The two paths are independent: a null one leaves the job's field at its default, so a caller
  // can name one cache file and leave the other to the core. They are taken for samples in memory
  // too.
  if (s.frq_path != nullptr) job->frq_path = s.frq_path;
  if (s.frt_path != nullptr) job->frt_path = s.frt_path;
  return true;
}

// False at the first NaN or infinity; true when n is 0. v is not tested for null, so take_table
// looks at amp before passing it.
bool finite_all(const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The caller's table as the core's; false (with *message) when it is not a usable table.
bool take_table(const calvor_table* given, FrequencyTable* table, std::string* message) {
  // This copies the struct, not the arrays: t.freq and t.amp still point at the caller's memory
  // until the assign calls below copy the entries.
  calvor_table t = {};
  if (!take_caller_struct(given, &t)) {
    *message = "the table's struct_size is too small";
    return false;
  }
  if (t.freq == nullptr || t.count == 0 || t.count > static_cast<size_t>(INT32_MAX)) {
    *message = "the table has no entries";
    return false;
  }
  // The average must be above 0, but single entries of freq may be 0, which means unvoiced. The
  // null test on amp has to come before finite_all reads it.
  if (!std::isfinite(t.freq_avg) || !(t.freq_avg > 0.0) || !finite_all(t.freq, t.count) ||
      (t.amp != nullptr && !finite_all(t.amp, t.count))) {
    *message = "the table holds a number that is not finite, or an average pitch not above 0";
    return false;
  }
  table->freq.assign(t.freq, t.freq + t.count);
  if (t.amp != nullptr) {
    table->amp.assign(t.amp, t.amp + t.count);
  } else {
    // Zeros stand in for a missing amp, so both arrays have the same length: a table of 500
    // frequencies gets 500 zero levels.
    table->amp.assign(t.count, 0.0);
  }
  table->freq_avg = t.freq_avg;
  return true;
}

calvor_status render(const calvor_note_request* request, calvor_note** note, calvor_error* error) {
  // Cleared before the first check, so that every failure on the way, an exception included,
  // leaves the caller a null note rather than an old pointer. It is set once, at the very end.
  if (note != nullptr) *note = nullptr;
  // The presets go in first and the caller's fields over them. A request of the first header's
  // size ends before threads, so threads keeps its preset 0.
  calvor_note_request rq = note_request_presets();
  if (!take_caller_struct(request, &rq))
    return argument_error(error, "no request, or its struct_size is too small");

  NoteJob job;
  JobTexts texts;
  std::string message;
  if (!set_job_source(source_fields(rq), &job, &texts, &message))
    return argument_error(error, message.c_str());
  // Declared outside the if, because job.table points at it until render_note_job has returned.
  FrequencyTable given;
  if (rq.table != nullptr) {
    if (!take_table(rq.table, &given, &message)) return argument_error(error, message.c_str());
    job.table = &given;
  }
  // Either a tone text or a pitch above 0 is needed. With no text, 0, a negative number and NaN
  // all fail here, since !(NaN > 0.0) is true; infinity passes and is caught by the next check, as
  // is NaN beside a text.
  if (rq.tone == nullptr && !(rq.tone_hz > 0.0)) return argument_error(error, "no tone");
  if (!std::isfinite(rq.tone_hz)) return argument_error(error, "tone_hz is not finite");
  const double numbers[] = {rq.velocity,    rq.offset_ms, rq.length_ms, rq.fixed_ms,
                            rq.endblank_ms, rq.volume,    rq.modulation};
  if (!finite_all(numbers, sizeof numbers / sizeof numbers[0]))
    return argument_error(error, "a number of the note is not finite");
  // The count is limited because it is narrowed to int32_t further down; a larger one would not
  // keep its value.
  if (rq.bend_cents != nullptr &&
      (rq.tempo == nullptr || rq.bend_count > static_cast<size_t>(INT32_MAX)))
    return argument_error(error, "bend cents without a tempo, or too many of them");

  RunArguments& a = job.args;
  a.outfile = rq.outfile;
  a.tone = rq.tone != nullptr ? rq.tone : "";
  // The flags have to be read before apply_argument_values, which takes them along with the
  // numbers.
  job.flags = read_flag_settings(rq.flags);
  ArgumentValues values;
  values.velocity = rq.velocity;
  values.offset_ms = rq.offset_ms;
  values.length_req = rq.length_ms;
  values.fixed_length = rq.fixed_ms;
  values.endblank = rq.endblank_ms;
  values.volume = rq.volume;
  values.modulation = rq.modulation;
  apply_argument_values(values, job.flags, &a);
  a.tempo = rq.tempo;
  a.bend = rq.bend;
  a.tone_hz = rq.tone_hz;
  if (rq.bend_cents != nullptr) {
    a.bend_cents = rq.bend_cents;
    a.bend_count = static_cast<int32_t>(rq.bend_count);
  }
  job.write_file = rq.outfile != nullptr;
  // -2 is worked out at each call from the load at that moment. Of the rest, -1 becomes the job's
  // 0, a count above 1 is passed on, and everything else means one thread: 4 gives 4, while 0, 1
  // and -7 give 1.
  if (rq.threads == -2) {
    job.threads = idle_worker_count(processor_load());
  } else {
    job.threads = (rq.threads == -1) ? 0 : (rq.threads > 1 ? rq.threads : 1);
  }

  Reporter reporter;
  // Without a callback the Reporter keeps its defaults. The context points at the local rq, which
  // lives until the job is done.
  if (rq.on_line != nullptr) {
    reporter.write = forward_line;
    reporter.context = const_cast<calvor_note_request*>(&rq);
  }
  NoteResult result;
  const JobOutcome outcome = render_note_job(job, &reporter, &result);
  if (outcome.outcome != Outcome::kOk)
    return fill_error(error, job_failure(outcome, rq.infile, rq.outfile));

  if (note != nullptr) {
    // C allocation to match the std::free calls in calvor_note_free; new would not pair with them.
    calvor_note* out = static_cast<calvor_note*>(std::calloc(1, sizeof(calvor_note)));
    const size_t count = result.note.size();
    // malloc(0) may return null, which the test below would take for lack of memory; an empty note
    // therefore asks for one byte.
    int16_t* samples = static_cast<int16_t*>(std::malloc(count > 0 ? count * sizeof(int16_t) : 1));
    // Either allocation may have failed alone. std::free accepts null, so both are released
    // without asking which one it was.
    if (out == nullptr || samples == nullptr) {
      std::free(out);
      std::free(samples);
      return fail(error, CALVOR_ERROR_NO_MEMORY, exit_code_of(Outcome::kNoMemory), "out of memory");
    }
    if (count > 0) std::memcpy(samples, result.note.data(), count * sizeof(int16_t));
    out->struct_size = sizeof(calvor_note);
    out->samples = samples;
    out->count = count;
    out->rate = 44100;
    *note = out;
  }
  return CALVOR_OK;
}

calvor_status analyse(const calvor_analysis_request* request, calvor_table** table,
                      calvor_error* error) {
  if (table != nullptr) *table = nullptr;
  // Unlike a note request, this one has no presets besides zeros, so a cache field left at 0 means
  // read and write.
  calvor_analysis_request rq = {};
  if (!take_caller_struct(request, &rq))
    return argument_error(error, "no request, or its struct_size is too small");
  AnalysisJob job;
  JobTexts texts;
  std::string message;
  if (!set_job_source(source_fields(rq), &job, &texts, &message))
    return argument_error(error, message.c_str());
  job.flags = read_flag_settings(rq.flags);

  Reporter reporter;
  if (rq.on_line != nullptr) {
    reporter.write = forward_analysis_line;
    reporter.context = const_cast<calvor_analysis_request*>(&rq);
  }
  LoadedSample sample;
  FrequencyTable found;
  const JobOutcome outcome = obtain_job_table(job, &reporter, &sample, &found);
  if (outcome.outcome != Outcome::kOk)
    return fill_error(error, job_failure(outcome, rq.infile, nullptr));
  // A null table is allowed: the job has run by now, with its lines reported and the cache files
  // handled as the policy says. Just the copy for the caller is left out.
  if (table == nullptr) return CALVOR_OK;

  const size_t count = found.freq.size();
  calvor_table* out = static_cast<calvor_table*>(std::calloc(1, sizeof(calvor_table)));
  double* freq = static_cast<double*>(std::malloc(count * sizeof(double)));
  double* amp = static_cast<double*>(std::malloc(count * sizeof(double)));
  if (out == nullptr || freq == nullptr || amp == nullptr) {
    std::free(out);
    std::free(freq);
    std::free(amp);
    return fail(error, CALVOR_ERROR_NO_MEMORY, exit_code_of(Outcome::kNoMemory), "out of memory");
  }
  std::memcpy(freq, found.freq.data(), count * sizeof(double));
  // amp may be shorter than freq in the core's table. The returned arrays both have count entries,
  // as calvor_table promises, so the missing levels become 0.
  for (size_t i = 0; i < count; ++i) amp[i] = i < found.amp.size() ? found.amp[i] : 0.0;
  out->struct_size = sizeof(calvor_table);
  out->freq = freq;
  out->amp = amp;
  out->count = count;
  out->freq_avg = found.freq_avg;
  *table = out;
  return CALVOR_OK;
}

}  // namespace
}  // namespace calvor

extern "C" {

// Takes an int rather than calvor_status, so a host can pass any number; one outside the enum
// gives "unknown status". The texts are string literals and must not be freed.
CALVOR_API const char* CALVOR_CALL calvor_status_text(int status) {
  switch (status) {
    case CALVOR_OK:
      return "success";
    case CALVOR_ERROR_ARGUMENT:
      return "bad argument";
    case CALVOR_ERROR_SAMPLE:
      return "the sample cannot be read or is not 16-bit";
    case CALVOR_ERROR_NO_TABLE:
      return "no frequency table";
    case CALVOR_ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case CALVOR_ERROR_NOT_ENOUGH_SAMPLES:
      return "not enough samples";
    case CALVOR_ERROR_WRITE:
      return "the note file cannot be written";
    case CALVOR_ERROR_NO_MEMORY:
      return "out of memory";
    case CALVOR_ERROR_INTERNAL:
      return "internal error";
  }
  return "unknown status";
}

CALVOR_API const char* CALVOR_CALL calvor_version(void) { return CALVOR_STRINGIFY(CALVOR_VERSION); }

CALVOR_API int CALVOR_CALL calvor_abi_version(void) { return CALVOR_ABI_VERSION; }

CALVOR_API void CALVOR_CALL calvor_note_request_init_sized(calvor_note_request* request,
                                                           size_t struct_size) {
  // The struct_size argument, not the size stored in the presets, ends up in the request. A caller
  // whose struct is longer than this library's gets zeros in the part the library does not know.
  calvor::init_caller_struct(calvor::note_request_presets(), request, struct_size);
}

CALVOR_API void CALVOR_CALL calvor_note_request_init(calvor_note_request* request) {
  // The size has to be the first header's: programs calling this function reserved no room for
  // threads, and sizeof(calvor_note_request) would write past the end of their struct.
  calvor_note_request_init_sized(request, calvor::FirstHeader<calvor_note_request>::size);
}

CALVOR_API void CALVOR_CALL calvor_analysis_request_init_sized(calvor_analysis_request* request,
                                                               size_t struct_size) {
  calvor::init_caller_struct(calvor_analysis_request{}, request, struct_size);
}

CALVOR_API void CALVOR_CALL calvor_analysis_request_init(calvor_analysis_request* request) {
  // Today this size equals the whole struct. When a field is added at the end, FirstHeader must
  // become the offset of that field, as it is for notes, or this call would write beyond the
  // struct of an older program.
  calvor_analysis_request_init_sized(request, calvor::FirstHeader<calvor_analysis_request>::size);
}

CALVOR_ENTRY CALVOR_API calvor_status CALVOR_CALL calvor_note_request_from_arguments(
    calvor_note_request* request, int argc, const char* const* argv, calvor_error* error) {
  return calvor::guarded(error, [&]() -> calvor_status {
    // The work is done on a copy that goes back at the end, so a refused command line leaves
    // *request as it was. Fields the command line does not carry, such as module, cache and
    // on_line, return with the caller's values.
    calvor_note_request rq = calvor::note_request_presets();
    if (!calvor::take_caller_struct(request, &rq) || argv == nullptr || argc < 0)
      return calvor::argument_error(error, "no request or no arguments");
    // argc counts the program name, so 5 is the smallest that passes. The exit code is that of bad
    // usage, not the one argument_error would give.
    if (argc - 1 < 4)
      return calvor::fail(error, CALVOR_ERROR_ARGUMENT,
                          calvor::exit_code_of(calvor::Outcome::kBadUsage),
                          "fewer than four arguments: <infile> <outfile> <tone> <velocity> ...");
    // The reader takes the texts as the command line hands them over; it does not write them.
    char** args = const_cast<char**>(argv);
    calvor::ArgumentValues v;
    calvor::read_argument_values(argc, args, &v);
    rq.infile = argv[1];
    rq.outfile = argv[2];
    rq.tone = argv[3];
    rq.tone_hz = 0.0;
    rq.flags = argc - 1 >= 5 ? argv[5] : "";
    rq.velocity = v.velocity;
    rq.offset_ms = v.offset_ms;
    rq.length_ms = v.length_req;
    rq.fixed_ms = v.fixed_length;
    rq.endblank_ms = v.endblank;
    rq.volume = v.volume;
    rq.modulation = v.modulation;
    // Tempo and bend are taken as a pair: with 12 arguments the tempo is there but has no bend to
    // go with it, and both stay null.
    rq.tempo = argc - 1 >= 13 ? argv[12] : nullptr;
    rq.bend = argc - 1 >= 13 ? argv[13] : nullptr;
    rq.bend_cents = nullptr;
    rq.bend_count = 0;
    // Writes back as far as the caller's struct reaches and leaves its struct_size alone, so a
    // request of the first header is not overrun.
    calvor::give_caller_struct(rq, request);
    return CALVOR_OK;
  });
}

// A new function that runs the core needs the same two things: CALVOR_ENTRY for the stack
// alignment, and guarded, because an exception must not reach a host written in C.
CALVOR_ENTRY CALVOR_API calvor_status CALVOR_CALL
calvor_render_note(const calvor_note_request* request, calvor_note** note, calvor_error* error) {
  return calvor::guarded(error, [&] { return calvor::render(request, note, error); });
}

CALVOR_API void CALVOR_CALL calvor_note_free(calvor_note* note) {
  if (note == nullptr) return;
  // The samples go first, as their pointer is read from the note. Meant for notes made by
  // calvor_render_note, whose two blocks come from calloc and malloc.
  std::free(note->samples);
  std::free(note);
}

CALVOR_ENTRY CALVOR_API calvor_status CALVOR_CALL
calvor_analyse(const calvor_analysis_request* request, calvor_table** table, calvor_error* error) {
  return calvor::guarded(error, [&] { return calvor::analyse(request, table, error); });
}

CALVOR_API void CALVOR_CALL calvor_table_free(calvor_table* table) {
  if (table == nullptr) return;
  // The arrays are const for the host but were allocated by analyse, so the const is cast away to
  // free them. A table the host filled in itself for a note request does not belong here: the
  // struct itself is freed too.
  std::free(const_cast<double*>(table->freq));
  std::free(const_cast<double*>(table->amp));
  std::free(table);
}

}  // extern "C"
