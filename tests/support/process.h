// Test support: runs a program as a child process and captures what it prints.
#pragma once

#ifdef _WIN32
#include <cwchar>
#include <mutex>

#include "platform/platform.h"
#include "platform/windows_api.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace calvor::testing {

struct ProcessResult {
  std::string out;
  int status = -1000;  // exit status 0 ... 255; -1000 when the child did not exit normally
};

struct ProcessOptions {
  std::vector<std::string> set_env;    // "NAME=value" entries added to the environment
  std::vector<std::string> unset_env;  // names removed from the environment
  bool capture_stderr = false;         // standard error into the same capture
};

// The emulator and its options, one word each, where the tests run under one (aarch64 under
// qemu); empty otherwise. For commands that start one of our programs through another program.
inline std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
#ifdef CALVOR_TEST_EMULATOR
  const std::string list = CALVOR_TEST_EMULATOR;
  for (size_t from = 0;;) {
    const size_t bar = list.find('|', from);
    words.push_back(list.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
#endif
  return words;
}

// What a shell command puts before one of our programs: the emulator words, each followed by a
// blank; nothing where the tests run natively.
inline std::string emulator_prefix() {
  std::string prefix;
  for (const std::string& w : emulator_words()) prefix += w + " ";
  return prefix;
}

#ifdef _WIN32

// One argument as the C runtime's command-line parser reads it back: quoted when it is empty or
// holds blanks or quotes, a quote escaped with a backslash, and the backslashes in front of a
// quote (or of the closing quote) doubled.
inline std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

// Environment names compare without regard to case on Windows.
inline bool same_environment_name(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

// This process's environment with the options applied, as a block for CreateProcessW.
inline std::wstring child_environment(const ProcessOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  auto drop = [&entries](const std::wstring& name) {
    for (size_t i = entries.size(); i-- > 0;) {
      if (same_environment_name(entries[i], name)) entries.erase(entries.begin() + i);
    }
  };
  for (const std::string& name : options.unset_env) drop(utf8_to_wide(name));
  for (const std::string& e : options.set_env) {
    const std::wstring entry = utf8_to_wide(e);
    drop(entry.substr(0, entry.find(L'=')));
    entries.push_back(entry);
  }
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

// Runs binary with args in dir; standard output goes through a pipe (so it is not a terminal).
// Windows reports the whole 32-bit exit code; its low 8 bits are what a POSIX system reports, so
// an exit with -1 reads 255 as there. A crash (an exception code 0xC...) reads -1000.
inline ProcessResult run_process(const char* binary, const std::vector<std::string>& args,
                                 const std::string& dir, const ProcessOptions& options = {}) {
  ProcessResult r;
  std::wstring command = quoted_argument(utf8_to_wide(binary));
  for (const std::string& a : args) command += L" " + quoted_argument(utf8_to_wide(a));
  std::wstring environment = child_environment(options);
  const std::wstring program = utf8_to_wide(binary);
  const std::wstring folder = utf8_to_wide(dir);

  // The write end is inheritable only while this child is made, so that children started at
  // the same time from other threads do not hold each other's pipes open.
  static std::mutex creating;
  PROCESS_INFORMATION pi{};
  HANDLE read_end = nullptr;
  {
    std::lock_guard<std::mutex> lock(creating);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return r;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = write_end;
    si.hStdError = options.capture_stderr ? write_end : nul;
    const BOOL made = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                                     CREATE_UNICODE_ENVIRONMENT, &environment[0],
                                     folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    CloseHandle(write_end);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!made) {
      CloseHandle(read_end);
      return r;
    }
  }
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) r.out.append(buf, got);
  CloseHandle(read_end);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(pi.hProcess, &code)) {
    r.status = (code & 0xf0000000u) == 0xc0000000u ? -1000 : static_cast<int>(code & 0xff);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return r;
}

#else

// Runs binary with args in dir; standard output goes through a pipe (so it is not a terminal).
inline ProcessResult run_process(const char* binary, const std::vector<std::string>& args,
                                 const std::string& dir, const ProcessOptions& options = {}) {
  ProcessResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    if (options.capture_stderr) dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const std::string& name : options.unset_env) unsetenv(name.c_str());
    for (const std::string& e : options.set_env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
#ifdef CALVOR_TEST_EMULATOR
    // A program of the emulated processor: start it through the emulator ("qemu|-L|root").
    if (errno == ENOEXEC) {
      std::vector<std::string> words = emulator_words();
      std::vector<char*> emulated;
      for (std::string& w : words) emulated.push_back(&w[0]);
      emulated.insert(emulated.end(), argv.begin(), argv.end());
      execvp(emulated[0], emulated.data());
    }
#endif
    _exit(121);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

#endif

}  // namespace calvor::testing
