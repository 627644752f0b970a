// Thread counts: the caller's wish bounded by the job's size, the idle processors, and
// CALVOR_THREADS's text.
#include "common/workers.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace calvor {
namespace {

TEST(Workers, TheWishBoundedByTheJob) {
  struct Case {
    int requested, pieces, min_pieces, want;
  };
  const Case cases[] = {
      {1, 1000, 16, 1}, {-3, 1000, 16, 1}, {4, 1000, 16, 4}, {4, 40, 16, 2},
      {4, 31, 16, 1},   {64, 64, 1, 64},   {8, 0, 16, 1},    {3, 5, 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count(c.requested, c.pieces, c.min_pieces), c.want)
        << c.requested << " for " << c.pieces;
  }
  // The processor's choice: what the process may use, at most kMaxAutoWorkers.
  const int processors = processor_count();
  ASSERT_GE(processors, 1);
  const int expected = processors < kMaxAutoWorkers ? processors : kMaxAutoWorkers;
  EXPECT_EQ(worker_count(0, 1000, 16), expected);
}

// The default of calvor: what the other runnable tasks leave idle of the usable processors.
TEST(Workers, IdleProcessorsDecide) {
  struct Case {
    int usable, runnable, want;
  };
  const Case cases[] = {
      {15, 1, 4},  {15, 12, 4}, {15, 13, 3}, {15, 15, 1}, {15, 30, 1},  // nothing else .. all busy
      {2, 1, 2},   {2, 2, 1},   {1, 1, 1},   {64, 61, 4},               // few processors, many
      {15, -1, 4}, {3, -1, 3},  {1, -1, 1},  {8, 0, 4},                 // no count: as before
  };
  for (const Case& c : cases) {
    ProcessorLoad load;
    load.usable = c.usable;
    load.runnable = c.runnable;
    EXPECT_EQ(idle_worker_count(load), c.want) << c.runnable << " runnable on " << c.usable;
  }
}

TEST(Workers, TextOfTheEnvironment) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{"1", 1},   {"2", 2}, {"16", 16}, {"64", 64}, {"0", 0},  {"65", 0},
                        {"100", 0}, {"", 0},  {"-1", 0},  {"2x", 0},  {" 2", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(workers_from_text(c.text), c.want) << (c.text ? c.text : "null");
  }
}

}  // namespace
}  // namespace calvor
