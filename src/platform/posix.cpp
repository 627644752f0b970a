// The platform layer on POSIX systems (Linux, macOS and the other Unix systems): POSIX calls,
// and a system's own only where POSIX lacks what the write needs (marked by the system's name).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/portable.h"

#if defined(__APPLE__)
#include <copyfile.h>
#include <crt_externs.h>
#define CALVOR_ENVIRON (*_NSGetEnviron())
#else
extern char** environ;
#define CALVOR_ENVIRON environ
#endif

namespace calvor {

// ---- Program entry -----------------------------------------------------------------------------

void start_program() {
  // A pipe whose reader went away makes the write fail ("file write error.") instead of ending
  // the program unannounced.
  signal(SIGPIPE, SIG_IGN);
}

Utf8Arguments utf8_arguments_from_wide(int argc, wchar_t** argv) {
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i) texts.push_back(argv[i] ? wide_to_utf8(argv[i]) : "");
  return arguments_of(std::move(texts));
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

// ---- Reading -----------------------------------------------------------------------------------

bool open_input_file(const char* path, InputFile* file) {
  if (path == nullptr) return false;
  // Without O_NONBLOCK, opening a pipe waits for a writer, for ever if none comes.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  file->handle = fd;
  file->size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool read_input_file(InputFile* file, void* out, size_t want, size_t* got) {
  *got = 0;
  // Some systems refuse single reads above 2 GiB.
  if (want > (size_t{1} << 30)) want = size_t{1} << 30;
  for (;;) {
    const ssize_t n = read(static_cast<int>(file->handle), out, want);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

void close_input_file(InputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
}

bool file_modification_time(const char* path, int64_t* ns) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return false;
#if defined(__APPLE__)
  const struct timespec t = st.st_mtimespec;
#else
  const struct timespec t = st.st_mtim;
#endif
  *ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
  return true;
}

bool is_regular_file(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- Writing -----------------------------------------------------------------------------------

namespace {

// The name the finished file is renamed to: the file a symbolic link points at (whether it
// exists yet or not), so that the link stays a link; the path itself for anything else.
std::string rename_target(const char* path) {
  std::string target = path;
  // Links that lead to links are followed as far as the system itself would.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t got = readlink(target.c_str(), buf.data(), buf.size());
    if (got <= 0 || static_cast<size_t>(got) >= buf.size()) break;
    const std::string link(buf.data(), static_cast<size_t>(got));
    if (link[0] == '/') {
      target = link;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
  }
  return target;
}

// The folder holding path, with its final separator ("" for the current folder).
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder a write happens in: a descriptor where it can be opened, so that the names used
// inside it stay short however long the path to it is; else the folder's path as a prefix.
struct Folder {
  std::string path;  // with its final separator, "" for the current folder
  int fd = AT_FDCWD;
  std::string prefix;
};

Folder open_folder(const std::string& path) {
  Folder f;
  f.path = path;
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    f.fd = fd;
  } else {
    f.prefix = path;
  }
  return f;
}

void close_folder(const Folder& f) {
  if (f.fd != AT_FDCWD) close(f.fd);
}

// Creates a new file of our temporary naming in the folder with mode (before the umask); *temp is
// its name for the other calls on the folder. Returns the descriptor, or -1 with errno set.
int create_temporary(const Folder& folder, mode_t mode, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = folder.prefix + make_temporary_name(static_cast<uint64_t>(getpid()));
    const int fd = openat(folder.fd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t put = write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    left -= static_cast<size_t>(put);
  }
  return true;
}

// write_all into a pipe whose reader may go: the write fails with EPIPE instead of ending the
// process with SIGPIPE. The signal is blocked for this thread alone (the process's handling is
// left alone, as a library must), and one the write raised is taken before it is unblocked.
bool write_without_sigpipe(int fd, const void* data, size_t size) {
#if defined(F_SETNOSIGPIPE)
  // macOS keeps the signal away from this descriptor alone, and has no sigtimedwait.
  if (fcntl(fd, F_SETNOSIGPIPE, 1) == 0) return write_all(fd, data, size);
#endif
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe_only, &before) != 0) return write_all(fd, data, size);
  sigset_t pending;
  const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  const bool ok = write_all(fd, data, size);
  if (!ok && errno == EPIPE && !was_pending) {
#if defined(__APPLE__)
    // No sigtimedwait: a signal the write raised is pending, and sigwait takes it at once.
    int taken = 0;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
      sigwait(&pipe_only, &taken);
#else
    const struct timespec now = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) == -1 && errno == EINTR) {
    }
#endif
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

// Writes the bytes straight into the pipe or device at path. With wait, the write waits for the
// pipe's reader as any program writing into a pipe does (a descriptor that came without blocking
// is set to block, so that a full pipe waits instead of failing); without, it never waits: a pipe
// without a reader fails at once, a full one fails too.
bool write_directly(const char* path, bool wait, const void* data, size_t size) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
  if (fd < 0) return false;
  const int status = fcntl(fd, F_GETFL);
  bool ok = status != -1 &&
            (!wait || (status & O_NONBLOCK) == 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0);
  ok = ok && write_without_sigpipe(fd, data, size);
  if (close(fd) != 0) ok = false;
  return ok;
}

// The replacement keeps the replaced file's permission bits, and its owner and group where we may
// set them (an ordinary user may set only the group, or neither), and its extended attributes
// and access list (on Linux user.* and system.posix_acl_access; on macOS all of them, through the
// system's own copy), as careful replacing writers do. Best effort: the bytes matter more than
// the bits.
void keep_attributes(int fd, const char* path, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // our own group stays
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) {
    // the temporary's mode stays
  }
#if defined(__linux__)
  std::vector<char> names(1024);
  ssize_t listed;
  while ((listed = listxattr(path, names.data(), names.size())) < 0 && errno == ERANGE &&
         names.size() < (size_t{1} << 20)) {
    names.resize(names.size() * 4);
  }
  std::vector<char> value;
  for (ssize_t at = 0; listed > 0 && at < listed;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (std::strncmp(name, "user.", 5) != 0 && std::strcmp(name, "system.posix_acl_access") != 0)
      continue;
    const ssize_t need = getxattr(path, name, nullptr, 0);
    if (need < 0 || static_cast<size_t>(need) > (size_t{1} << 20)) continue;
    value.resize(static_cast<size_t>(need) + 1);
    const ssize_t got = getxattr(path, name, value.data(), value.size());
    if (got >= 0 && fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0) != 0) {
      // not kept: the file system or our rights refuse it
    }
  }
