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

void analyse_item(BatchItem* item, const BatchOptions& opt) {
  const char* path = item->path.c_str();
  ToolSample sample;
  item->failure = read_tool_sample(path, &sample, &item->detail);
  if (item->failure != SampleFailure::kNone) {
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  const size_t entries = table_entries(sample);
  if (entries > static_cast<size_t>(INT32_MAX)) {
    item->failure = SampleFailure::kBadFormat;
    item->detail = "too long";
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  FrequencyTable table;
  if (!opt.force && read_valid_cache(path, sample, &table)) {
    // As `calvor` with flag T: the text file follows the binary file it found.
    if (opt.text && !write_text_cache(path, table, entries)) {
      item->failure = SampleFailure::kNotWritten;
      item->detail = cache_file_name(path, ".frt");
      item->outcome = BatchOutcome::kFailed;
      return;
    }
    item->outcome = BatchOutcome::kSkipped;
    return;
  }
  item->failure = analyse_tool_sample(sample, &table);
  if (item->failure != SampleFailure::kNone) {
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  if (!write_frq_file(path, table.freq.data(), table.amp.data(), static_cast<int>(entries),
                      table.freq_avg, kHop)) {
    item->failure = SampleFailure::kNotWritten;
    item->detail = cache_file_name(path, ".frq");
    item->outcome = BatchOutcome::kFailed;
    return;
  }
  if (opt.text && !write_text_cache(path, table, entries)) {
    item->failure = SampleFailure::kNotWritten;
    item->detail = cache_file_name(path, ".frt");
    item->outcome = BatchOutcome::kFailed;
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
