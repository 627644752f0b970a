// The pieces are handed out in order under one lock and worked on outside it; the calling thread
// takes the finished ones in order whenever it is between pieces of its own, and at the end.
#include "analysis/piece_pool.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace calvor {

namespace {

struct Pool {
  int pieces = 0;
  const std::function<void(int, int)>* work = nullptr;
  std::mutex lock;
  std::condition_variable finished;  // a piece was finished, or work threw
  std::vector<char> ready;           // per piece: finished
  int next = 0;                      // next piece to hand out
  bool stopped = false;              // work threw: hand out no more
  std::exception_ptr failure;
};

// Takes pieces until none is left. On the calling thread, emit takes the finished ones in order.
void take_pieces(Pool* pool, int worker, const std::function<void()>& emit) {
  for (;;) {
    int piece = 0;
    {
      std::lock_guard<std::mutex> held(pool->lock);
      if (pool->stopped || pool->next >= pool->pieces) return;
      piece = pool->next++;
    }
    try {
      (*pool->work)(piece, worker);
    } catch (...) {
      std::lock_guard<std::mutex> held(pool->lock);
      if (!pool->failure) pool->failure = std::current_exception();
      pool->stopped = true;
      pool->finished.notify_one();
      return;
    }
    {
      std::lock_guard<std::mutex> held(pool->lock);
      pool->ready[static_cast<size_t>(piece)] = 1;
    }
    if (emit) {
      emit();
    } else {
      pool->finished.notify_one();  // only the calling thread waits
    }
  }
}

}  // namespace

void run_pieces_in_order(int pieces, int workers, const std::function<void(int, int)>& work,
                         const std::function<void(int)>& done) {
  if (workers > pieces) workers = pieces;
  if (workers <= 1) {
    for (int i = 0; i < pieces; ++i) {
      work(i, 0);
      done(i);
    }
    return;
  }
  Pool pool;
  pool.pieces = pieces;
  pool.work = &work;
  pool.ready.assign(static_cast<size_t>(pieces), 0);

  int emitted = 0;  // pieces handed to done; touched by the calling thread only
  // done runs outside the lock: the flag read under it orders the piece's results before.
  const std::function<void()> emit = [&]() {
    for (;;) {
      {
        std::lock_guard<std::mutex> held(pool.lock);
        if (emitted >= pieces || !pool.ready[static_cast<size_t>(emitted)]) return;
      }
      done(emitted++);
    }
  };

  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(take_pieces, &pool, w, std::function<void()>());
    } catch (...) {
      break;  // the threads started, and this one, take the rest
    }
  }
  std::exception_ptr own_failure;  // from done, which runs here
  try {
    take_pieces(&pool, 0, emit);
    std::unique_lock<std::mutex> held(pool.lock);
    while (!pool.stopped && emitted < pieces) {
      if (pool.ready[static_cast<size_t>(emitted)]) {
        held.unlock();
        emit();
        held.lock();
      } else {
        pool.finished.wait(held);
      }
    }
  } catch (...) {
    own_failure = std::current_exception();
    std::lock_guard<std::mutex> held(pool.lock);
    pool.stopped = true;
  }
  for (std::thread& t : threads) t.join();
  if (own_failure) std::rethrow_exception(own_failure);
  if (pool.failure) std::rethrow_exception(pool.failure);
}

}  // namespace calvor
