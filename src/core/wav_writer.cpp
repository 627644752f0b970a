// The note's WAVE file: the 44-byte header and the 16-bit mono samples at 44,100 Hz.
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/byte_order.h"
#include "core/core.h"

namespace calvor {

namespace {

void put_id(unsigned char* b, const char* id) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(id[i]);
}

}  // namespace

int16_t output_sample(double x) {
  if (std::isnan(x)) return 0;
  if (x < -32767.0) x = -32767.0;
  if (x > 32767.0) x = 32767.0;
  return static_cast<int16_t>(x);  // truncation toward zero
}

namespace {

// The 44-byte header of n samples.
void put_header(unsigned char* header, int32_t n) {
  const uint32_t data_bytes = 2u * static_cast<uint32_t>(n);
  put_id(header, "RIFF");
  put_le32(header + 4, 36u + data_bytes);
  put_id(header + 8, "WAVE");
  put_id(header + 12, "fmt ");
  put_le32(header + 16, 16);
  put_le16(header + 20, 1);      // integer PCM
  put_le16(header + 22, 1);      // mono
  put_le32(header + 24, 44100);  // samples per second
  put_le32(header + 28, 88200);  // bytes per second
  put_le16(header + 32, 2);      // block align
  put_le16(header + 34, 16);     // bits per sample
  put_id(header + 36, "data");
  put_le32(header + 40, data_bytes);
}

}  // namespace

std::vector<unsigned char> wav_file_image(const int16_t* note, int32_t n) {
  std::vector<unsigned char> file(44 + 2 * static_cast<size_t>(n));
  put_header(file.data(), n);
  unsigned char* out = file.data() + 44;
  for (int32_t i = 0; i < n; ++i) {
    put_le16(out + 2 * static_cast<size_t>(i), static_cast<uint16_t>(note[i]));
  }
  return file;
}

}  // namespace calvor
