// How many threads share a job of independent pieces (frames of a note, hops of an analysis).
#pragma once

#include "platform/platform.h"

namespace calvor {

// Threads a job takes at most when its caller leaves the choice to the processor: more gain
// little on one note and crowd the other notes a host renders side by side.
constexpr int kMaxAutoWorkers = 4;

// Threads, the calling one included, for pieces independent pieces when each thread should have
// at least min_pieces of them. requested: 1 (or less than 0) the calling thread alone; 0 as many
// as the process's processors, at most kMaxAutoWorkers; n > 1 at most n. Always at least 1.
int worker_count(int requested, int pieces, int min_pieces);

// Threads for a job when what the processors leave idle decides (calvor's default, for hosts
// that start many calvor processes at once): the processors the process may use less the other
// runnable tasks (load.runnable - 1, the caller being one), at most kMaxAutoWorkers and at least
// 1; where the runnable count is unknown, worker_count's 0: the usable ones, at most
// kMaxAutoWorkers. A count for `requested`, to be bounded by the job's size there.
int idle_worker_count(const ProcessorLoad& load);

// The thread count a text asks for (CALVOR_THREADS): a whole number from 0 to 64; 0 (the
// processor's choice) for anything else or for null.
int workers_from_text(const char* text);

}  // namespace calvor
