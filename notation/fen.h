// Games as FEN, for the UCI front end, the tests and the benchmarks: a
// FEN read into a rules::Game (the board, the side to move, castling
// rights, en passant, counters), and a Game written as one. Square names
// and moves as UCI writes them are in notation/move_text.h.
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

// Reads a FEN into game. Returns an empty string when it was read,
// otherwise why the FEN was refused, with game left as it was. How castling
// is written (game.chess960) is kept. A FEN is refused unless it has eight
// ranks of eight squares of known letters, one king a side, no pawn on the
// first or last rank, and the side not to move out of check. The castling
// and en-passant fields may be left out (no rights, no en-passant square);
// when given, each right needs its king and rook on their starting squares,
// and an en-passant square needs the pawn that has just passed it, with the
// square behind empty. The move counters may be left out too; when given
// they must be numbers.
std::string read_fen(std::string_view fen, rules::Game& game);

// The whole FEN of game. The en-passant square is written only when a pawn
// of the side to move stands ready to take on it.
std::string write_fen(const rules::Game& game);

}  // namespace notation
