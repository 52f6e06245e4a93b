// Positions and moves in the usual chess notations, for the front ends, the
// tests and the benchmarks: FEN for a position, "e2e4" for a square pair.
// Reads and writes the engine's board and side to move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace notation {

// The cell index of a square named as in "e2", or -1 if the text does not
// name a square.
int square_index(std::string_view name);

// The name of a square, as in "e2".
std::string square_name(int index);

// Reads a FEN's placement field into cells, laid out as the engine's board,
// which must be all empty. Returns why the field is refused (not eight ranks
// of eight squares, or an unknown letter), or an empty string. It does not
// check that the pieces could stand so.
std::string read_placement(std::string_view placement, std::int8_t (&cells)[128]);

// Sets up the engine's board and side to move from a FEN. Only its first two
// fields (placement and side to move) are used; the rest is not read.
// Returns an empty string when the position was set up, otherwise why the
// FEN was refused, with the position left as it was. A FEN is refused
// unless it has eight ranks of eight squares of known letters, one king a
// side, no pawn on the first or last rank, and the side not to move out of
// check.
std::string read_fen(std::string_view fen);

// The engine's position as the first two fields of a FEN, as in
// "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w".
std::string write_fen();

}  // namespace notation
