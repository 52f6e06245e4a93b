// Test helper: a full-width reference for chess-uci's full-chess search
// (alphabeta/chess.h), minimax move by move over every legal move with the
// same evaluation and the same rules (the quiescence search alone cut by
// alpha-beta, exactly as deep): the quiescence search at depth 0
// (stand pat unless in check; the captures and queen promotions that do not
// lose by the static exchange; in check, every evasion; a checkmated side
// scores -mate + ply + 1; past max_quiescence_plies the evaluation), and at
// depth 1 or more the draws (no mating material; the fifty-move rule unless
// checkmated; a position of the line repeated since the move after the
// searched one, or one of the game's seen twice), checkmate and stalemate.
// No window, no table, no ordering: slow and plain on purpose, positions
// compared by the whole game they hold.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "alphabeta/chess.h"
#include "alphabeta/search.h"
#include "evaluation/evaluate.h"
#include "notation/fen.h"
#include "position/movegen.h"
#include "position/position.h"

namespace chess_reference {

using position::Move;
using position::Position;

// A position as FEN writes it without its counters: what a repetition
// compares.
inline std::string placement(const Position& pos) {
  const std::string fen = notation::write_fen(pos.game());
  std::size_t cut = fen.size();
  for (int spaces = 0; spaces < 2 && cut > 0;) {
    if (fen[--cut] == ' ') {
      ++spaces;
    }
  }
  return fen.substr(0, cut);
}

struct Line {
  std::vector<std::string> game_twice;  // the game's positions seen twice
  std::vector<std::string>
      path;                 // the line's that a repeat draws, since its last irreversible move
  bool game_counts = true;  // no irreversible move yet
};

inline int evaluation_of(const Position& pos) {
  return std::clamp(evaluation::evaluate(pos), -alphabeta::chess::max_evaluation,
                    alphabeta::chess::max_evaluation);
}

inline int mated(int ply) { return -(alphabeta::mate - (ply + 1)); }

// The quiescence search's score, exact within (alpha, beta) (a fail-hard
// bound outside it), by alpha-beta over its moves in generation order: a
// minimax of every capture sequence would not end in a middlegame.
inline int quiescence(Position& pos, int ply, int quiet_ply, int alpha = -alphabeta::infinity,
                      int beta = alphabeta::infinity) {
  if (quiet_ply >= alphabeta::chess::max_quiescence_plies) {
    return std::clamp(evaluation_of(pos), alpha, beta);
  }
  const bool in_check = pos.in_check();
  const int stand = in_check ? mated(ply) : evaluation_of(pos);
  alpha = std::max(alpha, stand);
  if (alpha >= beta) {
    return beta;
  }
  for (const Move move : position::MoveList<position::legal>(pos)) {
    const bool tried = in_check || ((pos.capture(move) || (move.type() == position::promotion &&
                                                           move.promoted() == position::queen)) &&
                                    pos.see_ge(move, 0));
    if (!tried) {
      continue;
    }
    pos.do_move(move);
    const int score = -quiescence(pos, ply + 1, quiet_ply + 1, -beta, -alpha);
    pos.undo_move(move);
    alpha = std::max(alpha, score);
    if (alpha >= beta) {
      return beta;
    }
  }
  return alpha;
}

// The score of pos's side to move at depth d, ply moves below the searched
// position, whose line so far is line.
inline int score(Position& pos, int d, int ply, const Line& line) {
  if (d == 0) {
    return quiescence(pos, ply, 0);
  }
  const position::MoveList<position::legal> moves(pos);
  const std::string here = placement(pos);
  const bool repeated =
      ply > 0 &&
      (std::count(line.path.begin(), line.path.end(), here) > 0 ||
       (line.game_counts && std::count(line.game_twice.begin(), line.game_twice.end(), here) > 0));
  if (evaluation::insufficient_material(pos) || repeated ||
      (pos.halfmove_clock() >= 100 && (!pos.in_check() || moves.size() > 0))) {
    return 0;
  }
  if (moves.size() == 0) {
    return pos.in_check() ? mated(ply) : 0;
  }
  int best = -alphabeta::infinity;
  for (const Move move : moves) {
    const int rights = pos.castling_rights();
    pos.do_move(move);
    Line next = line;
    if (pos.halfmove_clock() == 0 || pos.castling_rights() != rights) {
      next.path.clear();
      next.game_counts = false;
    } else if (ply > 0) {
      next.path.push_back(here);
    }
    best = std::max(best, -score(pos, d - 1, ply + 1, next));
    pos.undo_move(move);
  }
  return best;
}

}  // namespace chess_reference
