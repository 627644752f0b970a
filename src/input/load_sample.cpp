// Loading a sample as a note needs it: the file reader its name picks, or samples in memory,
// then the format checks and the frame counts that every later step relies on.
#include <cstring>
#include <limits>
#include <new>

#include "common/text.h"
#include "input/input.h"
#include "platform/platform.h"

namespace calvor {

namespace {

SampleOutcome outcome_of(SampleStatus status) {
  SampleOutcome o;
  o.status = status;
  return o;
}

SampleOutcome load_wave_file(const char* path, const Reporter* report, LoadedSample* sample) {
  SampleStatus status = SampleStatus::kUnreadable;
  WaveStatus wave = WaveStatus::kOk;
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    read = path != nullptr && read_file_bytes(path, &bytes);
  } catch (const std::bad_alloc&) {
    // A file that cannot be held is a sample block that cannot be had.
    status = SampleStatus::kNoMemory;
  }
  if (read) {
    wave = parse_wave(bytes.data(), bytes.size(), kExtraFrames, &sample->fmt, &sample->data_bytes,
                      &sample->samples);
    switch (wave) {
      case WaveStatus::kOk:
        status = SampleStatus::kOk;
        break;
      case WaveStatus::kNotRiff:
        report_text(report, "file format error.\n\n");
        status = SampleStatus::kNotRiff;
        break;
      case WaveStatus::kNotWave:
        report_text(report, "file format error(2).\n\n");
        status = SampleStatus::kNotWave;
        break;
      case WaveStatus::kNoData:
      case WaveStatus::kTooLarge:
        status = SampleStatus::kNoWaveData;
        break;
      case WaveStatus::kNoMemory:
        status = SampleStatus::kNoMemory;
        break;
    }
  }
  if (status != SampleStatus::kOk) sample->samples.clear();
  report_text(report, "load wave\n");
  SampleOutcome o = outcome_of(status);
  o.wave = wave;
  return o;
}

SampleOutcome load_aiff_file(const char* path, const Reporter* report, LoadedSample* sample) {
  SampleOutcome o;
  o.status = SampleStatus::kAiff;
  o.aiff = AiffStatus::kCannotOpen;
  std::vector<uint8_t> bytes;
  if (read_file_bytes(path, &bytes)) {
    o.aiff = parse_aiff(bytes.data(), bytes.size(), kExtraFrames, &sample->fmt, &sample->data_bytes,
                        &sample->samples, &o.bad_word);
  }
  if (o.aiff != AiffStatus::kOk) return o;
  report_text(report, "load aiff\n");
  return outcome_of(SampleStatus::kOk);
}

}  // namespace

SampleOutcome load_sample_file(const char* path, const Reporter* report, LoadedSample* sample) {
  const bool aiff = path != nullptr && ends_with(path, ".aiff");
  SampleOutcome o =
      aiff ? load_aiff_file(path, report, sample) : load_wave_file(path, report, sample);
  if (o.status != SampleStatus::kOk) return o;
  if (sample->samples.empty()) return outcome_of(SampleStatus::kNoSamples);
  return check_sample_format(sample);
}

SampleOutcome load_memory_sample(const MemorySample& m, LoadedSample* sample) {
  // The readers' own limits: a block align that fits 16 bits, a rate above 0, and data and tail
  // countable in an int32 byte count.
  if (m.samples == nullptr || m.frames == 0 || m.channels < 1 || m.channels > 32767 ||
      m.rate == 0) {
    return outcome_of(SampleStatus::kBadMemory);
  }
  const size_t block = 2 * static_cast<size_t>(m.channels);
  const size_t max_bytes = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  const size_t tail = block * static_cast<size_t>(kExtraFrames);
  if (tail > max_bytes || m.frames > (max_bytes - tail) / block) {
    return outcome_of(SampleStatus::kBadMemory);
  }
  const size_t values = m.frames * static_cast<size_t>(m.channels);
  sample->samples.assign(values + static_cast<size_t>(kExtraFrames) * m.channels, 0);
  std::memcpy(sample->samples.data(), m.samples, values * sizeof(int16_t));
  WaveFormat& f = sample->fmt;
  std::memcpy(f.chunkId, "fmt ", 4);
  f.chunkSize = 16;
  f.formatTag = 1;
  f.channels = static_cast<uint16_t>(m.channels);
  f.sampleRate = m.rate;
  f.byteRate = static_cast<uint32_t>(block) * m.rate;  // carried along only, as the AIFF reader
  f.blockAlign = static_cast<uint16_t>(block);
  f.bitsPerSample = 16;
  sample->data_bytes = static_cast<int32_t>(values * sizeof(int16_t));
  return check_sample_format(sample);
}

SampleOutcome check_sample_format(LoadedSample* sample) {
  const WaveFormat& fmt = sample->fmt;
  SampleOutcome refused;
  refused.bits_per_sample = fmt.bitsPerSample;
  refused.block_align = fmt.blockAlign;
  refused.channels = fmt.channels;
  if (fmt.bitsPerSample != 16) {
    refused.status = SampleStatus::kNot16Bit;
    return refused;
  }
  // Every later read strides by channels and divides by blockAlign.
  if (fmt.channels == 0 || fmt.blockAlign != 2 * fmt.channels) {
    refused.status = SampleStatus::kBadBlockAlign;
    return refused;
  }
  const int channels = fmt.channels;
  const int frame_count = sample->data_bytes > 0 ? sample->data_bytes / fmt.blockAlign : 0;
  // The engine may read into the zero tail; never claim more frames than the block holds.
  int sample_frames = frame_count + kExtraFrames;
  const size_t held_frames = sample->samples.size() / static_cast<size_t>(channels);
  if (held_frames < static_cast<size_t>(sample_frames))
    sample_frames = static_cast<int>(held_frames);
  sample->frame_count = frame_count;
  sample->sample_frames = sample_frames;
  sample->analysed_frames = frame_count < sample_frames ? frame_count : sample_frames;
  return outcome_of(SampleStatus::kOk);
}

}  // namespace calvor
