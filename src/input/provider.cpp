// Provider modules: a dynamically loaded library that hands out a voice sample's data and
// frequency table by name. The module is loaded, asked once for each, and released again within
// one load_from_module call.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "input/input.h"
#include "input/provider_abi.h"
#include "platform/platform.h"

namespace calvor {

namespace {

// The open module, process-wide; empty while none is open.
struct PluginProvider {
  void* handle = nullptr;
  std::string module_dir;
  ProviderLoadFn load = nullptr;
  ProviderUnloadFn unload = nullptr;
  ProviderOtherFn exists = nullptr;
  ProviderGetDataFn getpcmdata = nullptr;
  ProviderFreeFn freepcm = nullptr;
  ProviderGetDataFn getfrqdata = nullptr;
  ProviderFreeFn freefrq = nullptr;
  ProviderOtherFn getfrqname = nullptr;
  ProviderOtherFn freename = nullptr;
  ProviderOtherFn setup = nullptr;
};

PluginProvider g_provider;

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

// The file to load for a module path: native separators, a relative path taken against the
// current directory as it is now (not as the module-folder change will leave it).
std::string module_file(const char* module_path) {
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

template <typename Fn>
Fn lookup(void* handle, const char* name) {
  void* address = library_symbol(handle, name);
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
bool take_wave_image(const uint8_t* img, int extra_frames, WaveFormat* fmt,
                     std::vector<int16_t>* samples) {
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

  samples->assign(static_cast<size_t>((total + 1) / 2), 0);
  if (data > 0) std::memcpy(samples->data(), img + 44, static_cast<size_t>(data));
  *fmt = f;
  g_data_bytes = data;
  return true;
}

// No sample in an int32 byte count can use more entries than this.
constexpr int32_t kMaxTableEntries = std::numeric_limits<int32_t>::max() / kHop + 2;

}  // namespace

bool take_module_table(const uint8_t* image, FrequencyTable* table) {
  if (image == nullptr || std::memcmp(image, "FREQ0003", 8) != 0) return false;
  int32_t count = static_cast<int32_t>(get_le32(image + 36));
  if (count <= 0) return false;
  if (count > kMaxTableEntries) count = kMaxTableEntries;
  // The same validity rule as for the cache files: a table the engine cannot use is no table.
  const double freq_avg = get_le_f64(image + 12);
  if (!std::isfinite(freq_avg) || !(freq_avg > 0.0)) return false;
  const size_t n = static_cast<size_t>(count);
  std::vector<double> freq(n + 1);
  std::vector<double> amp(n + 1);
  for (size_t i = 0; i < n; ++i) {
    freq[i] = get_le_f64(image + 40 + 16 * i);
    amp[i] = get_le_f64(image + 48 + 16 * i);
    if (!std::isfinite(freq[i]) || !std::isfinite(amp[i])) return false;
  }
  freq[n] = freq[n - 1];
  amp[n] = amp[n - 1];
  table->freq = std::move(freq);
  table->amp = std::move(amp);
  table->freq_avg = freq_avg;
  return true;
}

namespace {

void* call_get(ProviderGetDataFn fn, const std::string& name) {
  return fn ? fn(to_module_text(name).c_str(), 0) : nullptr;
}

void call_free(ProviderFreeFn fn, void* image) {
  if (fn && image) fn(image);
}

}  // namespace

void* plugin_open(const char* module_path, const char* file_path) {
  const std::string file = file_path ? std::string(file_path) : module_file(module_path);
  void* handle = library_open(file.c_str());
  if (!handle) return nullptr;

  PluginProvider& p = g_provider;
  p.handle = handle;
  const std::string path = module_path;
  const size_t sep = last_separator(path);
  p.module_dir = sep == std::string::npos ? path : path.substr(0, sep + 1);

  p.load = lookup<ProviderLoadFn>(handle, "load");
  if (p.load) p.load(to_module_text(p.module_dir).c_str());
  p.unload = lookup<ProviderUnloadFn>(handle, "unload");
  p.exists = lookup<ProviderOtherFn>(handle, "exists");
  p.getpcmdata = lookup<ProviderGetDataFn>(handle, "getpcmdata");
  p.freepcm = lookup<ProviderFreeFn>(handle, "freepcm");
  p.getfrqdata = lookup<ProviderGetDataFn>(handle, "getfrqdata");
  p.freefrq = lookup<ProviderFreeFn>(handle, "freefrq");
  p.getfrqname = lookup<ProviderOtherFn>(handle, "getfrqname");
  p.freename = lookup<ProviderOtherFn>(handle, "freename");
  p.setup = lookup<ProviderOtherFn>(handle, "setup");
  return handle;
}

void plugin_close() {
  PluginProvider& p = g_provider;
  if (p.handle) {
    if (p.unload) p.unload();
    library_close(p.handle);
    p.handle = nullptr;
    p.module_dir.clear();
  }
  p = PluginProvider();
}

bool load_from_module(const char* module_path, const char* sample_name, int extra_frames,
                      WaveFormat* fmt, std::vector<int16_t>* samples, FrequencyTable* table) {
  if (!module_path) return false;
  const std::string path = module_path;
  // Resolved before the change of directory below, which would move a relative path.
  const std::string file = module_file(module_path);
  const size_t sep = last_separator(path);
  if (sep != std::string::npos) {
    // The separator stays after a root ("/", "C:\\"): without it a module in the root folder
    // would leave no folder, or the drive's current one.
    const bool root = sep == 0 || path[sep - 1] == ':';
    const std::string dir = native_path(path.substr(0, root ? sep + 1 : sep));
    change_directory(dir.c_str());  // a failure leaves the directory as it was
  }

  const bool opened = plugin_open(module_path, file.c_str()) != nullptr;
  const std::string name =
      module_sample_name(sample_name ? sample_name : "", g_provider.module_dir);
  std::printf("plugin loaded.\n");

  bool delivered = false;
  void* pcm = call_get(g_provider.getpcmdata, name);
  if (pcm)
    delivered = take_wave_image(static_cast<const uint8_t*>(pcm), extra_frames, fmt, samples);
  call_free(g_provider.freepcm, pcm);

  void* frq = call_get(g_provider.getfrqdata, name);
  if (frq) take_module_table(static_cast<const uint8_t*>(frq), table);
  call_free(g_provider.freefrq, frq);

  if (opened) plugin_close();
  return delivered;
}

}  // namespace calvor
