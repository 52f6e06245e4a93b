// The sets of squares (64-bit masks) that chess-uci's search keeps beside
// the engine's board, and what they attack: the sets of each side and piece
// type, moved in step with engine::board, the leaper and slider attack
// tables, pawn steps, every square a side attacks, the attackers of a
// square, and the squares between two. Internal to alphabeta/; the moves
// built on them are in alphabeta/moves.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "alphabeta/square_bits.h"
#include "engine/engine.h"

namespace alphabeta::bitboards {

// A set of squares: bit 8 * row + column, row 0 being the engine's row 0
// (rank 8).
using Bitboard = std::uint64_t;

// The set of one square of the engine's board (bit_of: alphabeta/square_bits.h).
constexpr Bitboard one(int square) { return Bitboard{1} << bit_of(square); }

// Index of a side in tables by side.
constexpr int side_index(int s) { return s == engine::black ? 1 : 0; }

// The engine's board as sets: the squares of each side's pieces, and of
// each piece type (both sides' together; the pawn types are one side's
// each). Kept in step with engine::board by the search, move by move.
struct Pieces {
  std::array<Bitboard, 2> of_side{};
  std::array<Bitboard, 8> of_type{};

  // The sets of the position held on engine::board.
  void read_board() {
    of_side = {};
    of_type = {};
    for (int square = 0; square < 128; ++square) {
      if (engine::on_board(square)) {
        toggle(square, engine::board[square]);
      }
    }
  }

  // Puts cell on square, or takes it off if it is there; nothing for an
  // empty cell.
  void toggle(int square, int cell) {
    if (cell != 0) {
      of_side[(cell & engine::black) != 0] ^= one(square);
      of_type[cell & 7] ^= one(square);
    }
  }

  // Makes the move of mover from -> to onto target, leaving placed on to;
  // the same call takes it back.
  void toggle_move(int from, int to, int mover, int target, int placed) {
    toggle(from, mover);
    toggle(to, target);
    toggle(to, placed);
  }

