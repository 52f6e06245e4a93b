// How chess-uci's search numbers the squares of the engine's board in its
// sets of squares and in its table's keys: a square as a bit index, 8 * row
// + column, row 0 being the engine's row 0 (rank 8), and back. The one part
// of alphabeta/bitboards.h (internal to alphabeta/) that the table's keys
// and the search's callers share.
#pragma once

namespace alphabeta::bitboards {

constexpr int bit_of(int square) { return (square & 7) | ((square >> 1) & 0x38); }
constexpr int square_of(int bit) { return (bit & 7) | ((bit & 0x38) << 1); }

}  // namespace alphabeta::bitboards
