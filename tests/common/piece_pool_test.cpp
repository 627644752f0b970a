// The pool that runs a job's pieces on several threads: begun in order, done in order on the
// calling thread, never more than `ahead` pieces between the two, a step's exception passed on.
#include "common/piece_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/float_control.h"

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

// A new thread starts in the system's floating-point state (on 32-bit Windows with another x87
// precision than the main thread's): each worker must compute in the caller's instead.
TEST(PiecePool, EveryWorkerComputesInTheCallersFloatingPointState) {
  const FloatControl before = float_control();
  FloatControl odd = before;
  uint64_t status_bits = 0;  // what arithmetic sets by itself, left out of the comparison
#if defined(__x86_64__) || defined(__i386__)
  odd.simd = 0x1F80 | 0x8000 | 0x0040 | 0x4000;  // flush to zero, denormals are zero, round up
  odd.x87 = 0x007F | 0x0800;                     // 24-bit precision, round up
  status_bits = 0x3F;
#elif defined(__aarch64__)
  odd.simd = (uint64_t{1} << 24) | (uint64_t{1} << 22);  // flush to zero, round up
#elif defined(FE_UPWARD)
  odd.simd = static_cast<uint64_t>(FE_UPWARD);
#endif
  constexpr int kWorkers = 4;
  std::vector<FloatControl> seen(kWorkers);
  std::vector<double> third(kWorkers, 0.0);
  std::vector<char> came(kWorkers, 0);  // each written by its own worker only
  std::atomic<int> arrived{0};
  const auto divide = [] {
    volatile double one = 1.0, three = 3.0;
    return one / three;
  };
  PieceSteps steps;
  steps.work = [&](int, int w) {
    if (!came[w]) {
      seen[w] = float_control();
      third[w] = divide();
      came[w] = 1;
      ++arrived;
    }
    // Each worker holds its first piece until all have one, so that every one is seen.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived < kWorkers && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
  };
  steps.done = [](int) {};
  const double nearest = divide();
  set_float_control(odd);
  const double odd_third = divide();
  run_pieces_in_order(64, kWorkers, 0, steps);
  set_float_control(before);
  EXPECT_NE(odd_third, nearest);  // the state shows in the arithmetic
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_TRUE(came[w]) << "worker " << w << " took no piece";
    EXPECT_EQ(seen[w].simd & ~status_bits, odd.simd & ~status_bits) << "worker " << w;
    EXPECT_EQ(seen[w].x87, odd.x87) << "worker " << w;
    EXPECT_EQ(third[w], odd_third) << "worker " << w;
  }
}

}  // namespace
}  // namespace calvor
