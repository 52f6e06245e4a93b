// The engine's constant tables: piece values, step lists, where each piece
// type's steps start, the back rank and the display characters.
//
// Each table is kept as one short printable text; an entry is its character
// code plus or minus a fixed offset, decoded here at compile time. Read-only;
// included through engine/engine.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

// Piece types: the low three bits of a cell code.
inline constexpr int white_pawn = 1;  // moves toward row 0
inline constexpr int black_pawn = 2;  // moves toward row 7
inline constexpr int knight = 3;
inline constexpr int king = 4;
inline constexpr int bishop = 5;
inline constexpr int rook = 6;
inline constexpr int queen = 7;

// These two take the type of a piece, 1..7, never 0 (an empty square).
constexpr bool is_pawn(int type) { return type <= black_pawn; }

// Whether a piece of this type becomes a queen on reaching the square: a
// pawn on its far row, row 0 for white's and row 7 for black's.
constexpr bool promotes(int type, int square) {
  return is_pawn(type) && square >> 4 == (type == white_pawn ? 0 : 7);
}

namespace tables_detail {

// Entry i of the table = sign * text[i] + offset, for every character but the
// terminating NUL.
template <std::size_t n>
constexpr std::array<std::int8_t, n - 1> decode(const char (&text)[n], int sign, int offset) {
  std::array<std::int8_t, n - 1> entries{};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    entries[i] = static_cast<std::int8_t>(sign * text[i] + offset);
  }
  return entries;
}

}  // namespace tables_detail

// Value of each piece type, indexed by type (0 = empty square):
//   0, 1, 1, 3, 94, 3, 5, 9
// The king is the only piece worth king_capture or more.
inline constexpr char piece_value_text[] = " !!#~#%)";
inline constexpr auto piece_value = tables_detail::decode(piece_value_text, 1, -32);
inline constexpr int queen_value = 9;
inline constexpr int king_capture = 64;

// Steps, as lists that end at a 0 entry and overlap one another:
//   index  0   1   2   3   4    5   6   7    8    9   10  11   12   13   14   15  16
//   step  16  15  17   0  -1  -16   0  -1  -16  -15  -17   0  -14  -18  -31  -33   0
inline constexpr char step_table_text[] = "120ABQABQPRAOS`bA";
inline constexpr auto step_table = tables_detail::decode(step_table_text, -1, 65);

// For each piece type, the step_table index just before its first step:
//   type   0    1   2   3  4  5  6  7
//   start -19   7  -1  11  6  8  3  6     (type 0 has no list)
inline constexpr char step_start_text[] = ".H@LGIDG";
inline constexpr auto step_start = tables_detail::decode(step_start_text, 1, -65);

// Black's back rank, files a..h: rook, knight, bishop, queen, king, bishop,
// knight, rook as cell codes 22, 19, 21, 23, 20, 21, 19, 22. White's is the
// same less the side difference of 8.
inline constexpr char back_rank_text[] = "B?AC@A?B";
inline constexpr auto back_rank = tables_detail::decode(back_rank_text, 1, -44);

// Display character of a cell, indexed by (cell & 15). A black piece shows
// through its type bits alone; '?' never occurs on the board.
inline constexpr char display_chars[] = ".?+nkbrq?*?NKBRQ";

// Each piece type's steps in the order they are tried, ending at a 0 entry:
// its stored list, where for types knight..queen each (negative) stored step
// is followed by its negation. The pawn lists are used as stored.
//   1 white pawn  -16 -15 -17
//   2 black pawn  +16 +15 +17
//   3 knight      -14 +14 -18 +18 -31 +31 -33 +33
//   4 king        -1 +1 -16 +16 -15 +15 -17 +17
//   5 bishop      -15 +15 -17 +17
//   6 rook        -1 +1 -16 +16
//   7 queen       as the king
inline constexpr auto piece_steps = [] {
  std::array<std::array<std::int8_t, 9>, 8> steps{};
  for (int type = white_pawn; type <= queen; ++type) {
    std::size_t n = 0;
    for (int j = step_start[type] + 1; step_table[j] != 0; ++j) {
      steps[type][n++] = step_table[j];
      if (type > black_pawn) {
        steps[type][n++] = static_cast<std::int8_t>(-step_table[j]);
      }
    }
  }
  return steps;
}();

}  // namespace engine
