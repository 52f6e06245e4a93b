// The moves chess-uci exchanges with the GUI: the GUI's moves played on the
// engine's board, and the move sent back.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"
#include "notation/fen.h"
#include "uci/uci.h"

namespace uci {
namespace {

using engine::board;

constexpr int side_bits = engine::white | engine::black;

// Whether the play step plays from -> to for the side to move; the position
// is left as it was either way.
bool play_step_accepts(int from, int to) {
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  engine::move_from = from;
  engine::move_to = to;
  const bool played = engine::play();
  std::memcpy(board, saved, sizeof saved);
  return played;
}

std::string move_text(int from, int to) {
  std::string text = notation::square_name(from) + notation::square_name(to);
  if (engine::promotes(board[from] & 7, to)) {
    text += 'q';
  }
  return text;
}

}  // namespace

bool apply_move(std::string_view move) {
  if (move.size() != 4 && move.size() != 5) {
    return false;
  }
  const int from = notation::square_index(move.substr(0, 2));
  const int to = notation::square_index(move.substr(2, 2));
  if (from < 0 || to < 0 || from == to) {
    return false;
  }
  const int mover = board[from];
  if ((mover & engine::side) == 0) {
    return false;
  }
  int placed = mover;
  if (move.size() == 5) {
    constexpr std::string_view letters = "nkbrq";  // types knight..queen
    const std::size_t letter = letters.find(move[4]);
    if (!engine::promotes(mover & 7, to) || letter == std::string_view::npos || move[4] == 'k') {
      return false;
    }
    placed = (mover & side_bits) + engine::knight + static_cast<int>(letter);
  } else if (engine::promotes(mover & 7, to)) {
    placed = (mover & side_bits) + engine::queen;
  }

  const int row = from & 0x70;
  if (engine::is_pawn(mover & 7) && board[to] == 0 && (from & 7) != (to & 7)) {
    board[row | (to & 7)] = 0;  // en passant: the pawn passed stands beside the start square
  }
  if ((mover & 7) == engine::king && row == (to & 0x70) &&
      ((to & 7) - (from & 7) == 2 || (from & 7) - (to & 7) == 2)) {
    const int rook_from = row | ((to & 7) > (from & 7) ? 7 : 0);
    const int rook_to = (from + to) / 2;
    if (board[rook_from] == (mover & side_bits) + engine::rook) {
      board[rook_to] = board[rook_from];
      board[rook_from] = 0;
    }
  }
  board[to] = static_cast<std::int8_t>(placed);
  board[from] = 0;
  engine::side = engine::opponent(engine::side);
  return true;
}

std::string move_to_send() {
  const int chosen_from = engine::move_from;
  const int chosen_to = engine::move_to;
  if (engine::on_board(chosen_from) && engine::on_board(chosen_to) &&
      play_step_accepts(chosen_from, chosen_to)) {
    return move_text(chosen_from, chosen_to);
  }
  // Candidates in generation order (squares in scan order, each piece's
  // steps in order, each ray square by square); the play step decides which
  // of them are moves.
  for (int from = 0; from < 128; ++from) {
    if (!engine::on_board(from) || (board[from] & engine::side) == 0) {
      continue;
    }
    for (const std::int8_t* step = engine::piece_steps[board[from] & 7].data(); *step != 0;
         ++step) {
      for (int to = from + *step; engine::on_board(to); to += *step) {
        if (play_step_accepts(from, to)) {
          return move_text(from, to);
        }
      }
    }
  }
  return "";
}

std::string printable(std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return out;
}

}  // namespace uci
