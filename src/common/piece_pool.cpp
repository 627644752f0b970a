// The pieces are begun and handed out in order under one lock and worked on outside it; the
// calling thread takes the finished ones in order whenever it is between pieces of its own, and
// at the end. A thread that would begin a piece more than `ahead` past the last one done waits.
#include "common/piece_pool.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/float_control.h"

namespace calvor {

namespace {

struct Pool {
  int pieces = 0;
  int ahead = 0;  // 0: no bound
  const PieceSteps* steps = nullptr;
  std::mutex lock;
  std::condition_variable finished;  // a piece was finished, or a step threw
  std::condition_variable room;      // a piece was done, or a step threw
  std::vector<char> ready;           // per piece: finished
  int next = 0;                      // next piece to begin
  int emitted = 0;                   // pieces done
  bool stopped = false;              // a step threw: hand out no more
  std::exception_ptr failure;
};

void stop(Pool* pool, std::exception_ptr failure) {
  std::lock_guard<std::mutex> held(pool->lock);
  if (!pool->failure) pool->failure = failure;
  pool->stopped = true;
  pool->finished.notify_all();
  pool->room.notify_all();
}

// Takes pieces until none is left. On the calling thread, emit takes the finished ones in order
// (and never waits for room: the pieces it would wait for are its own to finish).
void take_pieces(Pool* pool, int worker, const std::function<void()>& emit) {
  for (;;) {
    int piece = 0;
    {
      std::unique_lock<std::mutex> held(pool->lock);
      if (!emit) {
        while (!pool->stopped && pool->next < pool->pieces && pool->ahead > 0 &&
               pool->next - pool->emitted >= pool->ahead) {
          pool->room.wait(held);
        }
      } else if (pool->ahead > 0 && pool->next - pool->emitted >= pool->ahead) {
        return;  // the calling thread takes what is finished instead
      }
      if (pool->stopped || pool->next >= pool->pieces) return;
      piece = pool->next++;
      try {
        if (pool->steps->begin) pool->steps->begin(piece);
      } catch (...) {
        pool->stopped = true;
        if (!pool->failure) pool->failure = std::current_exception();
        pool->finished.notify_all();
        pool->room.notify_all();
        return;
      }
    }
    try {
      pool->steps->work(piece, worker);
    } catch (...) {
      stop(pool, std::current_exception());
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

void run_pieces_in_order(int pieces, int workers, int ahead, const PieceSteps& steps) {
  if (workers > pieces) workers = pieces;
  if (workers <= 1) {
    for (int i = 0; i < pieces; ++i) {
      if (steps.begin) steps.begin(i);
      steps.work(i, 0);
      steps.done(i);
    }
    return;
  }
  Pool pool;
  pool.pieces = pieces;
  pool.ahead = (ahead > 0) ? ahead : 0;
  pool.steps = &steps;
  pool.ready.assign(static_cast<size_t>(pieces), 0);

  // done runs outside the lock: the flag read under it orders the piece's results before.
  const std::function<void()> emit = [&pool, &steps]() {
    for (;;) {
      int piece = 0;
      {
        std::lock_guard<std::mutex> held(pool.lock);
        if (pool.emitted >= pool.pieces || !pool.ready[static_cast<size_t>(pool.emitted)]) return;
        piece = pool.emitted;
      }
      steps.done(piece);
      std::lock_guard<std::mutex> held(pool.lock);
      ++pool.emitted;
      pool.room.notify_all();
    }
  };

  // Each thread computes in the caller's floating-point state, so that its pieces are what the
  // caller's would be. The threads end with the job: nothing to give back.
  const FloatControl caller = float_control();
  const auto worker = [&pool, &caller](int w) {
    set_float_control(caller);
    take_pieces(&pool, w, std::function<void()>());
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(worker, w);
    } catch (...) {
      break;  // the threads started, and this one, take the rest
    }
  }
  std::exception_ptr own_failure;  // from done, which runs here
  try {
    for (;;) {
      take_pieces(&pool, 0, emit);
      std::unique_lock<std::mutex> held(pool.lock);
      if (pool.stopped || pool.emitted >= pieces) break;
      if (pool.ready[static_cast<size_t>(pool.emitted)]) {
        held.unlock();
        emit();
      } else if (pool.next < pieces && (pool.ahead == 0 || pool.next - pool.emitted < pool.ahead)) {
        continue;  // room again: take a piece of its own
      } else {
        pool.finished.wait(held);
      }
    }
  } catch (...) {
    own_failure = std::current_exception();
    stop(&pool, own_failure);
  }
  for (std::thread& t : threads) t.join();
  if (own_failure) std::rethrow_exception(own_failure);
  if (pool.failure) std::rethrow_exception(pool.failure);
}

}  // namespace calvor
