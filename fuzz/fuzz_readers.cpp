// Fuzz bodies of the sample readers and the frequency-table readers.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "fuzz_bodies.h"
#include "input/input.h"

namespace calvor::fuzz {

namespace {

// A few tail frames are enough to check the tail; the driver's 3072 would make every large
// block align allocate hundreds of megabytes and slow the search down.
constexpr int kFuzzTail = 16;

bool tail_is_zero(const std::vector<int16_t>& samples, size_t from_byte) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(samples.data());
  const size_t bytes = samples.size() * 2;
  for (size_t i = from_byte; i < bytes; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Invariants of any table a reader hands out.
void check_table(const FrequencyTable& t, int count) {
  fuzz_require(count > 0, "count positive");
  fuzz_require(t.freq.size() == static_cast<size_t>(count), "freq entries");
  fuzz_require(t.amp.size() == t.freq.size(), "amp entries");
  fuzz_require(std::isfinite(t.freq_avg) && t.freq_avg > 0.0, "freq_avg");
  for (size_t i = 0; i < t.freq.size(); ++i) {
    fuzz_require(std::isfinite(t.freq[i]) && std::isfinite(t.amp[i]), "finite entries");
  }
}

// The text writer names every entry; the names must come out for any finite frequency.
void name_entries(const FrequencyTable& t) {
  (void)format_note_name(t.freq_avg);
  for (size_t i = 0; i < t.freq.size() && i < 64; ++i) {
    const char* name = format_note_name(t.freq[i]);
    fuzz_require(name != nullptr && std::strlen(name) < 16, "note name");
  }
}

}  // namespace

int fuzz_wave_reader(const uint8_t* data, size_t size) {
  WaveFormat fmt = {};
  int32_t data_bytes = -1;
  std::vector<int16_t> samples;
  const WaveStatus status = parse_wave(data, size, kFuzzTail, &fmt, &data_bytes, &samples);
  if (status != WaveStatus::kOk) return 0;
  fuzz_require(data_bytes >= 0 && static_cast<size_t>(data_bytes) <= size, "data within file");
  if (fmt.blockAlign > 0) fuzz_require(data_bytes % fmt.blockAlign == 0, "whole frames");
  const size_t need = static_cast<size_t>(data_bytes) + size_t{fmt.blockAlign} * kFuzzTail;
  fuzz_require(samples.size() * 2 >= need, "block holds data and tail");
  fuzz_require(tail_is_zero(samples, static_cast<size_t>(data_bytes)), "tail zero");
  fuzz_require(std::memcmp(fmt.chunkId, "fmt ", 4) == 0 || fmt.blockAlign == 0, "chunk id");
  return 0;
}

int fuzz_aiff_reader(const uint8_t* data, size_t size) {
  // The chunk walk on its own, from every start the input's first byte names.
  if (size > 0) {
    size_t pos = data[0] % 16;
    AiffChunk chunk;
    int chunks = 0;
    while (read_aiff_chunk(data, size, &pos, &chunk) == AiffChunkRead::kChunk) {
      fuzz_require(chunk.body >= data && chunk.body + chunk.size <= data + size, "chunk inside");
      fuzz_require(pos <= size, "position inside");
      (void)aiff_sample_rate(chunk);
      fuzz_require(++chunks <= static_cast<int>(size / 8) + 1, "walk ends");
    }
  }

  WaveFormat fmt = {};
  int32_t data_bytes = -1;
  std::vector<int16_t> samples;
  uint32_t bad_word = 0;
  const AiffStatus status =
      parse_aiff(data, size, kFuzzTail, &fmt, &data_bytes, &samples, &bad_word);
  const std::string message = aiff_status_message(status, bad_word);
  if (status != AiffStatus::kOk) {
    fuzz_require(!message.empty(), "failure has a message");
    fuzz_require(samples.empty() && data_bytes == -1, "outputs untouched on failure");
    return 0;
  }
  fuzz_require(fmt.channels > 0 && fmt.blockAlign == 2 * fmt.channels, "block align");
  fuzz_require(fmt.bitsPerSample == 16 && fmt.sampleRate > 0, "format");
  fuzz_require(data_bytes >= 0 && static_cast<size_t>(data_bytes) <= size, "data within file");
  fuzz_require(data_bytes % fmt.blockAlign == 0, "whole frames");
  const size_t frames = static_cast<size_t>(data_bytes) / fmt.blockAlign;
  fuzz_require(samples.size() == (frames + kFuzzTail) * fmt.channels, "block size");
  fuzz_require(tail_is_zero(samples, static_cast<size_t>(data_bytes)), "tail zero");
  return 0;
}

int fuzz_frq_file(const uint8_t* data, size_t size) {
  FrequencyTable t;
  const int count = parse_frq_image(data, size, kHop, &t);
  if (count <= 0) {
    fuzz_require(t.freq.empty() && t.amp.empty(), "table untouched");
    return 0;
  }
  check_table(t, count);
  fuzz_require(size >= 40 + 16 * static_cast<size_t>(count), "pairs within file");
  // A short table is padded to the sample's n + 2 entries.
  const size_t want = static_cast<size_t>(count) + (size > 40 ? data[40] % 64 : 0);
  const double last = t.freq.back();
  pad_frequency_table(&t, want);
  fuzz_require(t.freq.size() == want && t.amp.size() == want, "padded");
  fuzz_require(t.freq.back() == last, "padding repeats the last entry");
  name_entries(t);
  return 0;
}

int fuzz_frt_file(const uint8_t* data, size_t size) {
  FrequencyTable t;
  const int count = parse_frt_text(reinterpret_cast<const char*>(data), size, kHop, &t);
  if (count <= 0) {
    fuzz_require(t.freq.empty() && t.amp.empty(), "table untouched");
    return 0;
  }
  check_table(t, count);
  // Every row takes at least one byte and its line end, but the last may lack the end.
  fuzz_require(static_cast<size_t>(count) <= size, "rows within file");
  name_entries(t);
  // The cache file name of any text (the sample path comes from the command line).
  const std::string text(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  const std::string name = cache_file_name(text.c_str(), ".frt");
  fuzz_require(name.size() == std::strlen(text.c_str()) + 4, "cache name length");
  return 0;
}

int fuzz_module_table(const uint8_t* data, size_t size) {
  if (size < 40) return 0;
  // The module's image holds exactly the pairs its count names: a lying positive count is
  // replaced by the number of whole pairs the input carries.
  std::vector<uint8_t> head(data, data + 40);
  int32_t count;
  std::memcpy(&count, head.data() + 36, 4);
  const size_t pairs = (size - 40) / 16;
  if (count > 0 && static_cast<size_t>(count) > pairs) {
    count = static_cast<int32_t>(pairs);
    std::memcpy(head.data() + 36, &count, 4);
  }
  const size_t image_size = 40 + 16 * static_cast<size_t>(count > 0 ? count : 0);
  // An exact heap copy, so that any read beyond the image is caught.
  std::unique_ptr<uint8_t[]> image(new uint8_t[image_size]);
  std::memcpy(image.get(), head.data(), 40);
  std::memcpy(image.get() + 40, data + 40, image_size - 40);

  FrequencyTable t;
  t.freq_avg = -1.0;
  if (!take_module_table(image.get(), &t)) {
    fuzz_require(t.freq.empty() && t.freq_avg == -1.0, "table untouched");
    return 0;
  }
  fuzz_require(count > 0, "count positive");
  check_table(t, count + 1);
  fuzz_require(t.freq[static_cast<size_t>(count)] == t.freq[static_cast<size_t>(count) - 1],
               "last pair repeated");
  pad_frequency_table(&t, static_cast<size_t>(count) + 4);
  fuzz_require(t.freq.size() == static_cast<size_t>(count) + 4, "padded");
  name_entries(t);
  return 0;
}

}  // namespace calvor::fuzz
