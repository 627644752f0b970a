// The platform layer on Windows: the wide (UTF-16) system calls throughout, so that a path in any
// script works whatever the system's language setting, and the ANSI code page only where a
// foreign module expects 8-bit text.
#include "platform/windows_api.h"
//
#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/portable.h"

namespace calvor {

namespace {

// ---- Paths -------------------------------------------------------------------------------------

// Below this length every Windows call takes a path as it is; from it on only the "\\?\" form
// reaches beyond MAX_PATH (248 is the limit for a folder, which must leave room for a file name).
constexpr size_t kLongPath = 248;

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

// wide as a path the system calls take beyond MAX_PATH: a path whose absolute form is long
// becomes absolute and takes the "\\?\" form ("\\?\UNC\server\share\..." for a network path);
// any other, or one in that form already, stays as it is. Empty when a long path cannot be made
// absolute.
std::wstring extended(const std::wstring& wide) {
  const bool verbatim = wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0;
  if (verbatim || wide.empty()) return wide;
  // The length that counts is the absolute path's: a short relative name under a deep current
  // folder reaches past MAX_PATH too. GetFullPathNameW also folds "." and ".." and doubled
  // separators, which the "\\?\" form would take literally.
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide.size() < kLongPath ? wide : std::wstring();
  std::vector<wchar_t> full(need + 1);
  const DWORD got = GetFullPathNameW(wide.c_str(), need + 1, full.data(), nullptr);
  if (got == 0 || got > need) return wide.size() < kLongPath ? wide : std::wstring();
  const std::wstring absolute(full.data(), got);
  if (absolute.size() < kLongPath) return wide;
  if (absolute.compare(0, 4, L"\\\\?\\") == 0 || absolute.compare(0, 4, L"\\\\.\\") == 0)
    return absolute;
  if (absolute.size() >= 2 && is_slash(absolute[0]) && is_slash(absolute[1]))
    return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// path (UTF-8) as the wide path the system calls take; false when path is not valid UTF-8, so
// that a name that cannot be converted never turns into another file's name. Forward slashes
// become backslashes (some calls, LoadLibraryW among them, want those, and the "\\?\" form
// needs them); a long path takes the form that reaches beyond MAX_PATH (see extended).
bool system_path(const char* path, std::wstring* out) {
  if (path == nullptr) return false;
  const std::string text = path;
  std::wstring wide = utf8_to_wide(text);
  if (wide_to_utf8(wide) != text) return false;
  if (wide.compare(0, 4, L"\\\\?\\") != 0 && wide.compare(0, 4, L"\\\\.\\") != 0) {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
  }
  *out = extended(wide);
  return !out->empty();
}

// The folder holding path, with its final separator (L"" for the current folder); a drive-
// relative "C:name" keeps its "C:".
std::wstring folder_of(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// Opens path for the queries below without taking anything from other users of the file: no
// read or write access, every sharing mode, folders too (FILE_FLAG_BACKUP_SEMANTICS).
HANDLE open_for_query(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
int64_t unix_nanoseconds(const FILETIME& t) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

// ---- Writing -----------------------------------------------------------------------------------

// How long a replacement refused because the target is busy is retried (milliseconds), and the
// pause between tries: readers that follow one another leave the file free only for moments,
// which sparse tries miss on a loaded machine.
constexpr ULONGLONG kBusyWaitMs = 3000;
constexpr DWORD kBusyPauseMs = 1;

bool write_all(HANDLE file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!WriteFile(file, p, want, &put, nullptr) || put == 0) return false;
    p += put;
    left -= put;
  }
  return true;
}

// Sets the end of file to size.
bool set_end(HANDLE file, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Writes the bytes over the existing file at path, in place, for a target that cannot be
// replaced by a move. The file is not truncated first: its final size is reserved before a byte
// is written, so that a full disk leaves the old file as it was (cut back to its old length if
// the reservation lengthened it), and only the written file is cut to its new size.
bool write_in_place(const std::wstring& path, const void* data, size_t size, bool durable) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER old_size;
  const uint64_t bytes = size;  // a file size is a signed 64-bit count
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &old_size) ||
      bytes > static_cast<uint64_t>(INT64_MAX)) {
    CloseHandle(file);
    return false;
  }
  const uint64_t old_bytes = static_cast<uint64_t>(old_size.QuadPart);
  bool ok = true;
  if (size > old_bytes) {
    // The allocation first (it leaves the end of file alone), else an end of file that takes
    // the clusters; either fails on a full disk.
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) &&
        !set_end(file, size)) {
      if (!set_end(file, old_bytes)) {
        // nothing more can be done
      }
      ok = false;
    }
  }
  LARGE_INTEGER start;
  start.QuadPart = 0;
  ok = ok && SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && write_all(file, data, size);
  if (ok && size < old_bytes) ok = set_end(file, size);
  if (ok && durable && !FlushFileBuffers(file)) ok = false;
  if (!CloseHandle(file)) ok = false;
  return ok;
}

