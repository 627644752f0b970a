// One sample for the companion tools: read it as `calvor` does, check its cache file, analyse it.
#include "analysis/analysis.h"
#include "common/text.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace calvor {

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
  }
  return "";
}

namespace {

void set_detail(std::string* detail, const std::string& text) {
  if (detail != nullptr) *detail = text;
}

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
    case WaveStatus::kNoMemory:
      return "data too large";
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

SampleFailure read_tool_sample(const char* path, ToolSample* sample, std::string* detail) {
  std::vector<uint8_t> bytes;
  if (!read_file_bytes(path, &bytes)) {
    set_detail(detail, "cannot be opened");
    return SampleFailure::kUnreadable;
  }
  WaveFormat fmt = {};
  int32_t data_bytes = 0;
  std::vector<int16_t> samples;
  // The reader is chosen by name, as `calvor` chooses it, so that a cache is only ever made for
  // a sample that `calvor` reads the same way.
  if (ends_with(path, ".aiff")) {
    uint32_t bad_word = 0;
    const AiffStatus status = parse_aiff(bytes.data(), bytes.size(), kExtraFrames, &fmt,
                                         &data_bytes, &samples, &bad_word);
    if (status == AiffStatus::kNot16Bit) {
      set_detail(detail, aiff_text(status));
      return SampleFailure::kNot16Bit;
    }
    if (status != AiffStatus::kOk) {
      set_detail(detail, aiff_text(status));
      return status == AiffStatus::kBadChannels || status == AiffStatus::kBadRate
                 ? SampleFailure::kBadFormat
                 : SampleFailure::kUnreadable;
    }
  } else {
    const WaveStatus status =
        parse_wave(bytes.data(), bytes.size(), kExtraFrames, &fmt, &data_bytes, &samples);
    if (status != WaveStatus::kOk) {
      set_detail(detail, wave_status_text(status));
      return SampleFailure::kUnreadable;
    }
  }
  if (samples.empty()) {
    set_detail(detail, "no samples");
    return SampleFailure::kUnreadable;
  }
  if (fmt.bitsPerSample != 16) {
    set_detail(detail, std::to_string(fmt.bitsPerSample) + " bits per sample");
    return SampleFailure::kNot16Bit;
  }
  if (fmt.channels == 0 || fmt.blockAlign != 2 * fmt.channels) {
    set_detail(detail, "block align " + std::to_string(fmt.blockAlign) + ", channels " +
                           std::to_string(fmt.channels));
    return SampleFailure::kBadFormat;
  }
  // The frames `calvor` hands to the analysis: the data, never more than the block holds.
  const int channels = fmt.channels;
  const int frame_count = data_bytes > 0 ? data_bytes / fmt.blockAlign : 0;
  int sample_frames = frame_count + kExtraFrames;
  const size_t held_frames = samples.size() / static_cast<size_t>(channels);
  if (held_frames < static_cast<size_t>(sample_frames))
    sample_frames = static_cast<int>(held_frames);
  sample->fmt = fmt;
  sample->samples = std::move(samples);
  sample->frame_count = frame_count < sample_frames ? frame_count : sample_frames;
  return SampleFailure::kNone;
}

size_t table_entries(const ToolSample& sample) {
  const int frames = sample.frame_count > 0 ? sample.frame_count : 0;
  return static_cast<size_t>(frames / kHop) + 2;
}

namespace {

std::string file_part(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Reads one cache file into *cache; false when `calvor` would not accept it.
bool read_cache_file(const char* path, bool text, ToolCache* cache) {
  FrequencyTable found;
  const int count = text ? read_frt_file(path, kHop, &found) : read_frq_file(path, kHop, &found);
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
  if (!read_cache_file(path, false, &cache) && !read_cache_file(path, true, &cache)) return cache;
  cache.needed = table_entries(sample);
  cache.too_short = static_cast<size_t>(cache.count) < cache.needed;
  int64_t sample_ns = 0, cache_ns = 0;
  constexpr int64_t kSlackNs = kStaleSlackSeconds * 1000000000LL;
  if (file_modification_time(path, &sample_ns) &&
      file_modification_time(cache.file.c_str(), &cache_ns)) {
    cache.older = cache_ns < sample_ns - kSlackNs;
  }
  return cache;
}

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
  FrequencyTable computed;
  if (!estimate_pitch(sample.samples.data(), sample.frame_count, sample.fmt.channels,
                      sample.fmt.sampleRate, "", &computed) ||
      computed.freq.empty()) {
    return SampleFailure::kNoVoicedHop;
  }
  pad_frequency_table(&computed, table_entries(sample));
  *table = std::move(computed);
  return SampleFailure::kNone;
}

}  // namespace calvor
