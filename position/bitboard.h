// The board of the full-chess position as sets of squares: the square,
// colour and piece types and their arithmetic, the Bitboard (a set of
// squares, bit 8 * rank + file with a1 bit 0 and h8 bit 63), and what each
// piece attacks from a square: leapers and pawns from constexpr tables,
// sliders from magic bitboards; with the squares between two and the line
// through two. Read-only for everyone; the slider tables are filled once,
// before main, by position/bitboard.cpp, and nothing may read them from
// another static initialiser.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace position {

using Bitboard = std::uint64_t;

// A square, 0 (a1) to 63 (h8): 8 * rank + file, rank 0 being white's first.
using Square = int;
inline constexpr Square no_square = 64;

enum Color : int { white, black };
constexpr Color operator~(Color c) { return Color(c ^ 1); }

enum PieceType : int { no_piece_type, pawn, knight, bishop, rook, queen, king };

// A piece: its colour times 8 plus its type; 0 is an empty square.
enum Piece : int { no_piece = 0 };
constexpr Piece make_piece(Color c, PieceType type) { return Piece(c * 8 + type); }
constexpr PieceType type_of(Piece piece) { return PieceType(piece & 7); }
constexpr Color color_of(Piece piece) { return Color(piece >> 3); }

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Square make_square(int file, int rank) { return rank * 8 + file; }
// The square as seen from c's side: the same for white, mirrored by rank
// for black.
constexpr Square relative_square(Color c, Square s) { return s ^ (c * 56); }
constexpr int relative_rank(Color c, Square s) { return rank_of(s) ^ (c * 7); }
// One square forward for c's pawns.
constexpr int pawn_push(Color c) { return c == white ? 8 : -8; }

