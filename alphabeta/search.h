// chess-uci's own search: alpha-beta (negamax with a window) over exactly
// the moves the engine generates, with exactly the engine's scores. A node's
// score depends only on the board, the side to move and the depth left, so
// within its window this search returns what engine::search returns, far
// sooner; the engine's search stays the reference it is tested against.
//
// It searches the calling thread's engine globals in place and leaves them
// as it found them. Like engine::search it counts engine::search_calls and
// stops once they reach engine::node_limit, setting engine::search_stopped;
// a stopped search's scores mean nothing. Threads share only the table of
// bounds (alphabeta/table.h) and which nodes each is searching now.
#pragma once

#include <cstdint>

namespace alphabeta {

// The widest window: every score lies strictly inside it.
inline constexpr int infinity = 1000;

// The score of side s to move at depth d >= 0 in the position held, as
// engine::search(s, d) gives it, when that score lies strictly between alpha
// and beta (alpha < beta). Otherwise a bound on the same side of the
// window: at most alpha, or at least beta.
int search(int s, int d, int alpha, int beta);

// The score of side s's move from -> to at depth d >= 1, as the engine's
// search scores that move at a node: what it takes (a queen's worth more for
// a promotion), less the opponent's best reply to depth d - 1; a king
// capture is worth what it takes alone. Exact strictly inside (alpha, beta),
// a bound on the same side otherwise. The board is left as it was.
int score_move(int s, int from, int to, int d, int alpha, int beta);

// While one lives, the calling thread's search starts from empty move
// ordering tables (killer moves, history), as a new thread's does, and its
// own come back when it goes: for a search that must not depend on those
// before it nor change what they leave. One at a time on a thread.
class FreshOrdering {
 public:
  FreshOrdering();
  ~FreshOrdering();
  FreshOrdering(const FreshOrdering&) = delete;
  FreshOrdering& operator=(const FreshOrdering&) = delete;
};

// Set on each thread of a search that several threads share: they then
// divide the moves of the nodes they have in common, which changes the
// order of moves (never a score) and so the nodes searched. Unset, a
// search visits the same nodes every time from the same state.
extern constinit thread_local bool sharing;

// Called on the searching thread every few thousand search calls, when set:
// a way to watch a deadline where no other thread can stop the search.
using Poll = void (*)();
extern constinit thread_local Poll poll;

}  // namespace alphabeta
