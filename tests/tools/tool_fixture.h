// Test support for the companion tools: whole-process runs and small sample files.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/posix_calls.h"
#include "support/process.h"
#include "support/wav_fixture.h"

namespace calvor::testing {

// Runs binary with args in dir, standard output and standard error captured together.
inline ProcessResult run_tool(const char* binary, const std::vector<std::string>& args,
                              const std::string& dir) {
  ProcessOptions options;
  options.capture_stderr = true;
  return run_process(binary, args, dir, options);
}

inline std::string read_text(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  return std::string(b.begin(), b.end());
}

// Gives the file at path the modification time of the file at reference moved by seconds
// (negative: earlier).
inline void set_time_relative_to(const std::string& path, const std::string& reference,
                                 double seconds) {
  namespace fs = std::filesystem;
  const fs::file_time_type t = fs::last_write_time(fs::u8path(reference));
  fs::last_write_time(fs::u8path(path),
                      t + std::chrono::duration_cast<fs::file_time_type::duration>(
                              std::chrono::duration<double>(seconds)));
}

// The lines of text that start with one of prefixes, in their order.
inline std::vector<std::string> lines_starting(const std::string& text,
                                               const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const std::string& p : prefixes) {
      if (line.compare(0, p.size(), p) == 0) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

// A steady voice at f Hz of the given length, mono or with a second (silent) channel.
inline std::vector<int16_t> steady_voice(double seconds, double rate, double f, int channels = 1) {
  const std::vector<int16_t> mono =
      synth_voice(static_cast<int>(seconds * rate), rate, [f](double) { return f; });
  if (channels == 1) return mono;
  std::vector<int16_t> out;
  for (int16_t s : mono) {
    out.push_back(s);
    for (int c = 1; c < channels; ++c) out.push_back(static_cast<int16_t>(s / 3));
  }
  return out;
}

// A 16-bit AIFF image (big-endian samples) of interleaved samples at an integer rate.
inline std::vector<uint8_t> aiff_image(const std::vector<int16_t>& samples, int channels,
                                       uint32_t rate) {
  auto be16 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  auto be32 = [&be16](std::vector<uint8_t>& b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xffff);
  };
  std::vector<uint8_t> comm, ssnd, b;
  be16(comm, static_cast<uint32_t>(channels));
  be32(comm, static_cast<uint32_t>(samples.size() / static_cast<size_t>(channels)));
  be16(comm, 16);
  int e = 0;
  while ((uint64_t{1} << (e + 1)) <= rate) ++e;
  be16(comm, static_cast<uint32_t>(16383 + e));
  const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - e);
  be32(comm, static_cast<uint32_t>(mantissa >> 32));
  be32(comm, static_cast<uint32_t>(mantissa));
  be32(ssnd, 0);
  be32(ssnd, 0);
  for (int16_t s : samples) be16(ssnd, static_cast<uint16_t>(s));
  put_id(b, "FORM");
  be32(b, static_cast<uint32_t>(4 + 8 + comm.size() + 8 + ssnd.size()));
  put_id(b, "AIFF");
  put_id(b, "COMM");
  be32(b, static_cast<uint32_t>(comm.size()));
  b.insert(b.end(), comm.begin(), comm.end());
  put_id(b, "SSND");
  be32(b, static_cast<uint32_t>(ssnd.size()));
  b.insert(b.end(), ssnd.begin(), ssnd.end());
  return b;
}

}  // namespace calvor::testing
