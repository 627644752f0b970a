// Test support: decodes the PNG files a browser writes (8-bit RGB or RGBA, not interlaced) with a
// small inflate, so that a rendering can be checked pixel by pixel without a new dependency.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace calvor::testing {

// Turns PNG bytes into packed RGB pixels. decode_png walks the chunks, joins the IDAT bodies,
// inflates them and then undoes the row filters one scanline at a time. inflate draws its input
// through one BitReader, whose position and failed flag are shared by decode and by direct bit
// reads; for each compressed block, build makes the tables that decode then walks. Output bytes
// double as the history that back-references copy from, so one output vector has to last for the
// whole stream.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

namespace png_detail {

// Hands out bits lowest first: from byte 0x05, bits(1) gives 1 and then bits(2) gives 2. Bytes are
// loaded only on demand, so fewer than 8 bits are left over after a read. Once failed is set it
// stays set, which lets callers make several reads before checking it.
struct BitReader {
  const uint8_t* p;
  size_t size, pos = 0;
  uint32_t bitbuf = 0;
  int bitcount = 0;
  bool failed = false;
  uint32_t bits(int n) {
    while (bitcount < n) {
      if (pos >= size) {
        failed = true;
        return 0;
      }
      bitbuf |= static_cast<uint32_t>(p[pos++]) << bitcount;
      bitcount += 8;
    }
    const uint32_t v = bitbuf & ((1u << n) - 1);
    bitbuf >>= n;
    bitcount -= n;
    return v;
  }
};

// Canonical Huffman code: counts of codes per length and symbols in code order.
struct Huffman {
  uint16_t count[16] = {};
  std::vector<uint16_t> symbol;
};

// Counting sort of symbols by code length, ties in symbol order, which is the order canonical
// codes are assigned in. Each length must be below 16; length 0 means the symbol has no code.
inline Huffman build(const uint8_t* lengths, int n) {
  Huffman h;
  h.symbol.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
  // Unused symbols must not shift the offsets, so that codes of length 1 start at index 0.
  h.count[0] = 0;
  uint16_t offs[16] = {};
  for (int len = 1; len < 16; ++len)
    offs[len] = static_cast<uint16_t>(offs[len - 1] + h.count[len - 1]);
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
  return h;
}

// Grows the code one bit at a time. first is the smallest code of the current length and index is
// where that length's symbols begin. With the fixed table, 24 codes have 7 bits, so at length 8
// first is 48 and index is 24: code 48 yields symbol[24], which is literal 0. Returns -1 when
// input runs out or no code matches.
inline int decode(BitReader* in, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    code |= static_cast<int>(in->bits(1));
    if (in->failed) return -1;
    const int count = h.count[len];
    if (code - count < first) return h.symbol[static_cast<size_t>(index + (code - first))];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Raw deflate stream to bytes; false on a malformed stream.
inline bool inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  static const uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint16_t kDistBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  BitReader in{data, size};
  bool last = false;
  while (!last) {
    last = in.bits(1) != 0;
    const uint32_t type = in.bits(2);
    if (in.failed) return false;
    if (type == 0) {
      // Stored data starts on a byte boundary. The buffer holds only the rest of the current byte,
      // so dropping it aligns pos.
      in.bitbuf = 0;
      in.bitcount = 0;
      if (in.pos + 4 > size) return false;
      const uint32_t len = data[in.pos] | (data[in.pos + 1] << 8);
      in.pos += 4;
      if (in.pos + len > size) return false;
      out->insert(out->end(), data + in.pos, data + in.pos + len);
      in.pos += len;
      continue;
    }
    Huffman lit, dist;
    if (type == 1) {
      uint8_t l[288];
      for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      lit = build(l, 288);
      uint8_t d[30];
      std::memset(d, 5, sizeof d);
      dist = build(d, 30);
    } else if (type == 2) {
      const int nlen = static_cast<int>(in.bits(5)) + 257;
      const int ndist = static_cast<int>(in.bits(5)) + 1;
      const int ncode = static_cast<int>(in.bits(4)) + 4;
      static const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
      uint8_t cl[19] = {};
      for (int i = 0; i < ncode; ++i) cl[kOrder[i]] = static_cast<uint8_t>(in.bits(3));
      const Huffman clh = build(cl, 19);
      // Large enough for the maximum of 288 literal/length plus 32 distance lengths. Both sets are
      // read as one run, so a repeat may cross from the first into the second.
      uint8_t lengths[320] = {};
      int i = 0;
      while (i < nlen + ndist) {
        const int sym = decode(&in, clh);
        if (sym < 0) return false;
        if (sym < 16) {
          lengths[i++] = static_cast<uint8_t>(sym);
          continue;
        }
        int rep = 0;
        uint8_t val = 0;
        if (sym == 16) {
          if (i == 0) return false;
          val = lengths[i - 1];
          rep = 3 + static_cast<int>(in.bits(2));
        } else if (sym == 17) {
          rep = 3 + static_cast<int>(in.bits(3));
        } else {
          rep = 11 + static_cast<int>(in.bits(7));
        }
        if (i + rep > nlen + ndist) return false;
        while (rep-- > 0) lengths[i++] = val;
      }
      lit = build(lengths, nlen);
      dist = build(lengths + nlen, ndist);
    } else {
      return false;
    }
    for (;;) {
      const int sym = decode(&in, lit);
      if (sym < 0) return false;
      if (sym < 256) {
        out->push_back(static_cast<uint8_t>(sym));
      } else if (sym == 256) {
        break;
      } else {
        // Symbol 266 gives li 9: base 13 plus one extra bit, so a length of 13 or 14.
        const int li = sym - 257;
        if (li >= 29) return false;
        const size_t len = kLenBase[li] + in.bits(kLenExtra[li]);
        const int di = decode(&in, dist);
        if (di < 0 || di >= 30) return false;
        const size_t d = kDistBase[di] + in.bits(kDistExtra[di]);
        if (in.failed || d > out->size()) return false;
        // Must go byte by byte, because the source may overlap the bytes being added: d = 1 with
        // len = 5 repeats the last byte five times. size() grows with each push, which moves the
        // source forward.
        for (size_t k = 0; k < len; ++k) out->push_back((*out)[out->size() - d]);
      }
    }
  }
  return true;
}

inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace png_detail

// Decodes an 8-bit RGB or RGBA PNG (alpha dropped); false for anything else.
inline bool decode_png(const std::vector<uint8_t>& file, Image* image) {
  using namespace png_detail;
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) return false;
  size_t pos = 8;
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> idat;
  while (pos + 8 <= file.size()) {
    const uint32_t len = be32(&file[pos]);
    const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    // The 12 bytes are the length, type and CRC fields around the body.
    if (pos + 12 + len > file.size()) return false;
    const uint8_t* body = &file[pos + 8];
    if (type == "IHDR") {
      width = static_cast<int>(be32(body));
      height = static_cast<int>(be32(body + 4));
      if (body[8] != 8 || body[12] != 0) return false;  // 8-bit, not interlaced
      channels = body[9] == 2 ? 3 : body[9] == 6 ? 4 : 0;
      if (channels == 0) return false;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so the bodies are joined before
      // inflating.
      idat.insert(idat.end(), body, body + len);
    } else if (type == "IEND") {
      break;
    }
    pos += 12 + len;
  }
  // Also catches a file without IHDR, where both sizes are still 0, and keeps the subtraction of 2
  // below from wrapping.
  if (width <= 0 || height <= 0 || idat.size() < 2) return false;
  std::vector<uint8_t> raw;
  if (!inflate(idat.data() + 2, idat.size() - 2, &raw)) return false;  // past the zlib header
  const size_t stride = static_cast<size_t>(width) * channels;
  // Each row carries one filter byte before its pixels. This check keeps the row pointers below
  // inside raw.
  if (raw.size() < (stride + 1) * height) return false;
  // The row above the first counts as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  image->width = width;
  image->height = height;
  image->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &raw[(stride + 1) * y];
    const uint8_t filter = row[0];
    for (size_t i = 0; i < stride; ++i) {
      // a is the same channel one pixel to the left, b the byte above, c the one above left; a and
      // c are 0 for the first pixel.
      const int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
      const int b = prev[i];
      const int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
      int pred = 0;
      switch (filter) {
        case 0:
          pred = 0;
          break;
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c;
          const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
                    pc = p > c ? p - c : c - p;
          // Picks the neighbour closest to p, with ties going to a, then b. For a = 10, b = 20, c
          // = 15, p is 15 and c wins.
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          // The image already has its size and earlier rows by now, so callers should not use it
          // after false.
          return false;
      }
      // The sum wraps modulo 256, as PNG filtering requires.
      cur[i] = static_cast<uint8_t>(row[1 + i] + pred);
    }
    for (int x = 0; x < width; ++x)
      std::memcpy(&image->rgb[(static_cast<size_t>(y) * width + x) * 3],
                  &cur[static_cast<size_t>(x) * channels], 3);
    // cur now holds an old row, but each byte is rewritten before it is read as a left neighbour.
    prev.swap(cur);
  }
  return true;
}

}  // namespace calvor::testing
