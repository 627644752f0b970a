// Provider modules: a dynamically loaded library that hands out a voice sample's data and
// frequency table by name. The module is loaded, asked once for each, and released again within
// one fetch_from_module call.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "input/input.h"
#include "input/provider_abi.h"
#include "platform/platform.h"

namespace calvor {

namespace {

// One lock for every call into a provider module: a module's own state is not known to be
// thread-safe, and one thread's unload must never run during another thread's getpcmdata.
std::mutex g_module_calls;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Position of the last separator of path, or npos.
size_t last_separator(const std::string& path) { return path.find_last_of("/\\"); }

// path with every separator as the file system here writes it.
std::string native_path(std::string path) {
  const char separator = path_separator();
  for (char& c : path) {
    if (is_separator(c)) c = separator;
  }
  return path;
}

}  // namespace

std::string module_file_path(const char* module_path) {
  std::string file = native_path(module_path);
  if (!file.empty() && !is_absolute_path(file.c_str())) {
    std::string cwd = current_directory();
    if (!cwd.empty()) {
      if (!is_separator(cwd.back())) cwd.push_back(path_separator());
      file = cwd + file;
    }
  }
  return file;
}

std::string module_run_folder(const char* module_path) {
  const std::string path = module_path ? module_path : "";
  const size_t sep = last_separator(path);
  if (sep == std::string::npos) return std::string();
  // The separator stays after a root ("/", "C:\\"): without it a module in the root folder
  // would leave no folder, or the drive's current one.
  const bool root = sep == 0 || path[sep - 1] == ':';
  return native_path(path.substr(0, root ? sep + 1 : sep));
}

bool enter_module_folder(const char* module_path) {
  const std::string dir = module_run_folder(module_path);
  // A failure leaves the directory as it was.
  return dir.empty() || change_directory(dir.c_str());
}

namespace {

// An export's address as the function type it has.
template <typename Fn>
Fn lookup(void* address) {
  Fn fn;
  static_assert(sizeof fn == sizeof address, "export addresses must fit a function pointer");
  std::memcpy(&fn, &address, sizeof fn);
  return fn;
}

// Name handed to the module: the module's folder dropped from the front when the sample lies in
// it, then one of the endings .wav .aiff .WAV .AIFF cut.
std::string module_sample_name(const std::string& sample, const std::string& module_dir) {
  std::string name = sample;
  if (module_dir.size() <= name.size()) {
    bool same = true;
    for (size_t i = 0; i < module_dir.size() && same; ++i) {
      const char a = module_dir[i];
      const char b = name[i];
      same = a == b || (is_separator(a) && is_separator(b));
    }
    if (same) name.erase(0, module_dir.size());
  }
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string ending = name.substr(dot);
    if (ending == ".wav" || ending == ".aiff" || ending == ".WAV" || ending == ".AIFF") {
      name.erase(dot);
    }
  }
  return name;
}

// Takes the samples of a WAVE image. The image's size is not known, so the data size it states
// is believed, but a negative one, or one whose block with its tail does not fit an int32 byte
// count, is refused. Nothing past 44 + data size is read.
bool take_wave_image(const uint8_t* img, int extra_frames, LoadedSample* sample) {
  WaveFormat f;
  std::memcpy(f.chunkId, img + 12, 4);
  f.chunkSize = get_le32(img + 16);
  f.formatTag = static_cast<uint16_t>(get_le16(img + 20));
  f.channels = static_cast<uint16_t>(get_le16(img + 22));
  f.sampleRate = get_le32(img + 24);
  f.byteRate = get_le32(img + 28);
  f.blockAlign = static_cast<uint16_t>(get_le16(img + 32));
  f.bitsPerSample = static_cast<uint16_t>(get_le16(img + 34));
  const int32_t data = static_cast<int32_t>(get_le32(img + 40));
  if (data < 0) return false;
  const int64_t tail = extra_frames > 0 ? int64_t{extra_frames} * f.blockAlign : 0;
  const int64_t total = int64_t{data} + tail;
  if (total > std::numeric_limits<int32_t>::max()) return false;

  sample->samples.assign(static_cast<size_t>((total + 1) / 2), 0);
  if (data > 0) std::memcpy(sample->samples.data(), img + 44, static_cast<size_t>(data));
  sample->fmt = f;
  sample->data_bytes = data;
  return true;
}

// No sample in an int32 byte count can use more entries than this.
constexpr int32_t kMaxTableEntries =
    static_cast<int32_t>(table_entries(std::numeric_limits<int32_t>::max()));

}  // namespace

