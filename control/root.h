// The root of one depth: every root move's score at that depth, exact for
// the best few, by chess-uci's alpha-beta search, on the calling thread.
// For the iterations (control/search.cpp) and the lines (control/pv.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "alphabeta/chess.h"
#include "alphabeta/search.h"
#include "rules/rules.h"

namespace control {

// What a search computes: full chess valued by the evaluation
// (alphabeta/chess.h), searched selectively or exactly, or the material
// function, the engine's own moves and scores with the end-of-game rules
// (alphabeta/search.h). Its scores are
// centipawns for the first and pawns for the second; mate scores mean the
// same in both.
enum class Function { chess, chess_exact, material };

// Whether function searches full chess, selectively or exactly.
constexpr bool full_chess(Function function) { return function != Function::material; }

// Those of moves (legal moves of game) that the engine's own search makes,
// in their order: all but castling, en passant and under-promotion.
std::vector<rules::Move> engine_made(const rules::Game& game, std::vector<rules::Move> moves);

// The score of the move of root at depth d >= 1, searched on the calling
// thread's engine, which it leaves holding root (rules::enter_engine), as
// the engine's search would score it were it a move of its own: what it takes
// (for a promotion, what the piece becomes is worth, a queen's worth for a
// queen), less the opponent's best reply searched to d - 1, or what it
// takes alone when it takes the king. Castling, en passant and
// under-promotion are made as in full chess. repetitions: the game's positions
// that the move may lead back to, or none. Exact strictly inside
// (alpha, beta), a bound on the same side otherwise.
int score_root_move(const rules::Game& root, const rules::Move& move, int d, int alpha, int beta,
                    const alphabeta::Repetitions* repetitions = nullptr);

// What a ranking reports to the search it is part of, and the threads it
// may share its moves with.
struct Shared {
  std::atomic<std::uint64_t>& nodes;              // search calls, all threads together
  std::function<void(std::size_t)> on_move = {};  // called as the move with this index starts
  // When set: runs its task on every thread of the search at once, the
  // calling thread among them, and returns once all have; the moves of a
  // ranking deep enough to gain from it are then shared out among them.
  std::function<void(const std::function<void()>&)> on_every_thread = {};
  // When set: posts its task to the other threads of the search alone and
  // returns at once, for a ranking the calling thread joins later.
  std::function<void(const std::function<void()>&)> on_other_threads = {};
  // Called on a thread whose search of a root move was cut because another
  // thread completed that move: lets it search again, unless the search is
  // being stopped.
  std::function<void()> resume = {};
  // The game's positions that the moves ranked may lead back to, if any.
  const alphabeta::Repetitions* repetitions = nullptr;
  // The history heuristic's table that every thread of the search orders
  // its moves by, if any; each thread holds it while it takes part.
  std::shared_ptr<alphabeta::History> history = {};
  Function function = Function::material;
  // Of full chess: the positions that the moves ranked draw by reaching
  // again, if any.
  std::shared_ptr<const alphabeta::chess::Draws> draws = {};
};

// The score of the move of root at depth d >= 1 in shared's function, with
// its repetitions or draws: score_root_move's, or full chess's
// (alphabeta::chess::score_move). Exact strictly inside (alpha, beta), a
// bound on the same side otherwise.
int score_of_move(const rules::Game& root, const rules::Move& move, int d, int alpha, int beta,
                  const Shared& shared);

// Root moves ranked at one depth.
struct Ranking {
  std::vector<int> score;         // exact for the best, else at most the k-th score
  std::vector<bool> searched;     // searched in full, not cut by a stop
  std::vector<std::size_t> best;  // the k best, best first: the higher score, then
                                  // the earlier move; all searched and exact
  bool complete = true;           // every move searched
};

// Whether move a, scoring score_a, ranks above move b: a higher score, or
// the same and a comes first in generation order (a lower index).
constexpr bool ranks_above(int score_a, std::size_t a, int score_b, std::size_t b) {
  return score_a > score_b || (score_a == score_b && a < b);
}

// Ranks moves (of the side to move in root, in generation order) at
// depth d >= 1: the k best get exact scores, and every other move is proven
// below the k-th. order says which to search first (any order, and any
// number of threads, gives the same ranking). A stop cuts it: the moves
// searched so far are ranked.
Ranking rank(const rules::Game& root, const std::vector<rules::Move>& moves, int d, std::size_t k,
             const std::vector<std::size_t>& order, Shared& shared);

// The same in steps, so that the other threads may begin a ranking while
// the calling thread ends other work: begin_ranking readies it,
// begin_on_others starts it on the other threads of its Shared, when it has
// them and the ranking is deep enough to share (whether it did), and finish
// ranks it with the calling thread and all the others, as rank does. A
// ranking begun and not finished is abandoned: its threads drop it at their
// next poll.
struct Ranker;  // the ranking in progress, internal to control/root.cpp
struct Begun {
  std::shared_ptr<Ranker> ranker;
};
Begun begin_ranking(const rules::Game& root, const std::vector<rules::Move>& moves, int d,
                    std::size_t k, const std::vector<std::size_t>& order, const Shared& shared);
bool begin_on_others(Begun& begun);
Ranking finish(Begun& begun);
void abandon(Begun& begun);

}  // namespace control
