// Independent pieces of a job (the hops of an analysis pass, the frames of a note) on several
// threads, begun and finished in order, so that what they make is what one thread makes.
#pragma once

#include <functional>

namespace calvor {

// What run_pieces_in_order does with each piece.
struct PieceSteps {
  // In piece order, one piece at a time, before the piece's work: may carry state from piece to
  // piece. Empty: nothing.
  std::function<void(int piece)> begin;
  // On any of the threads: worker (0 the calling thread ... workers - 1) works on one piece at a
  // time, so state of its own may be indexed by it.
  std::function<void(int piece, int worker)> work;
  // On the calling thread alone, in piece order, once the piece and all before it are finished:
  // it may print, and it sees what begin and work wrote for the piece.
  std::function<void(int piece)> done;
};

// Runs steps for pieces 0 ... pieces - 1 on up to `workers` threads, the calling one among them.
// At most `ahead` pieces are begun and not yet done (0: no bound), so that the results of a piece
// may live in slot piece % ahead. Fewer threads run when some cannot be started; with one, each
// piece is begun, worked on and done in turn. An exception from a step stops the handing out of
// pieces and is thrown again from here once every thread has ended.
void run_pieces_in_order(int pieces, int workers, int ahead, const PieceSteps& steps);

}  // namespace calvor
