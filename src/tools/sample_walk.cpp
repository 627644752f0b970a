// The sample files under the paths a user names: files as given, folders searched recursively.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "tools/tools.h"

namespace calvor {

namespace {

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ends_in(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names a user means as samples; ".aif" too, so that it can be reported rather than passed
// over.
bool has_sample_extension(const std::string& name) {
  const std::string lower = lower_case(name);
  return ends_in(lower, ".wav") || ends_in(lower, ".aiff") || ends_in(lower, ".aif");
}

}  // namespace

bool misnamed_aiff(const std::string& path) {
  const std::string lower = lower_case(path);
  return ends_in(lower, ".aif") || (ends_in(lower, ".aiff") && !ends_in(path, ".aiff"));
}

std::vector<std::string> collect_samples(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&out, &seen](const std::string& path) {
    if (seen.insert(fs::u8path(path).lexically_normal().u8string()).second) out.push_back(path);
  };
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path folder = fs::u8path(path);
    if (!fs::is_directory(folder, ec)) {
      add(path);  // a file, or a path whose failure the analysis reports
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code file_ec;
      if (!it->is_regular_file(file_ec)) continue;
      // Forward slashes on every system (Windows takes them too), so that lines and logs read
      // the same everywhere.
      if (has_sample_extension(it->path().filename().u8string()))
        found.push_back(it->path().generic_u8string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) add(f);
  }
  return out;
}

}  // namespace calvor
