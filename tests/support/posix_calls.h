// Test support: the POSIX calls the tests use, on every system.
//
// On Windows the C runtime has some of them under other names (given their POSIX names here) and
// lacks the rest (fork, links, fifos, permission bits). Tests of what only POSIX systems have
// begin with CALVOR_SKIP_ON_WINDOWS; the stand-ins below only let them compile, and fail with
// ENOSYS should one ever be reached.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/time.h>
#include <sys/utime.h>
#include <unistd.h>

#include <csignal>

#define CALVOR_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#define CALVOR_ON_WINDOWS 1

#include "platform/platform.h"
#include "platform/windows_api.h"

// Holds a file open without sharing it, as a program that locks a file does: while held, no
// one else may open, replace or remove it. held() is false when the file could not be opened.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const std::string& path)
      : handle_(CreateFileW(calvor::utf8_to_wide(path).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ExclusiveHold() { release(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The device a read yields nothing from, as /dev/zero reports no size elsewhere.
constexpr const char kEmptyDevice[] = "NUL";
// The device that takes whatever is written to it.
constexpr const char kNullDevice[] = "NUL";

inline int calvor_unsupported() {
  errno = ENOSYS;
  return -1;
}

inline pid_t fork() { return calvor_unsupported(); }
inline pid_t waitpid(pid_t, int*, int) { return calvor_unsupported(); }
#ifndef WNOHANG
#define WNOHANG 1
#endif
#ifndef WIFEXITED
#define WIFEXITED(status) ((void)(status), false)
#define WEXITSTATUS(status) ((status)&0xff)
#endif
inline int kill(pid_t, int) { return calvor_unsupported(); }
inline int setpgid(pid_t, pid_t) { return calvor_unsupported(); }
#ifndef SIGKILL
#define SIGKILL 9
#endif

inline int symlink(const char*, const char*) { return calvor_unsupported(); }
inline int link(const char*, const char*) { return calvor_unsupported(); }
inline int mkfifo(const char*, int) { return calvor_unsupported(); }
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
#ifndef S_ISLNK
#define S_ISLNK(mode) ((void)(mode), false)
#endif
#ifndef S_ISFIFO
#define S_ISFIFO(mode) (((mode)&S_IFMT) == _S_IFIFO)
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef X_OK
#define X_OK 0  // the runtime knows no execute permission; existence is what it can test
#endif

// The folder's permission bits do not exist here; the mode is dropped.
inline int mkdir(const char* path, int) { return _mkdir(path); }
inline unsigned geteuid() { return 1; }  // never the POSIX superuser
inline int pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY); }
inline int utimes(const char* path, const struct timeval times[2]) {
  struct _utimbuf t;
  t.actime = static_cast<time_t>(times[0].tv_sec);
  t.modtime = static_cast<time_t>(times[1].tv_sec);
  return _utime(path, &t);
}
inline int mount(const char*, const char*, const char*, unsigned long, const void*) {
  return calvor_unsupported();
}
inline int umount(const char*) { return calvor_unsupported(); }

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#ifndef PATH_MAX
#define PATH_MAX 4096
#endif
inline char* realpath(const char* path, char* resolved) {
  return _fullpath(resolved, path, PATH_MAX);
}

#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#define CALVOR_SKIP_ON_WINDOWS(reason) \
  do {                                 \
  } while (false)
#define CALVOR_ON_WINDOWS 0

#include <string>

// Files are not locked against other processes here (locks are advisory): held() is false.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const std::string&) {}
  bool held() const { return false; }
  void release() {}
};

// The device a read yields nothing from: it reports no size.
constexpr const char kEmptyDevice[] = "/dev/zero";
// The device that takes whatever is written to it.
constexpr const char kNullDevice[] = "/dev/null";
#endif
