// The parts of the platform layer that are the same on every system.
#include "platform/portable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace calvor {

namespace {

// splitmix64: spreads a few changing inputs over all 64 bits.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  // Xor-shifts and multiplications by odd constants can all be undone modulo 2^64, so two
  // different inputs never give the same result.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Shared by make_temporary_name and is_temporary_name: a character dropped here would make
// leftovers whose names contain it unrecognisable to the sweep.
constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

template <typename Char>
Char lower_ascii(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Returns a pointer into the environment block itself, not a copy, so it holds only as long as
// that entry does.
template <typename Char>
const Char* find_value(const Char* const* environment, const Char* name) {
  if (environment == nullptr || name == nullptr) return nullptr;
  for (const Char* const* e = environment; *e != nullptr; ++e) {
    const Char* entry = *e;
    size_t i = 0;
    while (name[i] != 0 && entry[i] != 0 && lower_ascii(entry[i]) == lower_ascii(name[i])) ++i;
    // Both conditions are needed: looking up "path" matches "Path=x" and yields "x", while
    // "PATHEXT=x" fails because 'E' stands where '=' must be.
    if (name[i] == 0 && entry[i] == '=') return entry + i + 1;
  }
  return nullptr;
}

// Appends code point cp as UTF-8.
void put_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes e2 82 ac.
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Appends code point cp as wchar_t: one unit where wchar_t holds 32 bits, a surrogate pair above
// U+FFFF where it holds 16 (Windows).
void put_wide(uint32_t cp, std::wstring* out) {
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    // The 20 bits left after the subtraction are split in halves: U+1F600 gives 0xf600, hence d83d
    // and de00.
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xd800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xdc00 + (cp & 0x3ff)));
  } else {
    out->push_back(static_cast<wchar_t>(cp));
  }
}

constexpr uint32_t kReplacement = 0xfffd;

}  // namespace

// The name is likely to be new but not certain to be: create_temporary opens it with O_EXCL and
// asks for another when it exists already.
std::string make_temporary_name(uint64_t salt) {
  static std::atomic<uint64_t> counter{0};
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const int here = 0;
  // The counter separates calls that fall in the same clock tick; it is atomic, so threads can ask
  // for names at the same time.
  uint64_t r = mix(mix(mix(salt) ^ clock) ^ counter.fetch_add(1) ^
                   static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&here)));
  std::string name = kTemporaryPrefix;
  for (int i = 0; i < kTemporaryRandomChars; ++i) {
    // The sizeof counts the ending null, hence the minus one: 36 characters. Each round takes one
    // base-36 digit of r, so r = 75 gives 'd' (3) and then 'c' (2).
    name.push_back(kNameAlphabet[r % (sizeof kNameAlphabet - 1)]);
    r /= sizeof kNameAlphabet - 1;
  }
  return name + kTemporarySuffix;
}

bool time_to_sweep_temporaries() {
  static std::atomic<uint64_t> calls{0};
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  // The call count goes in so that calls reading the same clock value still draw separately.
  return mix(clock ^ mix(calls.fetch_add(1))) % kSweepEvery == 0;
}

