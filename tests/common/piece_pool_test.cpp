// The pool that runs a job's pieces on several threads: begun in order, done in order on the
// calling thread, never more than `ahead` pieces between the two, a step's exception passed on.
#include "common/piece_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace calvor {
namespace {

TEST(PiecePool, InOrderOnTheCallerWithinTheBound) {
  struct Case {
    int pieces, workers, ahead;
  };
  const Case cases[] = {{1, 4, 0}, {50, 1, 3}, {200, 4, 0}, {200, 4, 8}, {200, 8, 1}, {7, 3, 2}};
  for (const Case& c : cases) {
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> begun, done;
    std::vector<int> result(c.pieces, -1);
    std::atomic<int> in_flight{0}, most_in_flight{0};
    bool done_elsewhere = false;
    PieceSteps steps;
    steps.begin = [&](int p) {
      begun.push_back(p);  // under the pool's lock
      const int now = ++in_flight;
      if (now > most_in_flight) most_in_flight = now;
    };
    steps.work = [&](int p, int worker) {
      EXPECT_GE(worker, 0);
      EXPECT_LT(worker, c.workers);
      result[p] = p * 3;
      if (p % 5 == 0) std::this_thread::yield();
    };
    steps.done = [&](int p) {
      if (std::this_thread::get_id() != caller) done_elsewhere = true;
      EXPECT_EQ(result[p], p * 3);
      done.push_back(p);
      --in_flight;
    };
    run_pieces_in_order(c.pieces, c.workers, c.ahead, steps);
    std::vector<int> all(c.pieces);
    for (int p = 0; p < c.pieces; ++p) all[p] = p;
    EXPECT_EQ(begun, all) << c.pieces << " on " << c.workers;
    EXPECT_EQ(done, all) << c.pieces << " on " << c.workers;
    EXPECT_FALSE(done_elsewhere);
    if (c.ahead > 0) {
      EXPECT_LE(most_in_flight, c.ahead) << c.pieces << " on " << c.workers;
    }
  }
}

TEST(PiecePool, AStepsExceptionComesBackAfterEveryThreadHasEnded) {
  for (const int workers : {1, 4}) {
    std::atomic<int> worked{0};
    PieceSteps steps;
    steps.work = [&](int p, int) {
      ++worked;
      if (p == 10) throw std::runtime_error("piece 10");
    };
    steps.done = [](int) {};
    EXPECT_THROW(run_pieces_in_order(100, workers, 4, steps), std::runtime_error) << workers;
    EXPECT_LT(worked.load(), 100) << workers;  // no more handed out once it threw
  }
}

}  // namespace
}  // namespace calvor
