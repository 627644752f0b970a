// WAVE reader: walks the RIFF chunks of a file image for the format record and the sample data.
#include <cstdint>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "input/input.h"

namespace calvor {

namespace {

bool id_is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The 20 bytes from chunkSize through bitsPerSample, as they stand in a "fmt " chunk.
void read_format(const uint8_t* p, WaveFormat* fmt) {
  std::memcpy(fmt->chunkId, "fmt ", 4);
  fmt->chunkSize = get_le32(p);
  fmt->formatTag = get_le16(p + 4);
  fmt->channels = get_le16(p + 6);
  fmt->sampleRate = get_le32(p + 8);
  fmt->byteRate = get_le32(p + 12);
  fmt->blockAlign = get_le16(p + 16);
  fmt->bitsPerSample = get_le16(p + 18);
}

}  // namespace

WaveStatus parse_wave(const uint8_t* bytes, size_t size, int extra_frames, WaveFormat* fmt,
                      int32_t* data_bytes, std::vector<int16_t>* samples) {
  if (size < 4 || !id_is(bytes, "RIFF")) return WaveStatus::kNotRiff;
  if (size < 12 || !id_is(bytes + 8, "WAVE")) return WaveStatus::kNotWave;

  WaveFormat format = {};
  size_t pos = 12;
  // After a chunk of odd size, RIFF puts a pad byte of zero. Writers that leave it out put the
  // next chunk's id there, whose first byte is never zero, so the rule reads both.
  auto skip_pad = [bytes, size, &pos](uint32_t chunk_size) {
    if (chunk_size % 2 == 1 && pos < size && bytes[pos] == 0) ++pos;
  };
  // Each step needs an id and a size; a chunk that cannot supply both ends the walk.
  while (size - pos >= 8) {
    const uint8_t* id = bytes + pos;
    const uint32_t chunk_size = get_le32(bytes + pos + 4);
    if (id_is(id, "fmt ")) {
      // chunkSize and the 16-byte body; a body shorter than 16 still consumes 16 bytes.
      if (size - pos - 4 < 20) break;
      read_format(bytes + pos + 4, &format);
      pos += 24;
      if (chunk_size > 16) {
        const size_t rest = chunk_size - 16;
        if (rest > size - pos) break;
        pos += rest;
        skip_pad(chunk_size);
      }
    } else if (id_is(id, "data")) {
      pos += 8;
      // Only what the file holds counts, in whole frames; nothing is allocated for the rest.
      size_t n = size - pos;
      if (chunk_size < n) n = chunk_size;
      const size_t block = format.blockAlign;
      if (block > 0) n -= n % block;
      if (n > static_cast<size_t>(INT32_MAX)) return WaveStatus::kTooLarge;
      const size_t frames = extra_frames > 0 ? static_cast<size_t>(extra_frames) : 0;
      const size_t total = n + block * frames;
      // A block that cannot be had is the reader's own failure, not the program's.
      try {
        samples->assign((total + 1) / 2, 0);
      } catch (const std::bad_alloc&) {
        samples->clear();
        return WaveStatus::kNoMemory;
      }
      // The file's samples are little-endian, as are the hosts this tool is built for.
      if (n > 0) std::memcpy(samples->data(), bytes + pos, n);
      *fmt = format;
      *data_bytes = static_cast<int32_t>(n);
      return WaveStatus::kOk;
    } else {
      pos += 8;
      // A size that is negative as an int32 skips nothing.
      if (chunk_size > 0 && chunk_size <= static_cast<uint32_t>(INT32_MAX)) {
        if (chunk_size > size - pos) break;
        pos += chunk_size;
        skip_pad(chunk_size);
      }
    }
  }
  return WaveStatus::kNoData;
}

}  // namespace calvor