#elif defined(__APPLE__)
  const int from = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (from >= 0) {
    if (fcopyfile(from, fd, nullptr, COPYFILE_ACL | COPYFILE_XATTR) != 0) {
      // not kept: the file system or our rights refuse it
    }
    close(from);
  }
#else
  (void)path;
#endif
}

// Removes files of our temporary naming in the folder that are ours (of this user) and older than
// ten minutes: what killed runs left. Younger ones may belong to a run still writing.
void remove_stale_temporaries(const Folder& folder) {
  DIR* d = opendir(folder.path.empty() ? "." : folder.path.c_str());
  if (d == nullptr) return;
  const time_t now = std::time(nullptr);
  while (const struct dirent* e = readdir(d)) {
    if (!is_temporary_name(e->d_name)) continue;
    const std::string name = folder.prefix + e->d_name;
    struct stat st;
    if (fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid() && now - st.st_mtime > kStaleTemporarySeconds) {
      unlinkat(folder.fd, name.c_str(), 0);
    }
  }
  closedir(d);
}

// remove_stale_temporaries after a write, which is done by then: a sweep that cannot have its
// memory is left to a later write.
void sweep_temporaries(const Folder& folder) {
  try {
    remove_stale_temporaries(folder);
  } catch (const std::bad_alloc&) {
  }
}

// Makes the bytes written to fd durable. On macOS fsync leaves them in the drive's cache;
// F_FULLFSYNC flushes that too, where the file system supports it.
bool sync_file(int fd) {
#if defined(F_FULLFSYNC)
  if (fcntl(fd, F_FULLFSYNC) == 0) return true;
  if (errno != ENOTSUP) return false;
#endif
  return fsync(fd) == 0;
}

// Makes the file new_size bytes long (no shorter than it was) with the blocks reserved; 0 or the
// error. macOS has no posix_fallocate: it reserves the growth beyond the old size, where the file
// system can, and ftruncate sets the size.
int reserve_file_size(int fd, off_t old_size, off_t new_size) {
#if defined(__APPLE__)
  if (new_size <= old_size) return 0;
  fstore_t store = {F_ALLOCATEALL, F_PEOFPOSMODE, 0, new_size - old_size, 0};
  if (fcntl(fd, F_PREALLOCATE, &store) == -1 && errno != ENOTSUP) return errno;
  return ftruncate(fd, new_size) == 0 ? 0 : errno;
#else
  (void)old_size;
  return posix_fallocate(fd, 0, new_size);
#endif
}

