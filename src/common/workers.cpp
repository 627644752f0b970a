// Thread counts: the caller's wish, the processors the process may use or that are idle, and
// the job's size.
#include "common/workers.h"

#include "platform/platform.h"

namespace calvor {

int worker_count(int requested, int pieces, int min_pieces) {
  if (requested == 1 || requested < 0) return 1;
  int n = requested;
  if (requested == 0) {
    const int processors = processor_count();
    n = (processors < kMaxAutoWorkers) ? processors : kMaxAutoWorkers;
  }
  const int by_size = (min_pieces > 0) ? pieces / min_pieces : pieces;
  if (n > by_size) n = by_size;
  return (n > 1) ? n : 1;
}

int idle_worker_count(const ProcessorLoad& load) {
  int n = (load.usable < kMaxAutoWorkers) ? load.usable : kMaxAutoWorkers;
  if (load.runnable > 0) {
    const int idle = load.usable - (load.runnable - 1);
    if (idle < n) n = idle;
  }
  return (n > 1) ? n : 1;
}

int workers_from_text(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  int n = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || c - text >= 2) return 0;
    n = n * 10 + (*c - '0');
  }
  return (n <= 64) ? n : 0;
}

}  // namespace calvor