// True when path names the null device explicitly ("NUL" or "\\.\NUL", any case): the one
// device a note may be written to.
bool names_null_device(const char* path) {
  std::string text = path;
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return text == "NUL" || text == "\\\\.\\NUL";
}

// Creates a new file of our temporary naming in folder, open for writing and for replacing the
// target through its handle (DELETE). INVALID_HANDLE_VALUE, with the error left for
// GetLastError, when that fails.
HANDLE create_temporary(const std::wstring& folder, std::wstring* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The temporary's name may be longer than the target's and so reach past MAX_PATH.
    *temp = extended(folder + utf8_to_wide(make_temporary_name(GetCurrentProcessId())));
    // Shared as the target will be: once it has the target's name, readers may open it at once.
    const HANDLE file = CreateFileW(temp->c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE ||
        (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS))
      return file;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// path in the system's own form, which a rename through a handle takes: "\??\C:\...",
// "\??\UNC\server\share\..."; empty when it cannot be made absolute.
std::wstring native_path(const std::wstring& path) {
  std::wstring full = path;
  if (path.compare(0, 4, L"\\\\?\\") != 0 && path.compare(0, 4, L"\\\\.\\") != 0) {
    const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return std::wstring();
    std::vector<wchar_t> buf(need + 1);
    const DWORD got = GetFullPathNameW(path.c_str(), need + 1, buf.data(), nullptr);
    if (got == 0 || got > need) return std::wstring();
    full.assign(buf.data(), got);
  }
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
    return L"\\??\\" + full.substr(4);
  if (full.size() >= 2 && is_slash(full[0]) && is_slash(full[1]))
    return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

enum class Replacement { kDone, kBusy, kNotHere };

// The errors with which Windows refuses a replacement while another handle is in the way.
bool is_busy_error(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Replaces the file named target (native_path's form) by the file open as handle, in one request
// that the system checks at once, so that a moment with no reader suffices. posix: with the
// semantics of Windows 10 and later, under which readers that share deletion, as every reader of
// ours does, keep the file they opened and no longer stand in the way; else the classic ones,
// under which any open handle of the target refuses the replacement. kNotHere where the system
// or the file system does not offer the form asked for (and on any other failure, which the next
// form then decides).
Replacement replace_by_handle(HANDLE handle, const std::wstring& target, bool posix) {
  // FILE_RENAME_INFO, whose first member is a flags word in the newer form (the headers declare
  // that only for newer targets) and a BOOLEAN in the classic one.
  struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
  };
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx =
      static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const size_t name_at = offsetof(RenameInfo, name);
  const size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(name_at + bytes + sizeof(wchar_t), 0);
  RenameInfo head;
  head.flags = posix ? (kReplaceIfExists | kPosixSemantics) : kReplaceIfExists;
  head.root = nullptr;
  head.name_bytes = static_cast<DWORD>(bytes);
  std::memcpy(buffer.data(), &head, name_at);
  std::memcpy(buffer.data() + name_at, target.data(), bytes);
  if (SetFileInformationByHandle(handle, posix ? kFileRenameInfoEx : FileRenameInfo, buffer.data(),
                                 static_cast<DWORD>(buffer.size())))
    return Replacement::kDone;
  return is_busy_error(GetLastError()) ? Replacement::kBusy : Replacement::kNotHere;
}

// Moves the temporary temp, open as file (which this closes), over target: through the handle,
// in the newer form where there is one, else the classic one, else by MoveFileExW. A reader that
// does not share deletion (most programs' readers), another note replacing the target at the
// same moment, and under the classic semantics any reader at all, make Windows refuse for as
// long as that lasts, which for a reader is a moment, though on a loaded machine a long one: so
// a refusal is retried every kBusyPauseMs for up to kBusyWaitMs before the write gives up.
// Throws std::bad_alloc, the file still open, when the names it builds cannot be had.
bool move_into_place(HANDLE file, const std::wstring& temp, const std::wstring& target,
                     bool durable) {
  const std::wstring native = native_path(target);
  enum { kPosix, kClassic, kMove } form = native.empty() ? kMove : kPosix;
  bool open = true;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    bool busy = false;
    if (form != kMove) {
      const Replacement r = replace_by_handle(file, native, form == kPosix);
      if (r == Replacement::kDone) {
        // The data reached the disk before when durable; a replacement lost in a crash leaves
        // the old file.
        CloseHandle(file);
        return true;
      }
      busy = r == Replacement::kBusy;
      if (!busy) {
        form = form == kPosix ? kClassic : kMove;
        continue;
      }
    } else {
      if (open && !CloseHandle(file)) return false;
      open = false;
      if (MoveFileExW(temp.c_str(), target.c_str(), flags)) return true;
      busy = is_busy_error(GetLastError());
    }
    if (!busy || GetTickCount64() - start > kBusyWaitMs) {
      if (open) CloseHandle(file);
      return false;
    }
    Sleep(kBusyPauseMs);
  }
}

// The layout of a symbolic link's reparse data (the system headers keep it in the driver kit).
struct SymbolicLinkData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  DWORD flags;  // 1: relative to the link's folder
  WCHAR names[1];
};
constexpr DWORD kTagSymbolicLink = 0xA000000C;
constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT

// Where the symbolic link at path points, made whole against its folder; empty when path is no
// symbolic link or its data cannot be read.
std::wstring link_destination(const std::wstring& path) {
  const HANDLE link = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return std::wstring();
  std::vector<unsigned char> buffer(16 * 1024);
  DWORD got = 0;
  const bool read = DeviceIoControl(link, kGetReparsePoint, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &got, nullptr) != 0;
  CloseHandle(link);
  SymbolicLinkData data;
  const size_t names_at = offsetof(SymbolicLinkData, names);
  if (!read || got < names_at) return std::wstring();
  std::memcpy(&data, buffer.data(), names_at);
  if (data.tag != kTagSymbolicLink) return std::wstring();
  // The print name is the path as given when the link was made; the substitute name is the
  // system's ("\??\C:\..."), taken when there is no print name.
  WORD offset = data.print_offset, length = data.print_length;
  if (length == 0) offset = data.substitute_offset, length = data.substitute_length;
  if (names_at + size_t{offset} + length > got || length == 0) return std::wstring();
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(&name[0], buffer.data() + names_at + offset, name.size() * sizeof(wchar_t));
  if (name.compare(0, 4, L"\\??\\") == 0) name = L"\\\\?\\" + name.substr(4);
  if ((data.flags & 1) != 0) name = folder_of(path) + name;
  return name;
}

// The file the replacement lands on: where a symbolic link (or another name-surrogate reparse
// point) leads, so that the link stays a link as on other systems, also when the file it names
// does not exist yet; the path itself otherwise.
std::wstring rename_target(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  const HANDLE file = open_for_query(path);
  if (file == INVALID_HANDLE_VALUE) {
    // A dangling link: the file it names is created, through links that lead to links as far
    // as the system itself would follow them.
    std::wstring target = path;
    for (int hop = 0; hop < 31; ++hop) {
      const std::wstring next = link_destination(target);
      if (next.empty()) break;
      target = extended(next);
    }
    return target;
  }
  std::wstring target = path;
  const DWORD need = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (need > 0) {
    std::vector<wchar_t> buf(need + 1);
    const DWORD got = GetFinalPathNameByHandleW(file, buf.data(), need + 1, FILE_NAME_NORMALIZED);
    if (got > 0 && got <= need) target.assign(buf.data(), got);
  }
  CloseHandle(file);
  return target;
}

// True when the file at path is owned by this process's user (or by the owner it gives the files
// it creates, the Administrators group for an elevated run).
bool owned_by_us(const std::wstring& path) {
  DWORD need = 0;
  GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<unsigned char> descriptor(need);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), need, &need) ||
      !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr)
    return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool ours = false;
  for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) continue;
    std::vector<unsigned char> info(size);
    if (!GetTokenInformation(token, kind, info.data(), size, &size)) continue;
    // Both records begin with the SID's address.
    PSID sid = nullptr;
    std::memcpy(&sid, info.data(), sizeof sid);
    if (sid != nullptr && EqualSid(sid, owner)) ours = true;
  }
  CloseHandle(token);
  return ours;
}

