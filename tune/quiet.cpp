#include "tune/quiet.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "evaluation/evaluate.h"
#include "position/movegen.h"

namespace tune {

using position::Move;
using position::Position;

namespace {

// Most valuable victim first (a promotion counts its new queen), then the
// least valuable attacker.
int order_key(const Position& pos, Move move) {
  int victim = 0;
  if (move.type() == position::en_passant) {
    victim = position::see_value[position::pawn];
  } else if (move.type() != position::castling) {
    victim = position::see_value[position::type_of(pos.piece_on(move.to()))];
  }
  if (move.type() == position::promotion) {
    victim += position::see_value[move.promoted()];
  }
  return victim * 8 - static_cast<int>(position::type_of(pos.moved_piece(move)));
}

}  // namespace

int quiescence(Position& pos, int alpha, int beta, const evaluation::Weights& weights,
               std::vector<Move>& pv, int ply) {
  pv.clear();
  const bool in_check = pos.in_check();
  if (ply >= max_quiet_plies) {
    return evaluation::evaluate(pos, weights);
  }
  int best = -mate_score + ply;
  if (!in_check) {
    best = evaluation::evaluate(pos, weights);
    if (best >= beta) {
      return best;
    }
    alpha = std::max(alpha, best);
  }
  std::array<Move, position::max_moves> moves;
  Move* const end = in_check ? position::generate<position::evasions>(pos, moves.data())
                             : position::generate<position::captures>(pos, moves.data());
  std::array<std::pair<int, Move>, position::max_moves> ordered;
  int count = 0;
  for (Move* m = moves.data(); m != end; ++m) {
    if (in_check || pos.see_ge(*m, 0)) {
      ordered[count++] = {order_key(pos, *m), *m};
    }
  }
  std::stable_sort(ordered.begin(), ordered.begin() + count,
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Move> line;
  for (int i = 0; i < count; ++i) {
    const Move move = ordered[i].second;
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
  if (std::abs(score) >= mate_score - max_quiet_plies) {
    return std::nullopt;
  }
  for (const Move move : pv) {
    work.do_move(move);
  }
  if (work.in_check()) {
    return std::nullopt;
  }
  return Position(work.game());
}

}  // namespace tune
