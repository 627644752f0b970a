// Independent pieces of an analysis pass on several threads, their results taken in order.
#pragma once

#include <functional>

namespace calvor {

// Runs work(piece, worker) for every piece 0 ... pieces - 1 on up to `workers` threads, the
// calling one (worker 0) among them; each worker w in 0 ... workers - 1 works on one piece at a
// time, so state of its own may be indexed by w. done(piece) runs on the calling thread alone, for
// every piece in order, once that piece and all before it are finished: it may print, and it sees
// what work wrote for the piece. Fewer threads run when some cannot be started. An exception from
// work stops the handing out of pieces and is thrown again from here once every thread has ended.
void run_pieces_in_order(int pieces, int workers, const std::function<void(int, int)>& work,
                         const std::function<void(int)>& done);

}  // namespace calvor
