// Test helpers: games from the placement field of a FEN, without the checks
// a front end makes (so a test may leave out a king), set up on the
// engine's board or not, squares named as in "e2", the moves the play step
// accepts, and the moves the engine generates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "notation/move_text.h"
#include "rules/rules.h"

namespace test_position {

inline int square(std::string_view name) { return notation::square_index(name); }

// The game of the placement with side_to_move to move, and no castling
// right or en-passant square.
inline rules::Game placed_game(std::string_view placement, int side_to_move) {
  rules::Game game;
  EXPECT_EQ(notation::read_placement(placement, game.board), "") << placement;
  game.side = side_to_move;
  return game;
}

// The position on the engine's board, as a game with no castling right or
// en-passant square.
inline rules::Game held_game() {
  rules::Game game;
  std::memcpy(game.board, engine::board, sizeof game.board);
  game.side = engine::side;
  return game;
}

// Replaces the engine's board by the placement and gives side_to_move the
// move.
inline void set_position(std::string_view placement, int side_to_move) {
  rules::enter_engine(placed_game(placement, side_to_move));
}

using Move = std::pair<int, int>;

// Every move the play step accepts for the side to move; the position is
// left as it was. Only moves of the side's own pieces onto squares it does
// not hold are tried.
inline std::set<Move> accepted_moves() {
  std::set<Move> moves;
  std::int8_t saved[128];
  std::memcpy(saved, engine::board, sizeof saved);
  const auto own = [](int index) { return (engine::board[index] & engine::side) != 0; };
  for (int from = 0; from < 128; ++from) {
    for (int to = 0; to < 128; ++to) {
      if (!engine::on_board(from) || !engine::on_board(to) || !own(from) || own(to)) {
        continue;
      }
      engine::move_from = from;
      engine::move_to = to;
      if (engine::play()) {
        moves.insert({from, to});
        std::memcpy(engine::board, saved, sizeof saved);
      }
    }
  }
  return moves;
}

// Every move the engine's search generates for side s, in its generation
// order (engine::for_each_move): also those that leave s's king capturable
// and those that take the other king; a promotion once, as a queen.
inline std::vector<rules::Move> engine_moves_of(int s) {
  std::vector<rules::Move> moves;
  engine::for_each_move(s, [&](int from, int to, int mover, int) {
    moves.push_back({from, to, engine::promotes(mover & 7, to) ? engine::queen : 0});
    return false;
  });
  return moves;
}

}  // namespace test_position
