// Calvor platform layer: everything the operating system does for the rest of the program, with
// one implementation for POSIX systems (posix.cpp) and one for Windows (windows.cpp).
//
// Every text crossing this header is UTF-8, paths included; the Windows side converts to UTF-16
// at each call into the system, so any file name works whatever the system's language setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvor {

// ---- Program entry -----------------------------------------------------------------------------

// Prepares the process for the run: standard output in binary mode, so that every message is the
// same bytes on every system (lines end in LF, progress lines in CR). Entry points call it first.
void start_program();

// The command line as UTF-8 texts, made from wmain's UTF-16 argv on Windows (main's argv is
// handed on as it is).
struct Utf8Arguments {
  std::vector<std::string> texts;
  std::vector<char*> argv;  // pointers into texts, followed by a null
  int argc() const { return static_cast<int>(texts.size()); }
};
// Converts argc UTF-16 arguments (wmain's argv on Windows).
Utf8Arguments utf8_arguments_from_wide(int argc, wchar_t** argv);

// What an entry point does: start_program, then body with the command line as UTF-8 texts. The
// wide form takes wmain's arguments on Windows. Returns body's result.
int run_program(int argc, char** argv, int (*body)(int, char**));
int run_program(int argc, wchar_t** argv, int (*body)(int, char**));

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// ---- Files -------------------------------------------------------------------------------------

// A regular file open for reading: the system's handle and the size the file had when opened.
struct InputFile {
  intptr_t handle = -1;
  uint64_t size = 0;
};

// Opens path for reading without ever waiting (a pipe without a writer, a device) and takes it
// only when the open handle is a regular file: a pipe, a device or a folder is refused, so that
// nothing endless is read. Other writers may replace the file meanwhile; what was opened is read.
// Returns false (file closed, *file untouched) when the path cannot be opened or is not a regular
// file.
bool open_input_file(const char* path, InputFile* file);
// Reads up to want bytes into out; *got is the number read, 0 at the end of the file. Returns
// false when the read fails.
bool read_input_file(InputFile* file, void* out, size_t want, size_t* got);
// Closes a file of open_input_file.
void close_input_file(InputFile* file);

// Reads the regular file at path into *bytes (appended to what it holds): the size it has when
// opened, read into a buffer sized once, so that nothing can make the read go on and allocate
// without bound. Returns false when the file cannot be opened, is not a regular file (a pipe,
// a device) or a read fails; throws std::bad_alloc (the file closed again) when the buffer cannot
// be had, which its callers tell apart from a file that cannot be read.
bool read_file_bytes(const char* path, std::vector<uint8_t>* bytes);

// Writes size bytes as the file at path so that no reader ever sees half of it: the bytes go to a
// temporary file of a short name of our own (".calvor-", eight random characters, ".tmp") in the
// target's folder, which replaces the target only when complete. A replacement is readable by
// its owner only until it takes the target's permission bits (and owner, group, and on Linux the
// user.* attributes and access list, as far as we may set them) just before the rename. A
// symbolic link keeps being a link (the file it points at is replaced or created); a pipe is
// written into directly, and so is a device (on Windows only the null device named as such). A
// target that cannot be renamed over (a folder that forbids the temporary, a bind-mounted file)
// is rewritten in place: its size reserved first, so that a full disk leaves it as it was. On any
// failure (no folder, no permission, disk full, a link loop or a link the system will not follow,
// a name the file system refuses, a pipe whose reader went away) nothing is left behind and an
// existing target stays as it was, except that a write in place that fails midway (or is killed)
// leaves a mix of old and new. With durable (the cache files), the data reaches the disk before
// the replacement, and a pipe or device is written without ever waiting: a pipe that no one reads
// (or that is full) fails at once. Temporaries of our naming and of our user left by killed runs in
// that folder are removed, when older than ten minutes, by one write in sixteen or so (chosen at
// random, so that a folder of thousands of notes is not listed at every write). Returns whether the
// file was written.
bool write_file_atomically(const char* path, const void* data, size_t size, bool durable);

// Modification time of the file at path in nanoseconds since the epoch; false when it has none.
bool file_modification_time(const char* path, int64_t* ns);

// True when the file at path exists and is a regular file (links followed).
bool is_regular_file(const char* path);

// ---- Dynamic libraries and the current folder
// ----------------------------------------------------

// Loads the shared library at path; null on failure (no message).
void* library_open(const char* path);
// Address of the export called name, or null when it is absent.
void* library_symbol(void* library, const char* name);
// Releases a library from library_open.
void library_close(void* library);

// True when path names a file independently of the current folder: "/..." on POSIX;
// "C:\...", "C:/...", "\\server\share\..." or "\..." on Windows.
bool is_absolute_path(const char* path);
// The separator the system writes between folder names ('/' or '\\').
char path_separator();

// Makes path the process's current directory; false when that fails.
bool change_directory(const char* path);
// True when change_directory(path) would succeed: path names a folder (links followed) that the
// process may enter. Changes nothing.
bool can_enter_directory(const char* path);
// The process's current directory, or empty when it cannot be had.
std::string current_directory();

// ---- Processors ---------------------------------------------------------------------------------

// Processors this process may run on (its affinity where the system tells it), at least 1.
int processor_count();

// What the processors are doing at one moment, as far as the system tells it cheaply.
struct ProcessorLoad {
  int usable = 1;     // processor_count()
  int runnable = -1;  // tasks running or waiting for a processor on the whole machine, the
                      // caller among them; -1 where the system gives no cheap count
};

// Reads the load once (a few microseconds). Linux: the runnable count of /proc/loadavg (the
// machine's, also inside a container; a cgroup's processor quota is not seen). macOS has only a
// damped average and Windows only counters that take two samples apart: unknown there.
ProcessorLoad processor_load();

// ---- Environment and text
// ------------------------------------------------------------------------

// Value of the environment variable whose name equals name without regard to case (ASCII
// letters); false when there is none. Read from the wide environment on Windows.
bool find_environment(const char* name, std::string* value);

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

// text as the 8-bit text that foreign modules expect: the system's ANSI code page on Windows
// (characters it lacks become '?'), unchanged elsewhere.
std::string to_module_text(const std::string& text);

}  // namespace calvor