// Writes the bytes over the regular file at path, in place, for a target that cannot be
// replaced by rename. The file is not truncated first: its final size is reserved before a byte
// is written, so that a full disk leaves the old file as it was (cut back to its old length if
// the reservation lengthened it), and only the written file is cut to its new size.
bool write_in_place(const char* path, const void* data, size_t size, bool durable) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const uintmax_t bytes = size;  // must be a file size (off_t)
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      bytes > static_cast<uintmax_t>(std::numeric_limits<off_t>::max())) {
    close(fd);
    return false;
  }
  const off_t old_size = st.st_size;
  const off_t new_size = static_cast<off_t>(size);
  if (size > 0) {
    const int reserved = reserve_file_size(fd, old_size, new_size);
    if (reserved != 0) {
      if (fstat(fd, &st) == 0 && st.st_size > old_size && ftruncate(fd, old_size) != 0) {
        // nothing more can be done
      }
      close(fd);
      return false;
    }
  }
  bool ok = write_all(fd, data, size);
  if (ok && new_size < old_size) ok = ftruncate(fd, new_size) == 0;
  if (ok && durable) ok = sync_file(fd);
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool write_file_atomically(const char* path, const void* data, size_t size, bool durable) {
  if (path == nullptr || path[0] == '\0') return false;

  // What the path names, links followed, decides how it is written. Only "no such file" means a
  // new file: any other failure (a loop of links, a link the kernel refuses to follow in a
  // sticky folder, no permission) is a failed write.
  struct stat st;
  const bool exists = stat(path, &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A pipe or a device holds no file that could be left torn (and /dev/stdout must not be
    // replaced by a file). A durable write (a cache file) never waits for a pipe's reader: the
    // run has a note to finish.
    return write_directly(path, !durable, data, size);
  }
  // A file the user could not overwrite in place is not replaced behind its back either.
  if (exists && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return false;

  const std::string target = rename_target(path);
  const Folder folder = open_folder(folder_of(target));
  const std::string name = folder.prefix + target.substr(folder.path.size());
  std::string temp;
  // A replacement is private while it is written; it takes the target's mode before the rename.
  const int fd = create_temporary(folder, exists ? 0600 : 0666, &temp);
  if (fd < 0) {
    const int why = errno;
    close_folder(folder);
    // A folder that forbids new files may still hold a target we may write: in place.
    if (exists && (why == EACCES || why == EPERM)) return write_in_place(path, data, size, durable);
    return false;
  }
  if (exists) {
    try {
      keep_attributes(fd, path, st);
    } catch (...) {
      // Memory for the attribute lists: the write fails as a whole, leaving no temporary.
      close(fd);
      unlinkat(folder.fd, temp.c_str(), 0);
      close_folder(folder);
      throw;
    }
  }
  bool ok = write_all(fd, data, size);
  if (ok && durable && !sync_file(fd)) ok = false;
  if (close(fd) != 0) ok = false;
  bool in_place = false;
  if (ok && renameat(folder.fd, temp.c_str(), folder.fd, name.c_str()) != 0) {
    // A target that is a mount point of its own (a bind-mounted file) cannot be renamed over,
    // though it may be written: in place, as for a folder that forbids the temporary.
    in_place = exists && (errno == EBUSY || errno == EXDEV);
    ok = false;
  }
  if (!ok) unlinkat(folder.fd, temp.c_str(), 0);
  // The new name itself reaches the disk too.
  if (ok && durable && folder.fd != AT_FDCWD) sync_file(folder.fd);
  if (time_to_sweep_temporaries()) sweep_temporaries(folder);
  close_folder(folder);
  return in_place ? write_in_place(path, data, size, durable) : ok;
}

// ---- Dynamic libraries and the current folder ---------------------------------------------------

void* library_open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void library_close(void* library) { dlclose(library); }

bool is_absolute_path(const char* path) { return path != nullptr && path[0] == '/'; }

char path_separator() { return '/'; }

bool change_directory(const char* path) { return chdir(path) == 0; }

bool can_enter_directory(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

std::string current_directory() {
  std::vector<char> buf(256);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (size_t{1} << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

// ---- Processors ---------------------------------------------------------------------------------

int processor_count() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return (online > 0 && online < 4096) ? static_cast<int>(online) : 1;
}

ProcessorLoad processor_load() {
  ProcessorLoad load;
  load.usable = processor_count();
#if defined(__linux__)
  // One read of a small file the kernel makes on demand: no buffered stream, no allocation.
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got > 0) {
      text[got] = '\0';
      load.runnable = runnable_of_loadavg(text);
    }
  }
#endif
  return load;
}

// ---- Environment and text -----------------------------------------------------------------------

bool find_environment(const char* name, std::string* value) {
  const char* found = environment_value(CALVOR_ENVIRON, name);
  if (found == nullptr) return false;
  *value = found;
  return true;
}

std::string to_module_text(const std::string& text) { return text; }

}  // namespace calvor
