// AIFF reader: 16-bit big-endian AIFF samples into the WAVE-style format record and sample
// buffer, so that every later stage treats AIFF and WAVE input alike.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "input/input.h"

namespace calvor {

namespace {

// Console messages in Shift-JIS. Hex escapes are split from following ASCII text so that a
// letter a-f cannot extend an escape.
// "The file cannot be opened"
const char kMsgCannotOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\n";
// "The first chunk must be FROM %x" (sic: the message has always said FROM)
const char kMsgNotForm[] =
    "\x8d\xc5\x8f\x89\x82\xcc"
    "chunk"
    "\x82\xcd"
    "FROM"
    "\x82\xc5\x82\xc8\x82\xaf\x82\xea\x82\xce\x82\xc8\x82\xe8\x82\xdc\x82\xb9\x82\xf1 %x \n";
// "Not an AIFF file %x"
const char kMsgNotAiff[] =
    "AIFF"
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1 %x "
    "\n";
// "Not a 16-bit format"
const char kMsgNot16Bit[] =
    "16"
    "\x83\x72\x83\x62\x83\x67\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62\x83\x67\x82\xc5\x82\xcd\x82"
    "\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
// "There is no SSND chunk"
const char kMsgNoSsnd[] =
    "SSND"
    "\x83\x60\x83\x83\x83\x93\x83\x4e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
// "The channel count is invalid"
const char kMsgBadChannels[] =
    "\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x90\x94\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\n";
// "The sampling frequency is invalid"
const char kMsgBadRate[] =
    "\x83\x54\x83\x93\x83\x76\x83\x8a\x83\x93\x83\x4f\x8e\xfc\x94\x67\x90\x94\x82\xaa\x95\x73\x90"
    "\xb3\x82\xc5\x82\xb7\n";

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// Copies bytes [offset, offset + n) of a chunk body into out, zeros where the body is shorter.
void body_bytes(const AiffChunk& c, size_t offset, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = offset + i < c.size ? c.body[offset + i] : 0;
}

bool id_is(const AiffChunk& c, const char* id) { return std::memcmp(c.id, id, 4) == 0; }

}  // namespace

AiffChunkRead read_aiff_chunk(const uint8_t* bytes, size_t size, size_t* pos, AiffChunk* chunk) {
  if (*pos > size || size - *pos < 4) return AiffChunkRead::kEnd;
  if (size - *pos < 8) return AiffChunkRead::kOverrun;
  const uint8_t* head = bytes + *pos;
  const uint32_t body_size = be32(head + 4);
  if (size - *pos - 8 < body_size) return AiffChunkRead::kOverrun;
  std::memcpy(chunk->id, head, 4);
  chunk->size = body_size;
  chunk->body = head + 8;
  *pos += 8 + size_t{body_size};
  return AiffChunkRead::kChunk;
}

uint32_t aiff_sample_rate(const AiffChunk& comm) {
  uint8_t field[10];
  body_bytes(comm, 8, sizeof field, field);
  const uint32_t e = be16(field);
  const uint32_t m = be32(field + 2);
  // The sign bit lies in e, so a negative rate falls outside this range too.
  if (e < 16383 || e > 16414) return 0;
  return m >> (16414 - e);
}

AiffStatus parse_aiff(const uint8_t* bytes, size_t size, int extra_frames, WaveFormat* fmt,
                      int32_t* data_bytes, std::vector<int16_t>* samples, uint32_t* bad_word) {
  // A header shorter than 12 bytes is compared with zeros where the file ends.
  uint8_t header[12] = {};
  if (size > 0) std::memcpy(header, bytes, size < sizeof header ? size : sizeof header);
  if (std::memcmp(header, "FORM", 4) != 0) {
    *bad_word = get_le32(header);
    return AiffStatus::kNotForm;
  }
  if (std::memcmp(header + 8, "AIFF", 4) != 0) {
    *bad_word = get_le32(header + 8);
    return AiffStatus::kNotAiff;
  }

  uint32_t channels = 1;
  uint32_t comm_frames = 0;
  uint32_t rate = 44100;

  // After a chunk of odd size comes a pad byte of zero. Writers that leave it out put the next
  // chunk's id there, whose first byte is never zero, so the rule reads both.
  size_t pos = 12;
  AiffChunk chunk;
  auto next_chunk = [bytes, size, &pos, &chunk]() {
    if (read_aiff_chunk(bytes, size, &pos, &chunk) != AiffChunkRead::kChunk) return false;
    if (chunk.size % 2 == 1 && pos < size && bytes[pos] == 0) ++pos;
    return true;
  };
  // The first COMM chunk before the SSND chunk describes the samples, wherever it stands (some
  // tools put a comment chunk first); without one the defaults stay.
  bool have_comm = false;
  for (bool first = true;; first = false) {
    if (!next_chunk()) return AiffStatus::kNoSsnd;
    if (!have_comm && id_is(chunk, "COMM")) {
      have_comm = true;
      uint8_t field[8];
      body_bytes(chunk, 0, sizeof field, field);
      channels = be16(field);
      comm_frames = be32(field + 2);
      if (be16(field + 6) != 16) return AiffStatus::kNot16Bit;
      // The block align (2 bytes per channel) must fit the record's 16-bit field.
      if (channels == 0 || channels > 32767) return AiffStatus::kBadChannels;
      rate = aiff_sample_rate(chunk);
      if (rate == 0) return AiffStatus::kBadRate;
    } else if (!first && id_is(chunk, "SSND")) {
      // The first chunk is never the SSND chunk, whatever its id.
      break;
    }
  }
  const uint32_t block = channels * 2;

  // The chunk lies wholly inside the image, so the frames its size declares are all present.
  const uint32_t ssnd_frames = chunk.size >= 8 ? (chunk.size - 8) / block : 0;
  const size_t tail_frames = extra_frames > 0 ? static_cast<size_t>(extra_frames) : 0;
  // Data and tail together stay countable in an int32 byte count.
  const uint64_t int_max = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (tail_frames > int_max / block) return AiffStatus::kNoSsnd;
  const uint64_t max_frames = int_max / block - tail_frames;
  uint64_t frames = comm_frames < ssnd_frames ? comm_frames : ssnd_frames;
  if (frames > max_frames) frames = max_frames;

  const size_t values = static_cast<size_t>(frames) * channels;
  samples->assign((static_cast<size_t>(frames) + tail_frames) * channels, 0);
  const uint8_t* src = chunk.body + 8;
  for (size_t i = 0; i < values; ++i) {
    (*samples)[i] = static_cast<int16_t>(static_cast<uint16_t>(be16(src + 2 * i)));
  }
  *data_bytes = static_cast<int32_t>(frames * block);

  std::memcpy(fmt->chunkId, "fmt ", 4);
  fmt->chunkSize = 16;
  fmt->formatTag = 1;
  fmt->channels = static_cast<uint16_t>(channels);
  fmt->sampleRate = rate;
  fmt->byteRate = block * rate;  // carried along only; wraps for absurd rates
  fmt->blockAlign = static_cast<uint16_t>(block);
  fmt->bitsPerSample = 16;
  return AiffStatus::kOk;
}

std::string aiff_status_message(AiffStatus status, uint32_t bad_word) {
  char buf[128];
  switch (status) {
    case AiffStatus::kOk:
      return std::string();
    case AiffStatus::kCannotOpen:
      return kMsgCannotOpen;
    case AiffStatus::kNotForm:
      std::snprintf(buf, sizeof buf, kMsgNotForm, static_cast<unsigned>(bad_word));
      return buf;
    case AiffStatus::kNotAiff:
      std::snprintf(buf, sizeof buf, kMsgNotAiff, static_cast<unsigned>(bad_word));
      return buf;
    case AiffStatus::kNot16Bit:
      return kMsgNot16Bit;
    case AiffStatus::kNoSsnd:
      return kMsgNoSsnd;
    case AiffStatus::kBadChannels:
      return kMsgBadChannels;
    case AiffStatus::kBadRate:
      return kMsgBadRate;
  }
  return std::string();
}

}  // namespace calvor
