// Positions as FEN, for the front ends, the tests and the benchmarks. Reads
// and writes the engine's board and side to move, and the rest of a game's
// state that a FEN holds (castling rights, en passant, counters: a
// rules::GameState). Square names and moves are in rules/rules.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace notation {

// Reads a FEN's placement field into cells, laid out as the engine's board,
// which must be all empty. Returns why the field is refused (not eight ranks
// of eight squares, or an unknown letter), or an empty string. It does not
// check that the pieces could stand so.
std::string read_placement(std::string_view placement, std::int8_t (&cells)[128]);

// Sets up the engine's board and side to move, and state, from a FEN.
// Returns an empty string when the position was set up, otherwise why the
// FEN was refused, with everything left as it was. A FEN is refused unless
// it has eight ranks of eight squares of known letters, one king a side, no
// pawn on the first or last rank, and the side not to move out of check.
// The castling and en-passant fields may be left out (no rights, no
// en-passant square); when given, each right needs its king and rook on
// their starting squares, and an en-passant square needs the pawn that has
// just passed it, with the square behind empty. The move counters may be
// left out too; when given they must be numbers.
std::string read_fen(std::string_view fen, rules::GameState& state);

// The same, for when only the position matters.
std::string read_fen(std::string_view fen);

// The engine's position as the first two fields of a FEN, as in
// "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w".
std::string write_fen();

// The whole FEN of the engine's position with state. The en-passant square
// is written only when a pawn of the side to move stands ready to take on
// it.
std::string write_fen(const rules::GameState& state);

}  // namespace notation
