// The evaluation (evaluation/evaluate.h): each side's terms counted into
// their total (and into a trace, for trace() alone), the total tapered by the
// phase and scaled in drawish endings, or the value an ending's rule gives.
#include "evaluation/evaluate.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "evaluation/endgame.h"
#include "evaluation/squares.h"

namespace evaluation {

using namespace position;

namespace {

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

// The terms of a trace, or nothing where none is kept.
struct NoTerms {};
template <bool traced>
using Terms = std::conditional_t<traced, decltype(Trace::terms), NoTerms>;

// Counts the terms into their total and gives the value; with traced, keeps
// each term too, for trace(). The piece sums are the position's own with
// the default weights, computed afresh with any others.
template <bool traced>
class Evaluator {
 public:
  Evaluator(const Position& pos, const Weights& w, const PawnEntry& pawns)
      : pos_(pos), w_(w), pawns_(pawns) {}

  // The value in centipawns for white.
  int run() {
    const PieceSums sums = &w_ == &default_weights ? pos_.piece_sums() : piece_sums(pos_, w_);
    for (const Color c : {white, black}) {
      add(material, c, sums.material[c]);
      add(piece_squares, c, sums.piece_squares[c]);
      add(pawn_structure, c, pawns_.score[c]);
    }
    for (const Color c : {white, black}) {
      count_pieces(c);
      count_passed_pawns(c);
    }
    for (const Color c : {white, black}) {
      count_king_safety(c);
    }
    add(tempo, pos_.side_to_move(), w_.tempo);
    phase_ = std::min(max_phase, sums.phase);
    return value();
  }

  // What run counted (with traced only).
  Trace trace(int value) const requires traced {
    Trace trace;
    trace.terms = terms_;
    trace.total = total_;
    trace.phase = phase_;
    trace.scale = scale_;
    trace.ending = ending_;
    trace.value = value;
    return trace;
  }

 private:
  void add(Term term, Color c, Score score) {
    if constexpr (traced) {
      terms_[term][c] += score;
    }
    total_ += c == white ? score : -score;
  }

  void count_pieces(Color c) {
    const Color them = ~c;
    const Bitboard area = ~(pos_.pieces(c) | pawns_.attacks[them]);
    const Bitboard their_zone = king_zone(pos_, them);
    Score moves;
    Score files;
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
            files += (pawns_.files_without_pawn[them] >> file & 1) != 0 ? w_.rook_open_file
                                                                        : w_.rook_half_open_file;
          }
        }
      }
    }
    add(mobility, c, moves);
    add(rooks, c, files);
    if (on_both_colours(pos_.pieces(c, bishop))) {
      add(evaluation::bishops, c, w_.bishop_pair);
    }
  }

  void count_passed_pawns(Color c) {
    Score score;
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
    add(passed_pawns, c, score);
  }

  void count_king_safety(Color c) {
    Score score;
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
    add(king_safety, c, score);
  }

  // The value: an ending's rule, or the total tapered and scaled.
  int value() {
    if (insufficient_material(pos_)) {
      ending_ = "insufficient material";
      return 0;
    }
    if (int value = 0; mating_ending(pos_, w_, value, ending_)) {
      return value;
    }
    const Color strong = total_.eg >= 0 ? white : black;
    scale_ = endgame_scale(pos_, w_, strong, ending_);
    return (total_.mg * phase_ + total_.eg * (max_phase - phase_) * scale_ / scale_normal) /
           max_phase;
  }

  const Position& pos_;
  const Weights& w_;
  const PawnEntry& pawns_;
  [[no_unique_address]] Terms<traced> terms_{};
  Score total_;  // every term of white's less every term of black's
  int phase_ = max_phase;
  int scale_ = scale_normal;
  const char* ending_ = nullptr;
  int attackers_[2] = {0, 0};  // by colour: its pieces that attack the other king's zone
  Score zone_attacks_[2];      // by colour: what those attacks count against the other king
};

int for_side_to_move(const Position& pos, int white_value) {
  return pos.side_to_move() == white ? white_value : -white_value;
}

}  // namespace

int phase(const Position& pos) { return std::min(max_phase, pos.piece_sums().phase); }

int evaluate(const Position& pos, const Weights& weights) {
  const PawnEntry pawns = pawn_entry(pos, weights);
  return for_side_to_move(pos, Evaluator<false>(pos, weights, pawns).run());
}

int evaluate(const Position& pos, PawnTable& table, const Weights& weights) {
  return for_side_to_move(pos, Evaluator<false>(pos, weights, table.probe(pos, weights)).run());
}

Trace trace(const Position& pos, const Weights& weights) {
  const PawnEntry pawns = pawn_entry(pos, weights);
  Evaluator<true> evaluator(pos, weights, pawns);
  const int value = evaluator.run();
  return evaluator.trace(value);
}

}  // namespace evaluation
