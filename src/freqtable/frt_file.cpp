// The text cache file (".frt"): a version line, the freq_avg, step and length lines, an empty
// line, then one "amp<TAB>freqHz<TAB>(note)" row per entry. People edit these files by hand.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/flags.h"
#include "freqtable/freqtable.h"
#include "platform/platform.h"
#include "platform/printf_format.h"

namespace calvor {

namespace {

const char kVersion[] = "frequencies list Ver0.03";
// Longer lines are read as several pieces of this many characters, each taken as a line.
constexpr size_t kLinePiece = 511;

// Hands out the lines of a text one at a time, without their LF or CR LF ends: of a text in
// memory, or of an open file read a block at a time (the window [p, end) then holds what has been
// read and not yet handed out).
struct LineReader {
  const char* p = nullptr;
  const char* end = nullptr;
  InputFile* file = nullptr;  // null for a text in memory, and once the file's end is reached
  std::vector<char> window;
  uint64_t unread = 0;  // bytes of the file not yet read into the window
  bool failed = false;  // a read of the file failed
};

// Moves what is left of the window to its front and reads more of the file behind it, never
// more than the size the file had when opened (a file that grows meanwhile cannot make the read
// go on).
void refill(LineReader* r) {
  constexpr size_t kBlock = 65536;
  const size_t left = static_cast<size_t>(r->end - r->p);
  const size_t want = r->unread < kBlock ? static_cast<size_t>(r->unread) : kBlock;
  std::vector<char> next(left + want);
  if (left > 0) std::memcpy(next.data(), r->p, left);
  size_t got = 0;
  if (want > 0 && !read_input_file(r->file, next.data() + left, want, &got)) r->failed = true;
  r->unread -= got;
  if (got == 0 || r->unread == 0) r->file = nullptr;
  next.resize(left + got);
  r->window.swap(next);
  r->p = r->window.data();
  r->end = r->p + r->window.size();
}

bool next_line(LineReader* r, std::string* line) {
  // A line is judged on at most a piece and its CR LF: read on until those are in the window.
  const char* lf = nullptr;
  for (;;) {
    lf = r->p < r->end ? static_cast<const char*>(std::memchr(r->p, '\n', r->end - r->p)) : nullptr;
    if (lf != nullptr || r->file == nullptr || static_cast<size_t>(r->end - r->p) > kLinePiece + 1)
      break;
    refill(r);
  }
  if (r->p >= r->end) return false;
  const char* stop = lf ? lf : r->end;
  const char* content_end = stop;
  if (lf && content_end > r->p && content_end[-1] == '\r') --content_end;
  const size_t len = static_cast<size_t>(content_end - r->p);
  if (len > kLinePiece) {
    line->assign(r->p, kLinePiece);
    r->p += kLinePiece;
    return true;
  }
  line->assign(r->p, len);
  r->p = lf ? lf + 1 : r->end;
  return true;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "%lf": true when a number reads (it may be NaN or infinite; the caller judges it).
bool scan_double(const char* text, double* value, const char** rest) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  *value = v;
  *rest = end;
  return true;
}

// One row "%lf\t%lfHz": amp, any run of white space (also none), freq. The rest is ignored.
bool scan_row(const std::string& line, double* amp, double* freq) {
  const char* p = line.c_str();
  if (!scan_double(p, amp, &p)) return false;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return scan_double(p, freq, &p);
}

CALVOR_PRINTF_FORMAT(2, 3) void appendf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, format, again);
    out->resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// The table of the text handed out by r; its count, or 0 when it is foreign or damaged.
int parse_frt_lines(LineReader* r, int hop, FrequencyTable* table) {
  std::string line;
  if (!next_line(r, &line) || line.compare(0, 24, kVersion) != 0) return 0;

  bool have_avg = false;
  double avg = 0.0;
  int step = hop;
  int length = 0;
  bool header_ended = false;
  while (next_line(r, &line)) {
    if (line.empty()) {
      header_ended = true;
      break;
    }
    const char* rest;
    if (starts_with(line, "freq_avg: ")) {
      double v;
      if (scan_double(line.c_str() + 10, &v, &rest)) {
        avg = v;
        have_avg = true;
      }
    } else if (starts_with(line, "step: ")) {
      scan_int(line.c_str() + 6, &step);
    } else if (starts_with(line, "length: ")) {
      scan_int(line.c_str() + 8, &length);
    }
  }
  if (!header_ended || step != hop || length <= 0) return 0;
  if (have_avg && (!std::isfinite(avg) || !(avg > 0.0))) return 0;

  // Rows are appended as they are read, so a lying length cannot allocate more than the text
  // holds.
  std::vector<double> freq;
  std::vector<double> amp;
  try {
    const size_t rows = static_cast<size_t>(length);
    const size_t room =
        static_cast<size_t>((static_cast<uint64_t>(r->end - r->p) + r->unread) / 2 + 1);
    freq.reserve(rows < room ? rows : room);
    amp.reserve(rows < room ? rows : room);
    for (size_t i = 0; i < rows; ++i) {
      double a, f;
      if (!next_line(r, &line) || !scan_row(line, &a, &f)) return 0;
      if (!std::isfinite(a) || !std::isfinite(f)) return 0;
      amp.push_back(a);
      freq.push_back(f);
    }
  } catch (const std::bad_alloc&) {
    return 0;  // a table this machine cannot hold is as unreadable as a damaged one
  }
  if (r->failed) return 0;
  if (!have_avg) {
    // Hand-made files often leave the average out: take the mean of the voiced entries.
    double sum = 0.0;
    size_t voiced = 0;
    for (double f : freq) {
      if (f > 55.0) {
        sum += f;
        ++voiced;
      }
    }
    if (voiced == 0) return 0;
    avg = sum / static_cast<double>(voiced);
    if (!std::isfinite(avg)) return 0;
  }
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = avg;
  return length;
}

}  // namespace

