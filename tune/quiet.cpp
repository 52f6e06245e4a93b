/*
 * Plays out a position's captures by recursive negamax and yields the position where the best line
 * stops. Each level of quiescence makes and unmakes moves on one shared Position and puts its own
 * move before the line its child returned; quiet_leaf replays that line on a copy.
 */
#include "tune/quiet.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "evaluation/evaluate.h"
#include "position/movegen.h"

namespace tune {

using position::Move;
using position::Position;

int quiescence(Position& pos, int alpha, int beta, const evaluation::Weights& weights,
               std::vector<Move>& pv, int ply) {
  pv.clear();
  const bool in_check = pos.in_check();
  if (ply >= max_quiet_plies) {
    return evaluation::evaluate(pos, weights);
  }
  // In check there is no standing pat: with no legal evasion this stays the result, -31997 at ply
  // 3.
  int best = -mate_score + ply;
  if (!in_check) {
    best = evaluation::evaluate(pos, weights);
    if (best >= beta) {
      return best;
    }
    alpha = std::max(alpha, best);
  }
  std::array<Move, position::max_moves> moves;
  Move* const end = position::quiescence_moves(pos, moves.data());
  std::vector<Move> line;
  for (const Move* m = moves.data(); m != end; ++m) {
    const Move move = *m;
    if (!pos.legal(move)) {
      continue;
    }
    pos.do_move(move);
    const int score = -quiescence(pos, -beta, -alpha, weights, line, ply + 1);
    pos.undo_move(move);
    if (score > best) {
      best = score;
      if (score > alpha) {
        alpha = score;
        pv.assign(1, move);
        pv.insert(pv.end(), line.begin(), line.end());
        if (alpha >= beta) {
          break;
        }
      }
    }
  }
  return best;
}

std::optional<Position> quiet_leaf(const Position& pos, const evaluation::Weights& weights) {
  Position work = pos;
  std::vector<Move> pv;
  const int score = quiescence(work, -mate_score, mate_score, weights, pv);
  // A mate is found at ply 31 at the latest, so its score is at least 31969 in size.
  if (std::abs(score) >= mate_score - max_quiet_plies) {
    return std::nullopt;
  }
  for (const Move move : pv) {
    work.do_move(move);
  }
  // The ply limit can cut a line off while still in check.
  if (work.in_check()) {
    return std::nullopt;
  }
  return Position(work.game());
}

}  // namespace tune