  Bitboard occupied() const { return of_side[0] | of_side[1]; }
  Bitboard own(int s) const { return of_side[side_index(s)]; }
  Bitboard of(int s, int type) const { return of_side[side_index(s)] & of_type[type]; }
};

namespace detail {

constexpr Bitboard file_a = 0x0101010101010101u;
constexpr Bitboard file_h = 0x8080808080808080u;

// The squares one step away by each (row, column) step, from each square.
constexpr std::array<Bitboard, 64> steps_from(std::initializer_list<std::array<int, 2>> steps) {
  std::array<Bitboard, 64> sets{};
  for (int bit = 0; bit < 64; ++bit) {
    for (const auto& [rows, columns] : steps) {
      const int row = bit / 8 + rows;
      const int column = bit % 8 + columns;
      if (row >= 0 && row < 8 && column >= 0 && column < 8) {
        sets[bit] |= Bitboard{1} << (8 * row + column);
      }
    }
  }
  return sets;
}

// The ray from each square in each of the eight directions, the square
// itself left out. Directions 0..3 go to higher bits, 4..7 to lower.
constexpr std::array<std::array<int, 2>, 8> directions = {
    {{0, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {-1, 1}, {-1, 0}, {-1, -1}}};

constexpr auto rays = [] {
  std::array<std::array<Bitboard, 64>, 8> sets{};
  for (int d = 0; d < 8; ++d) {
    for (int bit = 0; bit < 64; ++bit) {
      int row = bit / 8 + directions[d][0];
      int column = bit % 8 + directions[d][1];
      for (; row >= 0 && row < 8 && column >= 0 && column < 8;
           row += directions[d][0], column += directions[d][1]) {
        sets[d][bit] |= Bitboard{1} << (8 * row + column);
      }
    }
  }
  return sets;
}();

// The squares a slider on bit attacks along direction d, up to and with
// the first occupied one.
constexpr Bitboard ray_attacks(int d, int bit, Bitboard occupied) {
  const Bitboard ray = rays[d][bit];
  const Bitboard blockers = ray & occupied;
  if (blockers == 0) {
    return ray;
  }
  const int first = d < 4 ? std::countr_zero(blockers) : 63 - std::countl_zero(blockers);
  return ray ^ rays[d][first];
}

}  // namespace detail

inline constexpr auto knight_steps =
    detail::steps_from({{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}});
inline constexpr auto king_steps =
    detail::steps_from({{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}});

constexpr Bitboard rook_attacks(int bit, Bitboard occupied) {
  return detail::ray_attacks(0, bit, occupied) | detail::ray_attacks(2, bit, occupied) |
         detail::ray_attacks(4, bit, occupied) | detail::ray_attacks(6, bit, occupied);
}

constexpr Bitboard bishop_attacks(int bit, Bitboard occupied) {
  return detail::ray_attacks(1, bit, occupied) | detail::ray_attacks(3, bit, occupied) |
         detail::ray_attacks(5, bit, occupied) | detail::ray_attacks(7, bit, occupied);
}

// The squares a piece of type on bit attacks, for a type from knight to
// queen: every square it could move to were its side to hold none of them.
inline Bitboard attacks(int type, int bit, Bitboard occupied) {
  switch (type) {
    case engine::knight:
      return knight_steps[bit];
    case engine::king:
      return king_steps[bit];
    case engine::bishop:
      return bishop_attacks(bit, occupied);
    case engine::rook:
      return rook_attacks(bit, occupied);
    default:
      return rook_attacks(bit, occupied) | bishop_attacks(bit, occupied);
  }
}

// The type of side s's pawns.
constexpr int pawn_of(int s) {
  return s == engine::white ? engine::white_pawn : engine::black_pawn;
}
constexpr int pawn_step_bits(int s) { return s == engine::white ? -8 : 8; }
constexpr Bitboard last_row(int s) {
  return s == engine::white ? Bitboard{0xff} : Bitboard{0xff} << 56;
}
// The row from which side s's pawns promote with any move.
constexpr Bitboard row_before_last(int s) {
  return s == engine::white ? Bitboard{0xff} << 8 : Bitboard{0xff} << 48;
}

// The squares that pawns of side s step to straight ahead, onto empty
// squares: one step, and from what one step reaches, the second step of a
// pawn on its starting row.
constexpr Bitboard single_steps(Bitboard pawns, int s, Bitboard empty) {
  return (s == engine::white ? pawns >> 8 : pawns << 8) & empty;
}
constexpr Bitboard double_steps(Bitboard single, int s, Bitboard empty) {
  constexpr Bitboard white_first_steps = Bitboard{0xff} << 40;  // row 5
  constexpr Bitboard black_first_steps = Bitboard{0xff} << 16;  // row 2
  return s == engine::white ? ((single & white_first_steps) >> 8) & empty
                            : ((single & black_first_steps) << 8) & empty;
}

// The squares that pawns of side s attack, all at once.
constexpr Bitboard pawn_attacks(Bitboard pawns, int s) {
  return s == engine::white ? ((pawns & ~detail::file_h) >> 7) | ((pawns & ~detail::file_a) >> 9)
                            : ((pawns & ~detail::file_a) << 7) | ((pawns & ~detail::file_h) << 9);
}

// Every square side s attacks.
inline Bitboard attacked_by(const Pieces& pieces, int s) {
  const Bitboard occupied = pieces.occupied();
  Bitboard attacked = pawn_attacks(pieces.of(s, pawn_of(s)), s);
  for (int type = engine::knight; type <= engine::queen; ++type) {
    for (Bitboard set = pieces.of(s, type); set != 0; set &= set - 1) {
      attacked |= attacks(type, std::countr_zero(set), occupied);
    }
  }
  return attacked;
}

// The pieces of side s that attack bit.
inline Bitboard attackers_of(const Pieces& pieces, int bit, int s) {
  const Bitboard occupied = pieces.occupied();
  const Bitboard diagonal = pieces.of_type[engine::bishop] | pieces.of_type[engine::queen];
  const Bitboard straight = pieces.of_type[engine::rook] | pieces.of_type[engine::queen];
  // A pawn of s attacks bit from where a pawn of the other side on bit
  // would attack.
  const Bitboard pawns =
      pawn_attacks(Bitboard{1} << bit, engine::opponent(s)) & pieces.of_type[pawn_of(s)];
  return ((knight_steps[bit] & pieces.of_type[engine::knight]) |
          (king_steps[bit] & pieces.of_type[engine::king]) | pawns |
          (bishop_attacks(bit, occupied) & diagonal) | (rook_attacks(bit, occupied) & straight)) &
         pieces.own(s);
}

// Whether side s can capture a king of its opponent.
inline bool takes_king(const Pieces& pieces, int s) {
  for (Bitboard kings = pieces.of(engine::opponent(s), engine::king); kings != 0;
       kings &= kings - 1) {
    if (attackers_of(pieces, std::countr_zero(kings), s) != 0) {
      return true;
    }
  }
  return false;
}

// The squares strictly between two squares on one line, by bit index; none
// when they share no line.
inline constexpr auto between = [] {
  std::array<std::array<Bitboard, 64>, 64> sets{};
  for (const auto& [rows, columns] : detail::directions) {
    for (int bit = 0; bit < 64; ++bit) {
      Bitboard passed = 0;
      int row = bit / 8 + rows;
      int column = bit % 8 + columns;
      for (; row >= 0 && row < 8 && column >= 0 && column < 8; row += rows, column += columns) {
        sets[bit][8 * row + column] = passed;
        passed |= Bitboard{1} << (8 * row + column);
      }
    }
  }
  return sets;
}();

}  // namespace alphabeta::bitboards
