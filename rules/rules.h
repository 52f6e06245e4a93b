// The rules of full chess on the engine's move generator: the game (a
// rules::Game: the board, the side to move, castling rights, the
// en-passant square, the move counters), every legal move of its side to
// move, playing them, the check test, and counting the move sequences (perft). Castling follows the
// rules of Chess960, of which full chess is one start position: the king and its rooks may start on
// any files. Serves the UCI front end, the search's control, the notation and the tests.
//
// A game's position must be one that notation::read_fen takes or one
// reached from it by legal moves: the side not to move is never in check. A
// move is legal when it does not leave the mover's king capturable by any
// move the engine would generate for the opponent. The engine's generator
// reads the calling thread's engine globals, so a call that needs it (to
// list moves, read one, test check or find a king) first puts its game
// there (enter_engine) and leaves it there.
// Nothing here calls the search, so neither a node limit nor a stopped
// search changes what is legal, and no search calls are counted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"

namespace rules {

// One of the four castlings, with its squares as cell indexes: where king
// and rook start in full chess, and where they end in any start position.
// In Chess960 they start where Game::castling_rook_files and the king's
// file say.
struct Castling {
  char letter;     // its letter in a FEN's castling field
  unsigned right;  // its bit in Game::castling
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

// Whether castling is on the h side of the king.
constexpr bool kingside(const Castling& castling) { return castling.king_to > castling.rook_to; }

// A game: its position (the board, laid out as the engine's, and the side
// to move) and what full chess adds to it, the last four fields of a FEN
// and how castling is written. A value: search threads each copy it into
// their own engine (enter_engine).
struct Game {
  std::int8_t board[128] = {};  // a cell code for each cell, as engine::board
  int side = engine::white;
  unsigned castling = 0;  // the rights still held: Castling::right bits
  int en_passant = -1;    // the square a double step has just passed over, or -1
  int halfmove_clock = 0;
  int fullmove_number = 1;
  // The file (0 for a to 7 for h) of the rook each right castles with, in
  // castlings[] order: h and a in full chess. The king castles from wherever
  // it stands on its first rank, which it has not left while it holds a right.
  std::array<int, 4> castling_rook_files = {7, 0, 7, 0};
  // Chess960's notation: a castling is the king taking its own rook
  // ("e1h1"), and a FEN's castling field names the rooks' files ("HAha").
  bool chess960 = false;
  friend bool operator==(const Game&, const Game&) = default;
};

// A game at its start: both armies on their squares, white to move, every
// castling right.
Game start_game();

// The boundary between a game and the engine: puts game's board and side to
// move on the calling thread's engine globals, where the engine's move
// generator and the searches read them. The one place a game enters the
// engine.
void enter_engine(const Game& game);

// The square of the rook that castling castles with in game (in Chess960,
// on any file of its first rank).
int rook_square(const Castling& castling, const Game& game);

// The square of side s's king in game, or -1 where it has none (as a test
// may set up).
int king_square(const Game& game, int s);

// The two squares from which a pawn of game's side to move would take en
// passant on game.en_passant: one row behind it, a file to either side.
// Either may be off the board.
std::array<int, 2> en_passant_origins(const Game& game);

// A move of the side to move, as cell indexes. promotion is the piece type
// (engine::knight .. engine::queen) a pawn becomes on its last row, else 0.
// A castling names the square of its rook in rook, and goes to the king's
// square on the g or c file (e1g1), or in Chess960's notation to its rook's
// square (e1h1); every other move has rook -1.
struct Move {
  int from = -1;
  int to = -1;
  int promotion = 0;
  int rook = -1;
  friend bool operator==(const Move&, const Move&) = default;
};

// Every legal move of game's side to move, in the engine's generation
// order: squares in scan order (a8..h8, a7..h7, down to h1), each piece's
// steps in engine::piece_steps order, each ray outward, a promotion in its
// place as queen, rook, bishop, knight; then the castlings, in castlings[]
// order, written as game.chess960 says; then the en passants, in
// en_passant_origins order.
std::vector<Move> legal_moves(const Game& game);

// The legal moves of the piece on from, if it is the side to move's: those
// of legal_moves(game) from there, castlings and en passant among them.
std::vector<Move> legal_moves_from(const Game& game, int from);

// Where the king of a castling ends (on the g or c file).
int king_destination(const Move& castling);

// Whether the engine's own search generates a legal move of game, and so
// its play step can make it: anything but a castling, an en passant or a
// promotion to less than a queen.
bool engine_makes(const Game& game, const Move& move);

// Plays a legal move (one of legal_moves(game)) on game and passes the turn:
// the rights lost when a king or rook leaves its square or a rook is taken,
// the en-passant square of a double step, and the counters, which stop at
// the largest int rather than overflow.
void make_move(Game& game, const Move& move);

// Whether side s's king in game could be taken now, by a move the engine
// generates for the other side: the one check test of the rules and the
// notation.
bool king_attacked(const Game& game, int s);

// Whether game's side to move is in check.
bool in_check(const Game& game);

// The squares of the pieces that could take the king of game's side to
// move now, in scan order.
std::vector<int> checkers(const Game& game);

// How many sequences of depth legal moves (castlings, en passants and each
// promotion counted) game has: 1 at depth 0. Each root move's count, once
// known, goes to counted (when given), which returns whether to go on; when
// it does not, the count so far is returned.
std::uint64_t perft(const Game& game, int depth,
                    const std::function<bool(const Move&, std::uint64_t)>& counted = {});

}  // namespace rules
