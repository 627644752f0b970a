// Test support: builds WAVE file images and synthetic voices in memory and writes them to disk.
#pragma once

#ifdef _WIN32
#include "platform/platform.h"
#include "platform/windows_api.h"
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/byte_order.h"

namespace calvor::testing {

// Byte by byte: GCC 12 takes a range insert into a vector that just grew for a write past its end
// (a false stringop-overflow, an error under -Werror) once the benchmarks inline this.
inline void put_id(std::vector<uint8_t>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// The 16-byte body of an integer PCM "fmt " chunk.
inline std::vector<uint8_t> fmt_chunk_body(int channels, uint32_t rate, int bits) {
  std::vector<uint8_t> b;
  const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
  append_le16(b, 1);
  append_le16(b, static_cast<uint32_t>(channels));
  append_le32(b, rate);
  append_le32(b, rate * block);
  append_le16(b, block);
  append_le16(b, static_cast<uint32_t>(bits));
  return b;
}

// Canonical 44-byte-header PCM WAVE image of interleaved samples.
inline std::vector<uint8_t> wave_image(const std::vector<int16_t>& samples, int channels,
                                       uint32_t rate, int bits = 16) {
  std::vector<uint8_t> b;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  put_id(b, "RIFF");
  append_le32(b, 36 + data);
  put_id(b, "WAVE");
  put_id(b, "fmt ");
  append_le32(b, 16);
  const std::vector<uint8_t> fmt = fmt_chunk_body(channels, rate, bits);
  b.insert(b.end(), fmt.begin(), fmt.end());
  put_id(b, "data");
  append_le32(b, data);
  for (int16_t s : samples) append_le16(b, static_cast<uint16_t>(s));
  return b;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // u8path: the name is UTF-8 on every system (on Windows a plain string is the ANSI code page).
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// A voiced, vowel-like mono signal: a harmonic series with falling amplitudes whose instantaneous
// frequency is f0(t) Hz, amplitude peak about `level`.
template <typename F0>
std::vector<int16_t> synth_voice(int frames, double rate, F0 f0, double level = 8000.0) {
  std::vector<int16_t> out(static_cast<size_t>(frames));
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double f = f0(i / rate);
    double v = 0.0;
    for (int h = 1; h <= 12 && h * f < rate / 2; ++h) v += std::sin(h * phase) / h;
    out[static_cast<size_t>(i)] = static_cast<int16_t>(level * 0.6 * v);
    phase += 2.0 * M_PI * f / rate;
    if (phase > 2.0 * M_PI * 64) phase -= 2.0 * M_PI * 64;
  }
  return out;
}

#ifdef _WIN32

// A unique folder for one test in the user's temporary folder; removed by the caller if wanted.
inline std::string temp_dir(const std::string& tag) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  const std::string root = n > 0 && n <= MAX_PATH ? wide_to_utf8(std::wstring(base, n)) : ".\\";
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string dir = root + "calvor_" + tag + "_" + std::to_string(GetCurrentProcessId()) +
                            "_" + std::to_string(GetTickCount() + attempt);
    if (CreateDirectoryW(utf8_to_wide(dir).c_str(), nullptr)) return dir;
  }
  return root;
}

inline bool file_exists(const std::string& path) {
  return GetFileAttributesW(utf8_to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in a folder, without "." and "..", sorted.
inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(utf8_to_wide(dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string n = wide_to_utf8(found.cFileName);
      if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a folder made by temp_dir and the files (and folders) in it, read-only ones too.
inline void remove_tree(const std::string& dir) {
  for (const std::string& n : list_dir(dir)) {
    const std::string p = dir + "\\" + n;
    // A name reaching past MAX_PATH is removed in the "\\?\" form (dir is absolute).
    const std::wstring w = (p.size() >= 248 ? L"\\\\?\\" : L"") + utf8_to_wide(p);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      SetFileAttributesW(w.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      remove_tree(p);
    } else if (!DeleteFileW(w.c_str())) {
      RemoveDirectoryW(w.c_str());
    }
  }
  RemoveDirectoryW(utf8_to_wide(dir).c_str());
}

#else

// A unique temporary directory for one test; removed by the caller if wanted.
inline std::string temp_dir(const std::string& tag) {
  std::string tmpl = "/tmp/calvor_" + tag + "_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char* dir = mkdtemp(buf.data());
  return dir ? std::string(dir) : std::string("/tmp");
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The names in a folder, without "." and "..", sorted.
inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a folder made by temp_dir and the files (and empty folders) in it.
inline void remove_tree(const std::string& dir) {
  for (const std::string& n : list_dir(dir)) {
    const std::string p = dir + "/" + n;
    if (rmdir(p.c_str()) != 0) unlink(p.c_str());
  }
  rmdir(dir.c_str());
}

#endif

}  // namespace calvor::testing
