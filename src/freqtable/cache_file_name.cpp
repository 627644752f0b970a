// Names of the cache files beside a sample: "a.wav" -> "a_wav.frq" / "a_wav.frt".

#include "freqtable/freqtable.h"

namespace calvor {

std::string cache_file_name(const char* sample_path, const char* ext) {
  std::string name = sample_path ? sample_path : "";
  name += ext;
  const std::string marker = std::string(".wav") + ext;
  const size_t at = name.find(marker);
  if (at != std::string::npos) name[at] = '_';
  return name;
}

}  // namespace calvor
