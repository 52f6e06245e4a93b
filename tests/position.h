// Test helpers: positions set up on the engine's board from the placement
// field of a FEN (rank 8 first, files a to h, digits for empty squares), and
// squares named as in "e2".
#pragma once

#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "engine/engine.h"

namespace test_position {

constexpr int square(std::string_view name) { return name[0] - 'a' + 16 * ('8' - name[1]); }

inline int piece_code(char letter) {
  constexpr std::string_view letters = "PpNKBRQ";
  const char upper = letter >= 'a' && letter != 'p' ? static_cast<char>(letter - 32) : letter;
  const int type = static_cast<int>(letters.find(upper)) + 1;
  const bool is_white = letter == 'P' || (letter >= 'A' && letter <= 'Z');
  return (is_white ? engine::white : engine::black) + type;
}

// Clears the board, places the pieces and gives side_to_move the move.
inline void set_position(std::string_view placement, int side_to_move) {
  std::memset(engine::board, 0, sizeof engine::board);
  int row = 0;
  int column = 0;
  for (const char c : placement) {
    if (c == '/') {
      ++row;
      column = 0;
    } else if (c >= '1' && c <= '8') {
      column += c - '0';
    } else {
      engine::board[16 * row + column++] = static_cast<std::int8_t>(piece_code(c));
    }
  }
  engine::side = side_to_move;
}

using Move = std::pair<int, int>;

// Every move the play step accepts for the side to move; the position is
// left as it was.
inline std::set<Move> accepted_moves() {
  std::set<Move> moves;
  std::int8_t saved[128];
  std::memcpy(saved, engine::board, sizeof saved);
  for (int from = 0; from < 128; ++from) {
    for (int to = 0; to < 128; ++to) {
      if (!engine::on_board(from) || !engine::on_board(to)) {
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

}  // namespace test_position
