// One sample for the companion tools: read it as `calvor` does, check its cache file, analyse it.
#include <new>

#include "common/text.h"
#include "core/core.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace calvor {

// Takes a sample from its path to a frequency table in separate steps that a tool calls in order.
// read_tool_sample comes first, because the cache check needs its frame count and the analysis its
// samples and format. find_tool_cache then looks for a usable cache file and measures it against
// the sample, and analyse_tool_sample computes a table without one. The detailed reader statuses
// are folded into a few SampleFailure values, with the exact cause left to a detail string.
// Running out of memory while reading or analysing becomes such a value too, not an exception.
const char* sample_failure_text(SampleFailure failure) {
  switch (failure) {
    case SampleFailure::kNone:
      return "";
    case SampleFailure::kUnreadable:
      return "unreadable";
    case SampleFailure::kNot16Bit:
      return "not 16-bit";
    case SampleFailure::kBadFormat:
      return "bad format";
    case SampleFailure::kNoVoicedHop:
      return "no voiced hop";
    case SampleFailure::kNotWritten:
      return "cache file not written";
    case SampleFailure::kNoMemory:
      return "not enough memory";
  }
  return "";
}

namespace {

// The detail is optional: a caller that wants only the failure value passes null.
void set_detail(std::string* detail, const std::string& text) {
  if (detail != nullptr) *detail = text;
}

// With no default case, a compiler can warn when a new status lacks its text; the final return
// covers values outside the enum.
const char* wave_status_text(WaveStatus status) {
  switch (status) {
    case WaveStatus::kOk:
      return "";
    case WaveStatus::kNotRiff:
      return "not a RIFF file";
    case WaveStatus::kNotWave:
      return "not a WAVE file";
    case WaveStatus::kNoData:
      return "no format or data chunk";
    case WaveStatus::kTooLarge:
      return "data too large";
    case WaveStatus::kNoMemory:
      return "not enough memory";
  }
  return "";
}

const char* aiff_text(AiffStatus status) {
  switch (status) {
    case AiffStatus::kOk:
      return "";
    case AiffStatus::kCannotOpen:
      return "cannot be read";
    case AiffStatus::kNotForm:
      return "not a FORM file";
    case AiffStatus::kNotAiff:
      return "not an AIFF file";
    case AiffStatus::kNot16Bit:
      return "sample size is not 16 bits";
    case AiffStatus::kNoSsnd:
      return "no sound data";
    case AiffStatus::kBadChannels:
      return "bad channel count";
    case AiffStatus::kBadRate:
      return "bad sample rate";
  }
  return "";
}

}  // namespace

// *sample is written only on success and keeps its old contents on a failure. *detail is set only
// on a failure, so a caller that reuses the string must clear it first.
SampleFailure read_tool_sample(const char* path, ToolSample* sample, std::string* detail) {
  // Read as `calvor` reads it (the reader chosen by name, the same checks), so that a cache is
  // only ever made for a sample that `calvor` reads the same way.
  LoadedSample loaded;
  SampleOutcome o;
  try {
    o = load_sample_file(path, nullptr, &loaded);
  } catch (const std::bad_alloc&) {
    // A thrown allocation failure joins the status the loader can also return, so the switch below
    // handles both.
    o.status = SampleStatus::kNoMemory;
  }
  switch (o.status) {
    case SampleStatus::kOk:
      break;
    case SampleStatus::kNoMemory:
      set_detail(detail, "");
      return SampleFailure::kNoMemory;
    case SampleStatus::kUnreadable:
      set_detail(detail, "cannot be opened");
      return SampleFailure::kUnreadable;
    case SampleStatus::kNoSamples:
      set_detail(detail, "no samples");
      return SampleFailure::kUnreadable;
    case SampleStatus::kNotRiff:
    case SampleStatus::kNotWave:
    case SampleStatus::kNoWaveData:
      // The wording comes from o.wave, which tells more causes apart than these three cases do.
      set_detail(detail, wave_status_text(o.wave));
      return SampleFailure::kUnreadable;
    case SampleStatus::kAiff:
      // Same words as for kUnreadable above, so a file that cannot be opened reads alike whichever
      // reader was chosen.
      if (o.aiff == AiffStatus::kCannotOpen) {
        set_detail(detail, "cannot be opened");
        return SampleFailure::kUnreadable;
      }
      set_detail(detail, aiff_text(o.aiff));
      if (o.aiff == AiffStatus::kNot16Bit) return SampleFailure::kNot16Bit;
      return o.aiff == AiffStatus::kBadChannels || o.aiff == AiffStatus::kBadRate
                 ? SampleFailure::kBadFormat
                 : SampleFailure::kUnreadable;
    case SampleStatus::kNot16Bit:
      // The figure comes from loaded, as *sample has not been filled at this point.
      set_detail(detail, std::to_string(loaded.fmt.bitsPerSample) + " bits per sample");
      return SampleFailure::kNot16Bit;
    case SampleStatus::kBadBlockAlign:
    case SampleStatus::kBadMemory:
      set_detail(detail, "block align " + std::to_string(loaded.fmt.blockAlign) + ", channels " +
                             std::to_string(loaded.fmt.channels));
      return SampleFailure::kBadFormat;
  }
  sample->fmt = loaded.fmt;
  sample->samples = std::move(loaded.samples);
  // The loader's own frame count is kept, not one worked out from samples.size(); table_entries
  // and the analysis both rest on it.
  sample->frame_count = loaded.analysed_frames;
  return SampleFailure::kNone;
}