// Removes files of our temporary naming in folder that are ours and older than ten minutes:
// what killed runs left. Younger ones may belong to a run still writing.
void remove_stale_temporaries(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(extended(folder + L".calvor-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_ft;
  GetSystemTimeAsFileTime(&now_ft);
  const int64_t now = unix_nanoseconds(now_ft);
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    if (!is_temporary_name(wide_to_utf8(found.cFileName).c_str())) continue;
    const int64_t age = now - unix_nanoseconds(found.ftLastWriteTime);
    const std::wstring path = extended(folder + found.cFileName);
    if (age > static_cast<int64_t>(kStaleTemporarySeconds) * 1000000000 && owned_by_us(path)) {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

// ---- Program entry -----------------------------------------------------------------------------

void start_program() {
  // Binary mode: the messages are the same bytes as on other systems, LF line ends included, and
  // the progress lines' CR is not followed by an LF of the runtime's making.
  _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

// A command-line argument as UTF-8. Windows file names may hold a lone surrogate, which no UTF-8
// text can: it is kept in its three-byte form (not valid UTF-8), so that every file call refuses
// the name instead of taking a U+FFFD in its place, which would name another file.
std::string argument_text(const wchar_t* arg) {
  std::string out;
  std::wstring run;
  for (const wchar_t* p = arg; *p != L'\0'; ++p) {
    const unsigned u = static_cast<unsigned>(*p) & 0xffff;
    const bool high = u >= 0xd800 && u <= 0xdbff;
    const bool low = u >= 0xdc00 && u <= 0xdfff;
    const unsigned next = static_cast<unsigned>(p[1]) & 0xffff;
    if (high && next >= 0xdc00 && next <= 0xdfff) {
      run.push_back(*p++);
      run.push_back(*p);
    } else if (high || low) {
      out += wide_to_utf8(run);
      run.clear();
      out.push_back(static_cast<char>(0xe0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3f)));
    } else {
      run.push_back(*p);
    }
  }
  return out + wide_to_utf8(run);
}

}  // namespace

Utf8Arguments utf8_arguments_from_wide(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i) texts.push_back(argv[i] ? argument_text(argv[i]) : "");
  return arguments_of(std::move(texts));
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// ---- Reading -----------------------------------------------------------------------------------

bool open_input_file(const char* path, InputFile* file) {
  std::wstring wide;
  if (!system_path(path, &wide)) return false;
  // Every sharing mode, so that a note replacing the file meanwhile is never refused because of
  // this read.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A device (NUL, CON) or a pipe is not a file: nothing of it is read.
  LARGE_INTEGER end;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &end) || end.QuadPart < 0) {
    CloseHandle(handle);
    return false;
  }
  file->handle = reinterpret_cast<intptr_t>(handle);
  file->size = static_cast<uint64_t>(end.QuadPart);
  return true;
}

bool read_input_file(InputFile* file, void* out, size_t want, size_t* got) {
  *got = 0;
  const DWORD ask = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
  DWORD read = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file->handle), out, ask, &read, nullptr)) return false;
  *got = read;
  return true;
}