int parse_frt_text(const char* text, size_t size, int hop, FrequencyTable* table) {
  if (text == nullptr) return 0;
  LineReader reader;
  reader.p = text;
  reader.end = text + size;
  return parse_frt_lines(&reader, hop, table);
}

int read_frt_path(const char* path, int hop, FrequencyTable* table) {
  InputFile file;
  if (!open_input_file(path, &file)) return 0;
  // Read as a stream: rows go into the table as they are read, never through an image of the
  // file.
  LineReader reader;
  reader.file = &file;
  reader.unread = file.size;
  const int count = parse_frt_lines(&reader, hop, table);
  close_input_file(&file);
  return count;
}

int read_frt_file(const char* sample_path, int hop, FrequencyTable* table) {
  return read_frt_path(cache_file_name(sample_path, ".frt").c_str(), hop, table);
}

bool write_frt_file(const char* sample_path, const double* freq, const double* amp, int count,
                    double freq_avg, int hop) {
  return write_frt_path(cache_file_name(sample_path, ".frt").c_str(), freq, amp, count, freq_avg,
                        hop);
}

bool write_frt_path(const char* file, const double* freq, const double* amp, int count,
                    double freq_avg, int hop) {
  if (count <= 0 || freq == nullptr || amp == nullptr) return false;
  // Text mode on this platform ends lines in "\n" alone.
  std::string text;
  appendf(&text, "%s\n", kVersion);
  // Names written into a buffer of this call's own, so that tables are written on any thread.
  char name[32];
  format_note_name_to(freq_avg, name, sizeof name);
  appendf(&text, "freq_avg: %0.5fHz (%s)\n", freq_avg, name);
  appendf(&text, "step: %d\n", hop);
  appendf(&text, "length: %d\n", count);
  text += "\n";
  for (int i = 0; i < count; ++i) {
    format_note_name_to(freq[i], name, sizeof name);
    appendf(&text, "%5.5f\t%0.5fHz\t(%s)\n", amp[i], freq[i], name);
  }
  return write_file_atomically(file, text.data(), text.size(), true);
}

}  // namespace calvor
