// Batch analysis: every sample on a pool of threads, one sample per unit of work.
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "common/float_control.h"
#include "core/core.h"
#include "tools/tools.h"

namespace calvor {

namespace {

void fail(BatchItem* item, SampleFailure failure, const std::string& detail) {
  item->failure = failure;
  item->detail = detail;
  item->outcome = BatchOutcome::kFailed;
}

void analyse_item(BatchItem* item, const BatchOptions& opt) {
  const char* path = item->path.c_str();
  if (misnamed_aiff(item->path)) {
    item->outcome = BatchOutcome::kMisnamed;
    return;
  }
  ToolSample sample;
  item->failure = read_tool_sample(path, &sample, &item->detail);
  if (item->failure != SampleFailure::kNone) {
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  const size_t entries = table_entries(sample);
  if (entries > static_cast<size_t>(INT32_MAX)) {
    fail(item, SampleFailure::kBadFormat, "too long");
    return;
  }
  // What calvor does on a cache miss, or, with the flag G, always; the text file as with T.
  TableSource origin;
  bool text_only = false;
  if (!opt.force) {
    const ToolCache cache = find_tool_cache(path, sample);
    if (cache_is_stale(cache) && !opt.stale) {
      // calvor keeps using it; whether it is still right is the user's call.
      item->outcome = BatchOutcome::kStale;
      item->detail = stale_reason(cache);
      return;
    }
    if (cache.found && !cache_is_stale(cache)) {
      // A valid binary file needs nothing unless the text file is wanted; a text file alone is
      // turned into the binary file, as calvor's first run does, and is itself left as it is.
      if (!cache.from_text && !opt.text) {
        item->outcome = BatchOutcome::kSkipped;
        return;
      }
      text_only = cache.from_text;
    } else if (cache.found) {
      origin.analyse_again = true;
    }
  } else {
    origin.analyse_again = true;
  }
  origin.write_text_table = opt.text && !text_only;
  origin.frq_path = cache_file_name(path, ".frq");
  origin.frt_path = cache_file_name(path, ".frt");
  FrequencyTable table;
  TableOutcome written;
  bool analysed = false;
  try {
    analysed = obtain_frequency_table(origin, sample.samples.data(), sample.frame_count,
                                      sample.fmt.channels, sample.fmt.sampleRate, nullptr, &table,
                                      &written);
  } catch (const std::bad_alloc&) {
    fail(item, SampleFailure::kNoMemory, "");
    return;
  }
  if (!analysed) {
    fail(item, SampleFailure::kNoVoicedHop, "");
    return;
  }
  if (written.frq_not_written) {
    fail(item, SampleFailure::kNotWritten, origin.frq_path);
    return;
  }
  if (written.frt_not_written) {
    fail(item, SampleFailure::kNotWritten, origin.frt_path);
    return;
  }
  item->outcome = written.analysed ? BatchOutcome::kAnalysed : BatchOutcome::kSkipped;
}

}  // namespace

void run_batch(std::vector<BatchItem>* items, const BatchOptions& opt,
               const std::function<void(size_t)>& on_done) {
  std::atomic<size_t> next{0};
  std::mutex done_mutex;
  // Every thread computes in this one's floating-point state (a new thread has the system's).
  const FloatControl caller = float_control();
  auto worker = [&]() {
    set_float_control(caller);
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= items->size()) return;
      analyse_item(&(*items)[i], opt);
      if (on_done) {
        std::lock_guard<std::mutex> lock(done_mutex);
        on_done(i);
      }
    }
  };
  size_t jobs = opt.jobs > 1 ? static_cast<size_t>(opt.jobs) : 1;
  if (jobs > items->size()) jobs = items->size();
  if (jobs <= 1) {
    worker();
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(jobs);
  for (size_t j = 0; j < jobs; ++j) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
}

}  // namespace calvor
