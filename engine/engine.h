// The engine: the one game position, its constant tables, the move
// generator (which the rules of full chess build on too), the recursive
// search that tries and plays moves, and the engine's own move choice.
//
// All engine state is global. It is declared here and defined once, in
// engine/board.cpp. The front end (the console loop, or any other driver)
// owns it for the whole run; search, play and think read and change it in
// place. Each thread has an engine of its own: a thread starts with an
// empty board, and only its own calls see it. The one exception is
// node_limit, which another thread may lower (through its address) to stop
// a search that is running.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/tables.h"

namespace engine {

// Side bits of a cell code; a cell belongs to side s when (cell & s) != 0.
inline constexpr int white = 8;
inline constexpr int black = 16;

// The side that plays against s.
constexpr int opponent(int s) { return (white | black) - s; }

// Every node's starting best, and the score of a side that has no move.
inline constexpr int no_move = -799;

// What search returns, in place of a score, when it has played the requested
// move. No score comes near it.
inline constexpr int move_played = -(1 << 30);

// The position. board holds a cell code for each of its 128 cells (see
// engine/board.cpp for the numbering); side is white or black.
extern constinit thread_local std::int8_t board[128];
extern constinit thread_local int side;

// The requested move, as two cell indexes. They may hold any value: a move
// is played only when both match a generated move.
extern constinit thread_local int move_from;
extern constinit thread_local int move_to;

// On only while play() runs.
extern constinit thread_local bool play_mode;

// Calls of search on this thread since it started, for benchmarks and front
// ends.
extern constinit thread_local std::uint64_t search_calls;

// A search stops as soon as search_calls reaches node_limit: it then counts
// no more calls, sets search_stopped, and every node takes back its move and
// returns at once, so the board is left as it was. A root with d > 3 keeps
// only the moves whose whole reply tree was searched. The limit is never
// reached unless a front end lowers it; it may be lowered from another
// thread (to 0, say) while a search runs.
inline constexpr std::uint64_t no_node_limit = std::numeric_limits<std::uint64_t>::max();
extern constinit thread_local std::atomic<std::uint64_t> node_limit;
extern constinit thread_local bool search_stopped;

// An index names a square exactly when this holds. It rejects every index
// that one step from a square can produce.
constexpr bool on_board(int index) { return (index & 0x88) == 0; }

// The move generator, shared by the search and the rules of full chess. A
// visit may change the board but must put it back before it returns; it
// returns true to stop the generation, which then returns true too.

// Calls visit(square, cell) for every square that holds a piece of side s,
// in scan order: a8..h8, then a7..h7, and so on down to a1..h1.
template <typename Visit>
bool for_each_piece(int s, Visit&& visit) {
  const std::uint64_t side_in_every_byte = 0x0101010101010101u * static_cast<std::uint64_t>(s);
  for (int row_start = 0; row_start < 128; row_start += 16) {
    // A row's eight squares at once: most rows hold no piece of s.
    std::uint64_t row;
    std::memcpy(&row, board + row_start, sizeof row);
    if ((row & side_in_every_byte) == 0) {
      continue;
    }
    for (int square = row_start; square < row_start + 8; ++square) {
      const int cell = board[square];
      if ((cell & s) != 0 && visit(square, cell)) {
        return true;
      }
    }
  }
  return false;
}

// A pawn moves straight only onto an empty square and diagonally only onto
// a piece.
constexpr bool pawn_step_suits(int step, int target) {
  const bool straight = step == 16 || step == -16;
  return straight == (target == 0);
}

// A ray goes on past an empty square for sliders, and for a pawn of side s
// that has just made the first step of its double step.
constexpr bool ray_goes_on(int type, int target, int to, int s) {
  if (target != 0) {
    return false;
  }
  if (type >= bishop) {
    return true;
  }
  const int double_step_row = s == white ? 5 : 2;
  return is_pawn(type) && to >> 4 == double_step_row;
}

// Calls visit(from, to, mover, target) for every move of the piece mover
// (a cell code) of side s on from: its steps in piece_steps order, each ray
// outward, target being the cell it lands on. A pawn reaching its last row
// moves once (the search makes it a queen). Moves that leave s's king
// capturable, and those that take the other king, are among them.
template <typename Visit>
bool for_each_move_from(int from, int mover, int s, Visit&& visit) {
  const int type = mover & 7;
  for (const std::int8_t* step = piece_steps[type].data(); *step != 0; ++step) {
    for (int to = from + *step; on_board(to); to += *step) {
      const int target = board[to];
      if ((target & s) != 0 || (is_pawn(type) && !pawn_step_suits(*step, target))) {
        break;
      }
      const bool goes_on = ray_goes_on(type, target, to, s);
      if (visit(from, to, mover, target)) {
        return true;
      }
      if (!goes_on) {
        break;
      }
    }
  }
  return false;
}

// The same for every piece of side s, in scan order: the search's order of
// moves.
template <typename Visit>
bool for_each_move(int s, Visit&& visit) {
  return for_each_piece(
      s, [s, &visit](int from, int mover) { return for_each_move_from(from, mover, s, visit); });
}

// The board at the start of a game: both armies on their starting squares
// (see engine/board.cpp for the numbering), every other cell empty.
inline constexpr auto start_board = [] {
  std::array<std::int8_t, 128> cells{};
  for (int column = 0; column < 8; ++column) {
    cells[column] = back_rank[column];
    cells[16 + column] = black + black_pawn;
    cells[96 + column] = white + white_pawn;
    cells[112 + column] = static_cast<std::int8_t>(back_rank[column] - (black - white));
  }
  return cells;
}();

// Sets up start_board and gives white the move.
void set_up();

// Full-width negamax over the moves of side s to depth d (d >= 0), taken in
// a fixed order: square by square from a8 along each rank down to h1, and
// each piece's steps in the order of piece_steps. Returns
// the best material score from s's point of view: no_move when s has no move
// at all. A root with d > 3 writes its best move to move_from and move_to.
//
// In play mode (with d == 1 only) it instead returns move_played, leaving the
// move on the board, when it meets the requested move and the move does not
// leave s's king capturable at once.
int search(int s, int d);

// The play step: plays move_from -> move_to for the side to move if that is
// one of its moves and does not leave its king capturable. Returns whether
// the move was played; otherwise the board is unchanged. It does not pass
// the turn. It needs the node limit out of reach.
bool play();

// The engine's move choice: a four-ply search for the side to move that
// leaves its best root move in move_from and move_to (nothing is written when
// no root move scores above no_move). Returns that root score; the console
// does not use it. Stopped by the node limit, it returns the best score of
// the root moves searched in full (no_move if none was), and search_stopped
// tells so.
int think();

}  // namespace engine
