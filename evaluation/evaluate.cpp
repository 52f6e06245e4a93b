// The evaluation (evaluation/evaluate.h): each side's terms counted into a
// trace, their total tapered by the phase and scaled in drawish endings,
// or the value an ending's rule gives.
#include "evaluation/evaluate.h"

#include <algorithm>
#include <bit>

#include "evaluation/endgame.h"
#include "evaluation/squares.h"

namespace evaluation {

using namespace position;

namespace {

// The index of c's piece on s in a piece-square table.
int table_index(Color c, Square s) {
  const Square white_square = relative_square(c, s);
  const int file = file_of(white_square);
  return 4 * rank_of(white_square) + std::min(file, 7 - file);
}

Score mobility_score(const Weights& w, PieceType type, int squares) {
  switch (type) {
    case knight:
      return w.knight_mobility[squares];
    case bishop:
      return w.bishop_mobility[squares];
    case rook:
      return w.rook_mobility[squares];
    default:
      return w.queen_mobility[squares];
  }
}

// The king's square and the squares round it, and the rank beyond those
// ahead of it.
Bitboard king_zone(const Position& pos, Color c) {
  const Square k = pos.king_square(c);
  const Bitboard near = king_attacks(k) | square_bb(k);
  return near | (c == white ? shift<north>(near) : shift<south>(near));
}

class Evaluator {
 public:
  Evaluator(const Position& pos, const Weights& w, const PawnEntry& pawns)
      : pos_(pos), w_(w), pawns_(pawns) {}

  Trace run() {
    for (const Color c : {white, black}) {
      count_material(c);
      trace_.terms[pawn_structure][c] = pawns_.score[c];
    }
    for (const Color c : {white, black}) {
      count_pieces(c);
      count_passed_pawns(c);
    }
    for (const Color c : {white, black}) {
      count_king_safety(c);
    }
    trace_.terms[tempo][pos_.side_to_move()] = w_.tempo;
    for (const auto& term : trace_.terms) {
      trace_.total += term[white] - term[black];
    }
    trace_.phase = phase(pos_);
    finish();
    return trace_;
  }

 private:
  void count_material(Color c) {
    for (Bitboard b = pos_.pieces(c); b != 0;) {
      const Square s = pop_lsb(b);
      const PieceType type = type_of(pos_.piece_on(s));
      trace_.terms[material][c] += w_.piece_value[type];
      trace_.terms[piece_squares][c] += w_.piece_square[type][table_index(c, s)];
    }
  }

  void count_pieces(Color c) {
    const Color them = ~c;
    const Bitboard area = ~(pos_.pieces(c) | pawns_.attacks[them]);
    const Bitboard their_zone = king_zone(pos_, them);
    Score& moves = trace_.terms[mobility][c];
    for (const PieceType type : {knight, bishop, rook, queen}) {
      for (Bitboard b = pos_.pieces(c, type); b != 0;) {
        const Square s = pop_lsb(b);
        const Bitboard reached = attacks(type, s, pos_.pieces());
        moves += mobility_score(w_, type, popcount(reached & area));
        if ((reached & their_zone) != 0) {
          ++attackers_[c];
          zone_attacks_[c] += w_.king_zone_attack[type] * popcount(reached & their_zone);
        }
        if (type == rook) {
          const int file = file_of(s);
          if ((pawns_.files_without_pawn[c] >> file & 1) != 0) {
            trace_.terms[rooks][c] += (pawns_.files_without_pawn[them] >> file & 1) != 0
                                          ? w_.rook_open_file
                                          : w_.rook_half_open_file;
          }
        }
      }
    }
    if (on_both_colours(pos_.pieces(c, bishop))) {
      trace_.terms[evaluation::bishops][c] += w_.bishop_pair;
    }
  }

  void count_passed_pawns(Color c) {
    Score& score = trace_.terms[passed_pawns][c];
    for (Bitboard b = pawns_.passed[c]; b != 0;) {
      const Square s = pop_lsb(b);
      const int rank = relative_rank(c, s);
      score += w_.passed[rank];
      if ((forward_file(c, s) & pos_.pieces()) == 0) {
        score += w_.passed_free_path[rank];
      }
      if (rank >= 3) {
        const Square ahead = s + pawn_push(c);
        const int weight = rank - 2;
        score += w_.passed_own_king_distance * (distance(pos_.king_square(c), ahead) * weight) +
                 w_.passed_enemy_king_distance * (distance(pos_.king_square(~c), ahead) * weight);
      }
    }
  }

  void count_king_safety(Color c) {
    Score& score = trace_.terms[king_safety][c];
    const Square k = pos_.king_square(c);
    const int centre_file = std::clamp(file_of(k), 1, 6);
    const Bitboard ahead = forward_ranks(c, k);
    const int king_rank = relative_rank(c, k);
    for (int file = centre_file - 1; file <= centre_file + 1; ++file) {
      const Bitboard shield = pos_.pieces(c, pawn) & ahead & file_bb(file);
      const int nearest =
          shield == 0 ? 8
                      : relative_rank(c, c == white ? lsb(shield) : 63 - std::countl_zero(shield));
      score += nearest == king_rank + 1   ? w_.shield_near
               : nearest == king_rank + 2 ? w_.shield_far
                                          : w_.shield_missing;
      if ((pawns_.files_without_pawn[c] >> file & 1) != 0) {
        score += (pawns_.files_without_pawn[~c] >> file & 1) != 0 ? w_.king_open_file
                                                                  : w_.king_half_open_file;
      }
    }
    score += zone_attacks_[~c] + w_.king_attackers[std::min(attackers_[~c], 7)];
  }

  // The value: an ending's rule, or the total tapered and scaled.
  void finish() {
    if (insufficient_material(pos_)) {
      trace_.ending = "insufficient material";
      trace_.value = 0;
      return;
    }
    if (mating_ending(pos_, w_, trace_.value, trace_.ending)) {
      return;
    }
    const Color strong = trace_.total.eg >= 0 ? white : black;
    trace_.scale = endgame_scale(pos_, w_, strong, trace_.ending);
    trace_.value = (trace_.total.mg * trace_.phase +
                    trace_.total.eg * (max_phase - trace_.phase) * trace_.scale / scale_normal) /
                   max_phase;
  }

  const Position& pos_;
  const Weights& w_;
  const PawnEntry& pawns_;
  Trace trace_;
  int attackers_[2] = {0, 0};  // by colour: its pieces that attack the other king's zone
  Score zone_attacks_[2];      // by colour: what those attacks count against the other king
};

int for_side_to_move(const Position& pos, int white_value) {
  return pos.side_to_move() == white ? white_value : -white_value;
}

}  // namespace

int phase(const Position& pos) {
  return std::min(max_phase, popcount(pos.pieces(knight, bishop)) + 2 * popcount(pos.pieces(rook)) +
                                 4 * popcount(pos.pieces(queen)));
}

int evaluate(const Position& pos, const Weights& weights) {
  return for_side_to_move(pos, trace(pos, weights).value);
}

int evaluate(const Position& pos, PawnTable& table, const Weights& weights) {
  return for_side_to_move(pos, Evaluator(pos, weights, table.probe(pos, weights)).run().value);
}

Trace trace(const Position& pos, const Weights& weights) {
  const PawnEntry pawns = pawn_entry(pos, weights);
  return Evaluator(pos, weights, pawns).run();
}

}  // namespace evaluation