bool take_module_table(const uint8_t* image, FrequencyTable* table) {
  if (image == nullptr || std::memcmp(image, "FREQ0003", 8) != 0) return false;
  int32_t count = static_cast<int32_t>(get_le32(image + 36));
  if (count <= 0) return false;
  if (count > kMaxTableEntries) count = kMaxTableEntries;
  // The image's size is not handed over: it holds the pairs its count states (within bounds),
  // and is read by the parser of the binary cache file, which takes any hop.
  const size_t size = 40 + 16 * static_cast<size_t>(count);
  FrequencyTable t;
  if (parse_frq_image(image, size, 0, &t, kMaxTableEntries) != count) return false;
  t.freq.push_back(t.freq.back());
  t.amp.push_back(t.amp.back());
  *table = std::move(t);
  return true;
}

namespace {

void* call_get(ModuleGetDataFn fn, const std::string& name) {
  return fn ? fn(to_module_text(name).c_str(), 0) : nullptr;
}

void call_free(ModuleFreeFn fn, void* image) {
  if (fn && image) fn(image);
}

}  // namespace

bool open_module(const char* file, const char* module_path, ProviderModule* m) {
  // The texts first: memory that runs out then leaves no library loaded.
  const std::string path = module_path ? module_path : "";
  const size_t sep = last_separator(path);
  std::string dir = sep == std::string::npos ? path : path.substr(0, sep + 1);
  const std::string dir_text = to_module_text(dir);
  void* handle = library_open(file);
  if (!handle) return false;
  *m = ProviderModule();
  m->handle = handle;
  m->module_dir = std::move(dir);
  m->load = library_symbol(handle, "load");
  if (m->load) lookup<ModuleLoadFn>(m->load)(dir_text.c_str());
  m->unload = library_symbol(handle, "unload");
  m->exists = library_symbol(handle, "exists");
  m->getpcmdata = library_symbol(handle, "getpcmdata");
  m->freepcm = library_symbol(handle, "freepcm");
  m->getfrqdata = library_symbol(handle, "getfrqdata");
  m->freefrq = library_symbol(handle, "freefrq");
  m->getfrqname = library_symbol(handle, "getfrqname");
  m->freename = library_symbol(handle, "freename");
  m->setup = library_symbol(handle, "setup");
  return true;
}

void close_module(ProviderModule* m) {
  if (m->handle) {
    if (m->unload) lookup<ModuleUnloadFn>(m->unload)();
    library_close(m->handle);
  }
  *m = ProviderModule();
}

namespace {

// A module opened for one fetch, closed (unload, then released) however the fetch ends.
class OpenedModule {
 public:
  OpenedModule(const char* file, const char* module_path)
      : opened_(open_module(file, module_path, &module_)) {}
  ~OpenedModule() {
    if (opened_) close_module(&module_);
  }
  OpenedModule(const OpenedModule&) = delete;
  OpenedModule& operator=(const OpenedModule&) = delete;
  const ProviderModule& get() const { return module_; }

 private:
  ProviderModule module_;
  bool opened_;
};

// An image the module handed out, handed back to it however its reading ends.
class HandedImage {
 public:
  HandedImage(void* get, void* release, const std::string& name)
      : image_(call_get(lookup<ModuleGetDataFn>(get), name)),
        release_(lookup<ModuleFreeFn>(release)) {}
  ~HandedImage() { call_free(release_, image_); }
  HandedImage(const HandedImage&) = delete;
  HandedImage& operator=(const HandedImage&) = delete;
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(image_); }

 private:
  void* image_;
  ModuleFreeFn release_;
};

}  // namespace

bool fetch_from_module(const char* module_file, const char* module_path, const char* sample_name,
                       int extra_frames, const Reporter* report, LoadedSample* sample,
                       FrequencyTable* table) {
  if (!module_file || !module_path) return false;
  std::lock_guard<std::mutex> lock(g_module_calls);
  const OpenedModule opened(module_file, module_path);
  const ProviderModule& m = opened.get();
  const std::string name = module_sample_name(sample_name ? sample_name : "", m.module_dir);
  report_text(report, "plugin loaded.\n");

  bool delivered = false;
  {
    // Handed back right after it is copied, before the table is asked for.
    const HandedImage pcm(m.getpcmdata, m.freepcm, name);
    if (pcm.bytes()) delivered = take_wave_image(pcm.bytes(), extra_frames, sample);
  }
  const HandedImage frq(m.getfrqdata, m.freefrq, name);
  if (frq.bytes()) take_module_table(frq.bytes(), table);
  return delivered;
}

}  // namespace calvor
