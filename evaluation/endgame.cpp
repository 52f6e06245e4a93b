// The evaluation's endgame knowledge (evaluation/endgame.h): drawn
// material, a lone king driven to mate, and the scale of drawish endings.
#include "evaluation/endgame.h"

#include <algorithm>

#include "evaluation/evaluate.h"
#include "evaluation/squares.h"

namespace evaluation {

using namespace position;

namespace {

// c's pieces other than pawns and the king, valued.
Score non_pawn_material(const Position& pos, Color c, const Weights& w) {
  Score value;
  for (PieceType type : {knight, bishop, rook, queen}) {
    value += w.piece_value[type] * popcount(pos.pieces(c, type));
  }
  return value;
}

bool lone_king(const Position& pos, Color c) { return pos.pieces(c) == pos.pieces(c, king); }

// Whether c, with no pawn, can mate a lone king.
bool can_mate(const Position& pos, Color c) {
  const Bitboard knights = pos.pieces(c, knight);
  const Bitboard bishops = pos.pieces(c, bishop);
  return pos.pieces(c, rook, queen) != 0 || on_both_colours(bishops) ||
         (knights != 0 && bishops != 0) || popcount(knights) >= 3;
}

// The steps from s to the nearest of the four central squares: 0 to 3.
int from_centre(Square s) {
  const int file = file_of(s);
  const int rank = rank_of(s);
  return std::max(file < 4 ? 3 - file : file - 4, rank < 4 ? 3 - rank : rank - 4);
}

// Whether king and pawn against king is won, by a rule: the lone king
// cannot take the pawn; and either it cannot catch the pawn, or the pawn
// is off the rook's file with the strong king on a key square (two ranks
// ahead of it, or one or two from its fifth rank on, on its file or beside).
bool pawn_ending_won(const Position& pos, Color strong) {
  const Color weak = ~strong;
  const Square pawn_square = relative_square(strong, lsb(pos.pieces(pawn)));
  const Square strong_king = relative_square(strong, pos.king_square(strong));
  const Square weak_king = relative_square(strong, pos.king_square(weak));
  const bool weak_to_move = pos.side_to_move() == weak;
  if (weak_to_move && distance(weak_king, pawn_square) == 1 &&
      distance(strong_king, pawn_square) > 1) {
    return false;
  }
  const int file = file_of(pawn_square);
  const int rank = rank_of(pawn_square);
  const Square queening = make_square(file, 7);
  const int pawn_steps = rank == 1 ? 5 : 7 - rank;
  const bool king_in_the_way = (forward_file(white, pawn_square) & square_bb(strong_king)) != 0;
  if (distance(weak_king, queening) - (weak_to_move ? 1 : 0) > pawn_steps && !king_in_the_way) {
    return true;
  }
  if (file == 0 || file == 7) {
    return false;
  }
  const int key_rank = rank_of(strong_king);
  const bool key_file = std::abs(file_of(strong_king) - file) <= 1;
  return key_file && (key_rank == rank + 2 || (rank >= 4 && key_rank == rank + 1));
}

}  // namespace

bool insufficient_material(const Position& pos) {
  if (pos.pieces(pawn, rook) != 0 || pos.pieces(queen) != 0) {
    return false;
  }
  const Bitboard minors = pos.pieces(knight, bishop);
  return popcount(minors) <= 1 || (pos.pieces(knight) == 0 && !on_both_colours(pos.pieces(bishop)));
}

bool mating_ending(const Position& pos, const Weights& w, int& value, const char*& ending) {
  for (const Color strong : {white, black}) {
    const Color weak = ~strong;
    if (!lone_king(pos, weak) || pos.pieces(strong, pawn) != 0 || !can_mate(pos, strong)) {
      continue;
    }
    const Square weak_king = pos.king_square(weak);
    const Square strong_king = pos.king_square(strong);
    int strong_value = w.known_win + w.mate_kings * (7 - distance(weak_king, strong_king)) +
                       non_pawn_material(pos, strong, w).eg;
    const Bitboard bishops = pos.pieces(strong, bishop);
    if (pos.pieces(strong) == (pos.pieces(strong, king) | bishops | pos.pieces(strong, knight)) &&
        popcount(bishops) == 1 && popcount(pos.pieces(strong, knight)) == 1) {
      // Mate only comes in a corner of the bishop's colour.
      const bool dark = (bishops & dark_squares) != 0;
      const Square a = dark ? make_square(0, 0) : make_square(7, 0);
      const Square b = dark ? make_square(7, 7) : make_square(0, 7);
      strong_value +=
          w.mate_corner * (7 - std::min(distance(weak_king, a), distance(weak_king, b)));
      ending = "king, bishop and knight against king";
    } else {
      strong_value += w.mate_edge * from_centre(weak_king);
      ending = "a lone king to be mated";
    }
    value = strong == white ? strong_value : -strong_value;
    return true;
  }
  return false;
}

int endgame_scale(const Position& pos, const Weights& w, Color strong, const char*& ending) {
  const Color weak = ~strong;
  const int strong_material = non_pawn_material(pos, strong, w).mg;
  const int weak_material = non_pawn_material(pos, weak, w).mg;
  if (strong_material == 0 && weak_material == 0 && popcount(pos.pieces(pawn)) == 1 &&
      pos.pieces(strong, pawn) != 0) {
    ending = "king and pawn against king";
    return pawn_ending_won(pos, strong) ? scale_normal : 0;
  }
  if (pos.pieces(strong, pawn) == 0) {
    if (lone_king(pos, weak) && !can_mate(pos, strong)) {
      ending = "no mating material";
      return 0;
    }
    if (strong_material - weak_material <= w.piece_value[bishop].mg) {
      ending = "no more than a minor piece up, no pawn";
      return w.scale_minor_up_without_pawns;
    }
  }
  const Bitboard bishops = pos.pieces(bishop);
  if (popcount(pos.pieces(white, bishop)) == 1 && popcount(pos.pieces(black, bishop)) == 1 &&
      on_both_colours(bishops)) {
    ending = "opposite-coloured bishops";
    return strong_material == w.piece_value[bishop].mg && weak_material == strong_material
               ? w.scale_opposite_bishops
               : w.scale_opposite_bishops_with_pieces;
  }
  return scale_normal;
}

}  // namespace evaluation
