// Sets of squares the evaluation reads pawns, bishops and kings by: the
// dark squares, the files beside a file, the squares ahead of a pawn on its
// file and beside it, the ranks ahead of a square, and the distance between
// two squares. Read-only, for evaluation/ alone.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "position/bitboard.h"

namespace evaluation {

// The dark squares, a1 among them.
inline constexpr position::Bitboard dark_squares = 0xaa55aa55aa55aa55u;

// Whether bishops stand on squares of both colours.
constexpr bool on_both_colours(position::Bitboard bishops) {
  return (bishops & dark_squares) != 0 && (bishops & ~dark_squares) != 0;
}

// The files either side of file.
constexpr position::Bitboard adjacent_files(int file) {
  return (file > 0 ? position::file_bb(file - 1) : 0) |
         (file < 7 ? position::file_bb(file + 1) : 0);
}

// The ranks strictly ahead of s for c's pawns.
constexpr position::Bitboard forward_ranks(position::Color c, position::Square s) {
  const int rank = position::rank_of(s);
  if (c == position::white) {
    return rank == 7 ? 0 : ~position::Bitboard{0} << 8 * (rank + 1);
  }
  return (position::Bitboard{1} << 8 * rank) - 1;
}

// The squares ahead of s on its file, for c's pawns.
constexpr position::Bitboard forward_file(position::Color c, position::Square s) {
  return forward_ranks(c, s) & position::file_bb(position::file_of(s));
}

// The squares ahead of s on its file and the files beside it: where a pawn
// of the other side would stop a pawn of c's on s, or take it on its way.
constexpr position::Bitboard passed_span(position::Color c, position::Square s) {
  const int file = position::file_of(s);
  return forward_ranks(c, s) & (position::file_bb(file) | adjacent_files(file));
}

// The king's distance between two squares.
constexpr int distance(position::Square a, position::Square b) {
  return std::max(std::abs(position::file_of(a) - position::file_of(b)),
                  std::abs(position::rank_of(a) - position::rank_of(b)));
}

}  // namespace evaluation
