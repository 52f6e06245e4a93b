// Positions and moves in the usual chess notations, for the front ends, the
// tests and the benchmarks: FEN for a position, "e2e4" for a square pair.
// Reads and writes the engine's board and side to move, and the rest of a
// game's state that a FEN holds (castling rights, en passant, counters).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace notation {

// The cell index of a square named as in "e2", or -1 if the text does not
// name a square.
int square_index(std::string_view name);

// The name of a square, as in "e2".
std::string square_name(int index);

// One of the four castlings, with its squares as cell indexes.
struct Castling {
  char letter;     // its letter in a FEN's castling field
  unsigned right;  // its bit in GameState::castling
  int side;        // engine::white or engine::black
  int king_from;
  int king_to;
  int rook_from;
  int rook_to;
};

inline constexpr Castling castlings[4] = {
    {'K', 1, 8, 116, 118, 119, 117},  // e1g1, rook h1f1
    {'Q', 2, 8, 116, 114, 112, 115},  // e1c1, rook a1d1
    {'k', 4, 16, 4, 6, 7, 5},         // e8g8, rook h8f8
    {'q', 8, 16, 4, 2, 0, 3},         // e8c8, rook a8d8
};

// What a game holds beyond the engine's board and side to move: the last
// four fields of a FEN.
struct GameState {
  unsigned castling = 0;  // the rights still held: Castling::right bits
  int en_passant = -1;    // the square a double step has just passed over, or -1
  int halfmove_clock = 0;
  int fullmove_number = 1;
};

// The state of a game at its start: every castling right.
inline constexpr GameState start_state{15, -1, 0, 1};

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
std::string read_fen(std::string_view fen, GameState& state);

// The same, for when only the position matters.
std::string read_fen(std::string_view fen);

// The engine's position as the first two fields of a FEN, as in
// "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w".
std::string write_fen();

// The two squares from which a pawn of the side to move would take en
// passant on square: one row behind it, a file to either side. Either may be
// off the board.
std::array<int, 2> en_passant_origins(int square);

// The whole FEN of the engine's position with state. The en-passant square
// is written only when a pawn of the side to move stands ready to take on
// it.
std::string write_fen(const GameState& state);

}  // namespace notation
