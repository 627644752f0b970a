// What the process benchmarks share: a program's command line and environment ready for
// posix_spawn, and the median of their timings. Linux only.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace calvor {
namespace bench {

// One program's command line and environment, ready for posix_spawn.
struct Command {
  std::vector<std::string> words;
  std::vector<std::string> env_words;
  std::vector<char*> argv;
  std::vector<char*> env;

  void seal() {
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    for (std::string& e : env_words) env.push_back(&e[0]);
    env.push_back(nullptr);
  }
};

// This process's environment without the variables whose names start one of the prefixes
// ("NAME="), followed by the words of extra.
inline std::vector<std::string> environment_without(char** environment,
                                                    const std::vector<std::string>& prefixes,
                                                    const std::vector<std::string>& extra) {
  std::vector<std::string> words;
  for (char** e = environment; *e != nullptr; ++e) {
    const std::string word = *e;
    bool dropped = false;
    for (const std::string& p : prefixes) dropped = dropped || word.rfind(p, 0) == 0;
    if (!dropped) words.push_back(word);
  }
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

}  // namespace bench
}  // namespace calvor
