// The moves of a Position (position/position.h): generated pseudo-legal by
// kind (the captures a quiescence search tries, the quiet moves, the
// evasions of a check, or all of them), or legal; and perft, which counts
// the legal move sequences. Reads a position, never changes it (perft makes
// and takes back its moves).
#pragma once

#include <array>
#include <cstdint>

#include "position/position.h"

namespace position {

// What generate gives:
// - captures: every capture (en passant and promotions that capture among
//   them) and the promotions to a queen; not in check.
// - quiets: every other move (castling, promotions to less than a queen
//   that take nothing); not in check. With captures, every move.
// - evasions: the moves that may answer a check (king steps, captures of
//   the checker, blocks); in check.
// - non_evasions: captures and quiets together; not in check.
// - legal: every legal move, in check or not.
// All but legal are pseudo-legal: Position::legal tells which leave the
// king safe.
enum GenType { captures, quiets, evasions, non_evasions, legal };

// More moves than any position has.
inline constexpr int max_moves = 256;

// Writes the moves of type from list on and returns their end.
template <GenType type>
Move* generate(const Position& pos, Move* list);

// The moves of type of a position, as a range.
template <GenType type>
class MoveList {
 public:
  explicit MoveList(const Position& pos) : end_(generate<type>(pos, moves_.data())) {}
  const Move* begin() const { return moves_.data(); }
  const Move* end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - moves_.data()); }
  bool contains(Move move) const {
    for (const Move m : *this) {
      if (m == move) {
        return true;
      }
    }
    return false;
  }

 private:
  std::array<Move, max_moves> moves_;
  Move* end_;
};

// A capture's order, most valuable victim first (a promotion counting the
// piece it becomes), then the least valuable attacker: higher first.
int capture_order(const Position& pos, Move move);

// The moves a quiescence search tries, written from list on (their end
// returned), pseudo-legal: in check every evasion, else the captures and
// queen promotions that do not lose by the static exchange; in
// capture_order, in generation order among equals.
Move* quiescence_moves(const Position& pos, Move* list);

// How many sequences of depth legal moves pos has: 1 at depth 0. pos is as
// it was when this returns.
std::uint64_t perft(Position& pos, int depth);

}  // namespace position
