// Batch analysis: every sample on a pool of threads, one sample per unit of work.
#include <atomic>
#include <mutex>
#include <thread>

#include "tools/tools.h"

namespace calvor {

namespace {

// The text cache file labels every row through format_note_name, whose result lives in one
// process-wide buffer: two threads writing text files at once would mix up each other's labels.
std::mutex g_text_writer_mutex;

bool write_text_cache(const char* path, const FrequencyTable& table, size_t entries) {
  std::lock_guard<std::mutex> lock(g_text_writer_mutex);
  return write_frt_file(path, table.freq.data(), table.amp.data(), static_cast<int>(entries),
                        table.freq_avg, kHop);
}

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
  if (!opt.force) {
    ToolCache cache = find_tool_cache(path, sample);
    if (cache_is_stale(cache) && !opt.stale) {
      // calvor keeps using it; whether it is still right is the user's call.
      item->outcome = BatchOutcome::kStale;
      item->detail = stale_reason(cache);
      return;
    }
    if (cache.found && !cache_is_stale(cache)) {
      if (cache.from_text) {
        // As calvor on its first run: a text file alone is turned into the binary file, so a
        // hand-edited table is what every later note uses.
        const FrequencyTable& t = cache.table;
        if (!write_frq_file(path, t.freq.data(), t.amp.data(), cache.count, t.freq_avg, kHop)) {
          fail(item, SampleFailure::kNotWritten, cache_file_name(path, ".frq"));
          return;
        }
      } else if (opt.text) {
        // As calvor with flag T: the text file follows the binary file it found.
        if (!write_text_cache(path, cache.table, entries)) {
          fail(item, SampleFailure::kNotWritten, cache_file_name(path, ".frt"));
          return;
        }
      }
      item->outcome = BatchOutcome::kSkipped;
      return;
    }
  }
  FrequencyTable table;
  item->failure = analyse_tool_sample(sample, &table);
  if (item->failure != SampleFailure::kNone) {
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  if (!write_frq_file(path, table.freq.data(), table.amp.data(), static_cast<int>(entries),
                      table.freq_avg, kHop)) {
    fail(item, SampleFailure::kNotWritten, cache_file_name(path, ".frq"));
    return;
  }
  if (opt.text && !write_text_cache(path, table, entries)) {
    fail(item, SampleFailure::kNotWritten, cache_file_name(path, ".frt"));
    return;
  }
  item->outcome = BatchOutcome::kAnalysed;
}

}  // namespace

void run_batch(std::vector<BatchItem>* items, const BatchOptions& opt,
               const std::function<void(size_t)>& on_done) {
  std::atomic<size_t> next{0};
  std::mutex done_mutex;
  auto worker = [&]() {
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