// The POSIX sweep deletes files on the strength of this test, so the whole name must fit the
// pattern, not just its start.
bool is_temporary_name(const char* name) {
  const size_t prefix = sizeof kTemporaryPrefix - 1;
  if (name == nullptr || std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
  const size_t random_end = prefix + kTemporaryRandomChars;
  // Exactly 8 + 8 + 4 = 20 characters. Checking this before the loop also keeps a null away from
  // strchr, which would find it at the alphabet's end and accept it.
  if (std::strlen(name) != random_end + sizeof kTemporarySuffix - 1) return false;
  for (size_t i = prefix; i < random_end; ++i) {
    if (std::strchr(kNameAlphabet, name[i]) == nullptr) return false;
  }
  return std::strcmp(name + random_end, kTemporarySuffix) == 0;
}

bool read_file_bytes(const char* path, std::vector<uint8_t>* bytes) {
  InputFile file;
  if (!open_input_file(path, &file)) return false;
  const size_t start = bytes->size();
  // Keeps start + file.size from wrapping around, and the size from being cut where size_t has 32
  // bits.
  bool ok = file.size <= static_cast<uint64_t>(SIZE_MAX - start);
  if (ok) {
    try {
      bytes->resize(start + static_cast<size_t>(file.size));
    } catch (...) {
      // The handle has no destructor to close it, so it is closed here before the exception goes
      // on to the caller.
      close_input_file(&file);
      throw;
    }
  }
  size_t filled = 0;
  while (ok && filled < file.size) {
    size_t got = 0;
    // One call may deliver less than asked for (the POSIX reader takes at most 1 GiB at a time),
    // so each round continues behind the bytes already filled.
    ok = read_input_file(&file, bytes->data() + start + filled,
                         static_cast<size_t>(file.size) - filled, &got);
    if (got == 0) break;  // the file was cut short meanwhile
    filled += got;
  }
  close_input_file(&file);
  // Only ever shrinks: to the bytes really read, or after a failure back to what the caller's
  // vector held before.
  bytes->resize(start + (ok ? filled : 0));
  return ok;
}

int runnable_of_loadavg(const char* text) {
  // Three averages, each followed by one space, then "runnable/all".
  const char* p = text;
  for (int field = 0; field < 3; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    // The text ended before the third space, so there is no fourth field.
    if (*p != ' ') return -1;
    ++p;
  }
  long n = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Stopping here keeps the next multiplication by ten well within a 32-bit long.
    if (n > 1000000) return -1;
  }
  // At least one digit and the slash right behind it are required, so "/1024" and "3" both give
  // -1.
  return (p > digits && *p == '/') ? static_cast<int>(n) : -1;
}

Utf8Arguments arguments_of(std::vector<std::string> texts) {
  Utf8Arguments a;
  a.texts = std::move(texts);
  // The pointers are taken only after the texts reached their final vector, since short strings
  // may hold their characters inside the string object. Moving the record keeps them valid;
  // copying it would leave argv pointing into the original's texts.
  for (std::string& t : a.texts) a.argv.push_back(&t[0]);
  a.argv.push_back(nullptr);
  return a;
}

int run_program(int argc, char** argv, int (*body)(int, char**)) {
  start_program();
  return body(argc, argv);
}

int run_program(int argc, wchar_t** argv, int (*body)(int, char**)) {
  start_program();
  // args owns the characters that argv points at, so it has to live until body returns.
  Utf8Arguments args = utf8_arguments_from_wide(argc, argv);
  return body(args.argc(), args.argv.data());
}

const char* environment_value(char* const* environment, const char* name) {
  return find_value<char>(environment, name);
}

const wchar_t* environment_value(const wchar_t* const* environment, const wchar_t* name) {
  return find_value<wchar_t>(environment, name);
}

std::wstring utf8_to_wide(const std::string& text) {
  std::wstring out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    int extra = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this sequence length; anything below it is an overlong
    // form and is refused. c0 af, for instance, decodes to 0x2f, which is below 0x80.
    uint32_t least = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1, cp = c & 0x1f, least = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, cp = c & 0x0f, least = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, cp = c & 0x07, least = 0x10000;
    } else {
      // A continuation byte without a lead, or a byte from f8 up: one replacement for this byte
      // alone.
      put_wide(kReplacement, &out);
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= static_cast<size_t>(extra); ++k) {
      // The offending byte is not consumed: in e2 82 41 the loop stops at k = 2, one U+FFFD is
      // written and 41 is then read as 'A'.
      if (i + k >= n || (s[i + k] & 0xc0) != 0x80) break;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    if (k <= static_cast<size_t>(extra) || cp < least || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      put_wide(kReplacement, &out);
      i += k;  // the lead byte and the continuation bytes that belonged to it
      continue;
    }
    put_wide(cp, &out);
    i += k;
  }
  return out;
}

std::string wide_to_utf8(const std::wstring& text) {
  std::string out;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (sizeof(wchar_t) == 2) cp &= 0xffff;
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < n) {
      const uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xffff;
      if (low >= 0xdc00 && low <= 0xdfff) {
        // The reverse of put_wide: d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra
        // step of i skips the low half.
        put_utf8(0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00), &out);
        ++i;
        continue;
      }
    }
    // Reached by a surrogate without its partner, which UTF-8 may not carry, and by 32-bit values
    // beyond Unicode's range.
    if ((cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) cp = kReplacement;
    put_utf8(cp, &out);
  }
  return out;
}

}  // namespace calvor
