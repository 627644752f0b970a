// Test support: runs a program as a child process and captures what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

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
      std::vector<std::string> words;
      const std::string list = CALVOR_TEST_EMULATOR;
      for (size_t from = 0;;) {
        const size_t bar = list.find('|', from);
        words.push_back(list.substr(from, bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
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

}  // namespace calvor::testing