// Calls the overload that takes a frame count, not itself.
size_t table_entries(const ToolSample& sample) { return table_entries(sample.frame_count); }

namespace {

// Cuts after the last slash of either kind; a path with neither is returned whole.
std::string file_part(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Reads one cache file into *cache; false when `calvor` would not accept it.
bool read_cache_file(const char* path, bool text, ToolCache* cache) {
  // path is the sample's, and the cache name is derived from it. Reading into a local table leaves
  // *cache untouched on a refusal, so the next format can be tried on the same object.
  FrequencyTable found;
  const int count = text ? read_frt_file(path, kHop, &found) : read_frq_file(path, kHop, &found);
  // A zero or negative count becomes 0 before the cast, which would otherwise turn -1 into a huge
  // size. Both columns must then reach the count: 100 entries with 99 amplitudes are refused.
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (n == 0 || found.freq.size() < n || found.amp.size() < n) return false;
  cache->found = true;
  cache->from_text = text;
  cache->file = cache_file_name(path, text ? ".frt" : ".frq");
  cache->count = count;
  cache->table = std::move(found);
  return true;
}

}  // namespace

ToolCache find_tool_cache(const char* path, const ToolSample& sample) {
  ToolCache cache;
  // The .frq file wins, and the .frt file is read only when the first is refused. The fields below
  // are filled in only for an accepted file.
  if (!read_cache_file(path, false, &cache) && !read_cache_file(path, true, &cache)) return cache;
  cache.needed = table_entries(sample);
  cache.too_short = static_cast<size_t>(cache.count) < cache.needed;
  int64_t sample_ns = 0, cache_ns = 0;
  constexpr int64_t kSlackNs = kStaleSlackSeconds * 1000000000LL;
  // Both times are needed for a comparison; if either cannot be read, older keeps its initial
  // value.
  if (file_modification_time(path, &sample_ns) &&
      file_modification_time(cache.file.c_str(), &cache_ns)) {
    // Strictly less, so a cache that trails the sample by exactly the slack is not yet older.
    cache.older = cache_ns < sample_ns - kSlackNs;
  }
  return cache;
}

// Empty when neither flag is set. With both, the name appears once: "a.frq is older than the
// sample and holds 90 of the 100 entries the sample needs".
std::string stale_reason(const ToolCache& cache) {
  const std::string name = file_part(cache.file);
  std::string reason;
  if (cache.older) reason = name + " is older than the sample";
  if (cache.too_short) {
    reason += reason.empty() ? name + " holds " : " and holds ";
    reason += std::to_string(cache.count) + " of the " + std::to_string(cache.needed) +
              " entries the sample needs";
  }
  return reason;
}

SampleFailure analyse_tool_sample(const ToolSample& sample, FrequencyTable* table) {
  TableSource origin;
  origin.cache = CachePolicy::kNone;
  try {
    // A false result is reported as no voiced hop whatever its cause. *table should not be relied
    // on after a failure; plot_one replaces it with an empty one.
    if (!obtain_frequency_table(origin, sample.samples.data(), sample.frame_count,
                                sample.fmt.channels, sample.fmt.sampleRate, nullptr, table)) {
      return SampleFailure::kNoVoicedHop;
    }
  } catch (const std::bad_alloc&) {
    return SampleFailure::kNoMemory;
  }
  return SampleFailure::kNone;
}

}  // namespace calvor
