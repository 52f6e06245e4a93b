// Test helpers: positions set up on the engine's board from the placement
// field of a FEN, without the checks a front end makes (so a test may leave
// out a king), squares named as in "e2", the moves the play step accepts,
// and the moves the engine generates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "notation/fen.h"
#include "rules/rules.h"

namespace test_position {

inline int square(std::string_view name) { return rules::square_index(name); }

// Replaces the board by the placement and gives side_to_move the move.
inline void set_position(std::string_view placement, int side_to_move) {
  std::int8_t cells[128] = {};
  ASSERT_EQ(notation::read_placement(placement, cells), "") << placement;
  std::memcpy(engine::board, cells, sizeof cells);
  engine::side = side_to_move;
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
