// chess-uci's search of full chess: fail-soft negamax alpha-beta over every
// legal move of a position::Position (castling, en passant and every
// promotion), valued by the evaluation (evaluation/evaluate.h) through a
// quiescence search at the horizon. The function it computes, exactly, at
// every window, with the table on or off and on any number of threads:
//
// - depth 0 is the quiescence search: stand pat on the evaluation, then the
//   captures and queen promotions, most valuable victim first and least
//   valuable attacker next, those the static exchange shows to lose
//   skipped; in check, every evasion and no stand pat, so a mate at the
//   horizon is seen. Past max_quiescence_plies it stands pat.
// - a node of depth 1 or more is a draw (0) where the side to move has no
//   mating material against none (insufficient material); where the
//   halfmove clock has reached 100 and the side to move is not checkmated;
//   where its position repeats one of the line searched since the move
//   after the searched position, or one of Draws::keys. Else its best move's
//   score, the negated score of the reply at depth - 1; checkmate scores
//   -mate + ply + 1 (ply: moves from the searched position), so that mate
//   scores mean here what they mean to the material search
//   (alphabeta/search.h); stalemate 0.
// - every score that is no mate lies within max_evaluation of 0.
//
// How it is sooner, none of it changing a score: iterative deepening, the
// transposition table (alphabeta/table.h), whose keys mix in what the draws
// of a node's subtree depend on (the positions it may repeat and, near the
// fifty-move limit, the clock), principal-variation search, move ordering
// by the table's move, captures by victim and attacker, killer moves and
// the history heuristic, and ABDADA among threads that share the tree.
//
// Like the material search it counts engine::search_calls, stops at
// engine::node_limit (setting engine::search_stopped) and calls
// alphabeta::poll; a stopped search's score means nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "position/position.h"

namespace alphabeta::chess {

inline constexpr int max_evaluation = 20000;
inline constexpr int max_quiescence_plies = 32;

// The positions that a search treats as drawn when reached again, besides
// those of its own line: by key (position::Position::key), any order, for
// the game's positions that a third occurrence would draw (those seen twice
// since the last capture, pawn move or lost castling right, the searched
// position included). root_counts: the searched position is one of a longer
// line (a reply searched on its own), so that its own repeat is a draw too.
struct Draws {
  std::vector<std::uint64_t> keys;
  bool root_counts = false;
};

// The score of pos's side to move at depth d >= 0 (0: the quiescence search
// alone), exact strictly inside (alpha, beta), a bound on the same side
// otherwise. pos is as it was when this returns.
// exact: the function above; else a selective search (null move, reverse
// futility, late move reductions, check extensions), whose score is only
// an estimate of it, sooner.
int search(position::Position& pos, int d, int alpha, int beta, const Draws& draws = {},
           bool exact = true);

// The score of pos's legal move at depth d >= 1: the negated score of the
// reply at d - 1, the move's position searched as one at ply 1. Exact
// strictly inside (alpha, beta), a bound on the same side otherwise.
int score_move(position::Position& pos, position::Move move, int d, int alpha, int beta,
               const Draws& draws = {}, bool exact = true);

// The deepest ply (moves from a searched position, quiescence included)
// that the calling thread's searches have reached since this was last
// called, which starts it again from 0: a search's selective depth.
int take_deepest_reached();

// The game's positions a third occurrence would draw: of keys (a game's
// positions since its last capture, pawn move or lost castling right, the
// searched one last), those that occur twice.
std::vector<std::uint64_t> seen_twice(std::vector<std::uint64_t> keys);

}  // namespace alphabeta::chess