constexpr Bitboard square_bb(Square s) { return Bitboard{1} << s; }
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
// The number of squares in a set. Without the processor's own instruction
// (a build for any x86-64), std::popcount is a library call, slower than
// these few inline steps.
constexpr int popcount(Bitboard b) {
#if defined(__POPCNT__) || !defined(__x86_64__)
  return std::popcount(b);
#else
  b -= (b >> 1) & 0x5555555555555555u;
  b = (b & 0x3333333333333333u) + ((b >> 2) & 0x3333333333333333u);
  b = (b + (b >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((b * 0x0101010101010101u) >> 56);
#endif
}
// The lowest square of a non-empty set.
constexpr Square lsb(Bitboard b) { return std::countr_zero(b); }
// Takes the lowest square off a non-empty set and returns it.
constexpr Square pop_lsb(Bitboard& b) {
  const Square s = lsb(b);
  b &= b - 1;
  return s;
}

inline constexpr Bitboard file_a_bb = 0x0101010101010101u;
inline constexpr Bitboard file_h_bb = file_a_bb << 7;
inline constexpr Bitboard rank_1_bb = 0xffu;
constexpr Bitboard file_bb(int file) { return file_a_bb << file; }
constexpr Bitboard rank_bb(int rank) { return rank_1_bb << (8 * rank); }

// The set moved one square by a compass direction, nothing wrapping round
// the board's edge.
enum Direction : int { north = 8, south = -8, east = 1, west = -1 };
template <int direction>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (direction == north) return b << 8;
  if constexpr (direction == south) return b >> 8;
  if constexpr (direction == north + north) return b << 16;
  if constexpr (direction == south + south) return b >> 16;
  if constexpr (direction == east) return (b & ~file_h_bb) << 1;
  if constexpr (direction == west) return (b & ~file_a_bb) >> 1;
  if constexpr (direction == north + east) return (b & ~file_h_bb) << 9;
  if constexpr (direction == north + west) return (b & ~file_a_bb) << 7;
  if constexpr (direction == south + east) return (b & ~file_h_bb) >> 7;
  if constexpr (direction == south + west) return (b & ~file_a_bb) >> 9;
  return 0;
}

// The squares c's pawns on b attack.
template <Color c>
constexpr Bitboard pawn_attacks_bb(Bitboard b) {
  return c == white ? shift<north + west>(b) | shift<north + east>(b)
                    : shift<south + west>(b) | shift<south + east>(b);
}

namespace detail {

// The squares one step of each (file, rank) step away from each square.
template <std::size_t n>
constexpr std::array<Bitboard, 64> leaps(const int (&steps)[n][2]) {
  std::array<Bitboard, 64> sets{};
  for (Square s = 0; s < 64; ++s) {
    for (const auto& step : steps) {
      const int file = file_of(s) + step[0];
      const int rank = rank_of(s) + step[1];
      if (file >= 0 && file < 8 && rank >= 0 && rank < 8) {
        sets[s] |= square_bb(make_square(file, rank));
      }
    }
  }
  return sets;
}

inline constexpr int knight_steps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                           {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
inline constexpr int king_steps[8][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                         {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
inline constexpr int rook_directions[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
inline constexpr int bishop_directions[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};

// The squares a slider on s reaches along its directions, each ray stopping
// at the first square of occupied.
template <std::size_t n>
constexpr Bitboard slide(Square s, Bitboard occupied, const int (&directions)[n][2]) {
  Bitboard reached = 0;
  for (const auto& direction : directions) {
    int file = file_of(s) + direction[0];
    int rank = rank_of(s) + direction[1];
    for (; file >= 0 && file < 8 && rank >= 0 && rank < 8;
         file += direction[0], rank += direction[1]) {
      reached |= square_bb(make_square(file, rank));
      if (occupied & square_bb(make_square(file, rank))) {
        break;
      }
    }
  }
  return reached;
}

inline constexpr std::array<Bitboard, 64> knight_table = leaps(knight_steps);
inline constexpr std::array<Bitboard, 64> king_table = leaps(king_steps);

constexpr std::array<std::array<Bitboard, 64>, 2> pawn_table() {
  std::array<std::array<Bitboard, 64>, 2> sets{};
  for (Square s = 0; s < 64; ++s) {
    sets[white][s] = pawn_attacks_bb<white>(square_bb(s));
    sets[black][s] = pawn_attacks_bb<black>(square_bb(s));
  }
  return sets;
}
inline constexpr auto pawn_attack_table = pawn_table();

// For each pair of squares on one line (a rank, file or diagonal): the
// whole line through both (line), and the squares strictly between them
// plus the second (between); for any other pair, nothing and the second
// square alone. So a check's blocks and its capture are between(king,
// checker).
struct Lines {
  std::array<std::array<Bitboard, 64>, 64> line{};
  std::array<std::array<Bitboard, 64>, 64> between{};
};
constexpr Lines lines() {
  Lines tables;
  for (Square a = 0; a < 64; ++a) {
    for (Square b = 0; b < 64; ++b) {
      tables.between[a][b] = square_bb(b);
    }
    for (const auto* directions : {&rook_directions, &bishop_directions}) {
      const Bitboard rays = slide(a, 0, *directions);
      for (Bitboard targets = rays; targets != 0;) {
        const Square b = pop_lsb(targets);
        tables.line[a][b] = (rays & slide(b, 0, *directions)) | square_bb(a) | square_bb(b);
        tables.between[a][b] |= slide(a, square_bb(b), *directions) &
                                slide(b, square_bb(a), *directions) & tables.line[a][b];
      }
    }
  }
  return tables;
}
inline constexpr Lines line_tables = lines();

// A fancy magic bitboard per square and slider: the relevant occupancy
// (mask), multiplied by magic and shifted, indexes attacks.
struct Magic {
  Bitboard mask;
  Bitboard magic;
  const Bitboard* attacks;
  int shift;
  unsigned index(Bitboard occupied) const {
    return static_cast<unsigned>(((occupied & mask) * magic) >> shift);
  }
};
extern std::array<Magic, 64> rook_magics;
extern std::array<Magic, 64> bishop_magics;

}  // namespace detail

inline Bitboard pawn_attacks(Color c, Square s) { return detail::pawn_attack_table[c][s]; }
inline Bitboard knight_attacks(Square s) { return detail::knight_table[s]; }
inline Bitboard king_attacks(Square s) { return detail::king_table[s]; }
inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
  const detail::Magic& m = detail::bishop_magics[s];
  return m.attacks[m.index(occupied)];
}
inline Bitboard rook_attacks(Square s, Bitboard occupied) {
  const detail::Magic& m = detail::rook_magics[s];
  return m.attacks[m.index(occupied)];
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
  return bishop_attacks(s, occupied) | rook_attacks(s, occupied);
}
// What a piece of type (knight to king) on s attacks, given occupied.
inline Bitboard attacks(PieceType type, Square s, Bitboard occupied) {
  switch (type) {
    case knight:
      return knight_attacks(s);
    case bishop:
      return bishop_attacks(s, occupied);
    case rook:
      return rook_attacks(s, occupied);
    case queen:
      return queen_attacks(s, occupied);
    default:
      return king_attacks(s);
  }
}

// The squares strictly between a and b on their line, plus b; b alone when
// they share no line.
inline Bitboard between_bb(Square a, Square b) { return detail::line_tables.between[a][b]; }
// The whole line (rank, file or diagonal) through a and b, or nothing.
inline Bitboard line_bb(Square a, Square b) { return detail::line_tables.line[a][b]; }
inline bool aligned(Square a, Square b, Square c) { return (line_bb(a, b) & square_bb(c)) != 0; }

}  // namespace position