void close_input_file(InputFile* file) {
  if (file->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
  file->handle = -1;
}

bool file_modification_time(const char* path, int64_t* ns) {
  std::wstring wide;
  if (!system_path(path, &wide)) return false;
  const HANDLE file = open_for_query(wide);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  const bool ok = GetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  if (ok) *ns = unix_nanoseconds(written);
  return ok;
}

bool is_regular_file(const char* path) {
  std::wstring wide;
  if (!system_path(path, &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  const HANDLE file = open_for_query(wide);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  return regular;
}

// ---- Writing -----------------------------------------------------------------------------------

bool write_file_atomically(const char* path, const void* data, size_t size, bool durable) {
  if (path == nullptr || path[0] == '\0') return false;
  std::wstring wide;
  if (!system_path(path, &wide)) return false;

  // A pipe or a device holds no file that could be left torn: it is written through the one
  // handle that asks its type, for a second open of a pipe would be a second connection. A device
  // other than the null device named as such is refused: "aux.wav" or "com1.wav" may be mapped
  // to a device, and a note written there would land nowhere.
  // Sharing deletion, so that this look never stands in the way of another note's replacement.
  const HANDLE direct = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (direct != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(direct);
    if (type != FILE_TYPE_DISK) {
      bool ok =
          (type != FILE_TYPE_CHAR || names_null_device(path)) && write_all(direct, data, size);
      if (!CloseHandle(direct)) ok = false;
      return ok;
    }
    CloseHandle(direct);
  }

  // What the path names, links followed, decides how it is written.
  bool exists = false;
  const HANDLE probe = open_for_query(wide);
  if (probe != INVALID_HANDLE_VALUE) {
    exists = true;
    const DWORD type = GetFileType(probe);
    BY_HANDLE_FILE_INFORMATION info;
    const bool have_info = GetFileInformationByHandle(probe, &info) != 0;
    CloseHandle(probe);
    // A pipe or device that could not be opened for writing above is not written.
    if (type != FILE_TYPE_DISK) return false;
    if (!have_info || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // A read-only file is not replaced behind its owner's back (Windows would not let the
    // replacement through anyway).
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // Nor is a file the user could not overwrite in place (its access list forbids it); one held
    // open by another program passes, and the move below waits for it.
    const HANDLE writable = CreateFileW(wide.c_str(), FILE_WRITE_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writable == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) return false;
    if (writable != INVALID_HANDLE_VALUE) CloseHandle(writable);
  } else {
    const DWORD error = GetLastError();
    // Held open by a program that shares nothing: it exists, and the move below waits for it.
    exists = is_busy_error(error);
  }

  const std::wstring target = rename_target(wide);
  const std::wstring folder = folder_of(target);
  std::wstring temp;
  const HANDLE file = create_temporary(folder, &temp);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that forbids new files may still hold a target we may write: in place.
    if (exists && GetLastError() == ERROR_ACCESS_DENIED)
      return write_in_place(wide, data, size, durable);
    return false;
  }
  bool ok = write_all(file, data, size);
  if (ok && durable && !FlushFileBuffers(file)) ok = false;
  if (ok) {
    try {
      ok = move_into_place(file, temp, target, durable);
    } catch (...) {
      // Memory for the replacement's names, taken while the temporary is still open: the write
      // fails as a whole, leaving no temporary.
      CloseHandle(file);
      DeleteFileW(temp.c_str());
      throw;
    }
  } else {
    CloseHandle(file);
  }
  if (!ok) DeleteFileW(temp.c_str());
  // The write is done: a sweep that cannot have its memory is left to a later write.
  if (time_to_sweep_temporaries()) {
    try {
      remove_stale_temporaries(folder);
    } catch (const std::bad_alloc&) {
    }
  }
  return ok;
}

// ---- Dynamic libraries and the current folder ---------------------------------------------------

void* library_open(const char* path) {
  std::wstring wide;
  if (!system_path(path, &wide)) return nullptr;
  // A module that cannot be loaded must never stop the run with a dialog box that no one
  // watching a host's batch of notes would answer.
  DWORD previous = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE module = LoadLibraryW(wide.c_str());
  if (quiet) SetThreadErrorMode(previous, nullptr);
  return reinterpret_cast<void*>(module);
}

void* library_symbol(void* library, const char* name) {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  void* result;
  static_assert(sizeof result == sizeof address, "export addresses must fit a pointer");
  std::memcpy(&result, &address, sizeof result);
  return result;
}

void library_close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool is_absolute_path(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '\\' || path[0] == '/') return true;
  const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

char path_separator() { return '\\'; }

bool change_directory(const char* path) {
  std::wstring wide;
  return system_path(path, &wide) && SetCurrentDirectoryW(wide.c_str()) != 0;
}

bool can_enter_directory(const char* path) {
  std::wstring wide;
  if (path == nullptr || !system_path(path, &wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string current_directory() {
  const DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return std::string();
  std::vector<wchar_t> buf(need + 1);
  const DWORD got = GetCurrentDirectoryW(need + 1, buf.data());
  if (got == 0 || got > need) return std::string();
  return wide_to_utf8(std::wstring(buf.data(), got));
}

// ---- Processors ---------------------------------------------------------------------------------

int processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0) {
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1) ++n;
  }
  if (n > 0) return n;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return (info.dwNumberOfProcessors > 0) ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

ProcessorLoad processor_load() {
  // The system's idle time is cumulative: a count of this moment needs two samples apart, or a
  // scan of every thread, neither cheap at start-up. Unknown: the count stays as it was.
  ProcessorLoad load;
  load.usable = processor_count();
  return load;
}

// ---- Environment and text -----------------------------------------------------------------------

bool find_environment(const char* name, std::string* value) {
  if (name == nullptr) return false;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return false;
  // The block is "NAME=value" texts one after the other, ended by an empty one.
  std::vector<const wchar_t*> entries;
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) entries.push_back(e);
  entries.push_back(nullptr);
  const std::wstring wide_name = utf8_to_wide(name);
  const wchar_t* found = environment_value(entries.data(), wide_name.c_str());
  if (found != nullptr) *value = wide_to_utf8(found);
  FreeEnvironmentStringsW(block);
  return found != nullptr;
}

std::string to_module_text(const std::string& text) {
  const std::wstring wide = utf8_to_wide(text);
  if (wide.empty()) return std::string();
  const UINT code_page = GetACP();
  // No "best fit": a character the code page lacks becomes '?', never a look-alike that may name
  // another file (or a separator).
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = static_cast<int>(wide.size());
  const int need =
      WideCharToMultiByte(code_page, flags, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return std::string();
  std::string out(static_cast<size_t>(need), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), n, &out[0], need, nullptr, nullptr);
  return out;
}

}  // namespace calvor
