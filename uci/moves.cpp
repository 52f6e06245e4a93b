// The moves chess-uci exchanges with the GUI: the GUI's moves played on the
// engine's board, and the move sent back.
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "notation/fen.h"
#include "uci/uci.h"

namespace uci {
namespace {

using engine::board;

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

// Whether the opponent of the side to move could take its king now.
bool king_capturable() {
  return engine::search(engine::opponent(engine::side), 0) >= engine::king_capture;
}

// A move counter one move on. A FEN may start it anywhere, so it stops at
// the largest int rather than overflow.
int counted_on(int counter) {
  return counter < std::numeric_limits<int>::max() ? counter + 1 : counter;
}

// The piece type a promotion letter names, in either case, or 0.
int promotion_type(char letter) {
  switch (letter | 0x20) {
    case 'q':
      return engine::queen;
    case 'r':
      return engine::rook;
    case 'b':
      return engine::bishop;
    case 'n':
      return engine::knight;
    default:
      return 0;
  }
}

// The castling of the side to move that from -> to asks for, written as the
// king's two-square step or as the king taking its own rook, or nullptr.
const notation::Castling* castling_of(int from, int to) {
  for (const notation::Castling& castling : notation::castlings) {
    if (castling.side == engine::side && from == castling.king_from &&
        board[from] == castling.side + engine::king &&
        (to == castling.king_to || to == castling.rook_from)) {
      return &castling;
    }
  }
  return nullptr;
}

// Castles if the right is held, every square between king and rook is
// empty, and the king is not in check, does not pass through an attacked
// square and does not land on one. Otherwise changes nothing.
bool castle(const notation::Castling& castling, unsigned rights) {
  const int king = board[castling.king_from];
  const int rook = board[castling.rook_from];
  if ((rights & castling.right) == 0 || rook != castling.side + engine::rook) {
    return false;
  }
  const int step = castling.rook_from > castling.king_from ? 1 : -1;
  for (int square = castling.king_from + step; square != castling.rook_from; square += step) {
    if (board[square] != 0) {
      return false;
    }
  }
  if (king_capturable()) {
    return false;
  }
  const int passed = castling.king_from + step;
  board[castling.king_from] = 0;
  board[passed] = static_cast<std::int8_t>(king);
  const bool passes_attack = king_capturable();
  board[passed] = 0;
  board[castling.rook_from] = 0;
  board[castling.rook_to] = static_cast<std::int8_t>(rook);
  board[castling.king_to] = static_cast<std::int8_t>(king);
  if (passes_attack || king_capturable()) {
    board[castling.king_to] = 0;
    board[castling.rook_to] = 0;
    board[castling.rook_from] = static_cast<std::int8_t>(rook);
    board[castling.king_from] = static_cast<std::int8_t>(king);
    return false;
  }
  return true;
}

// Takes en passant from -> to, an empty square that a double step has just
// passed over, if it is a pawn's diagonal step forward and leaves the king
// safe. Otherwise changes nothing.
bool take_en_passant(int from, int to) {
  const int pawn = board[from];
  const int forward = engine::side == engine::white ? -16 : 16;
  if (to != from + forward - 1 && to != from + forward + 1) {
    return false;
  }
  const int taken = to - forward;  // beside the start square
  const int victim = board[taken];
  board[from] = 0;
  board[taken] = 0;
  board[to] = static_cast<std::int8_t>(pawn);
  if (king_capturable()) {
    board[to] = 0;
    board[taken] = static_cast<std::int8_t>(victim);
    board[from] = static_cast<std::int8_t>(pawn);
    return false;
  }
  return true;
}

std::string move_text(int from, int to) {
  std::string text = notation::square_name(from) + notation::square_name(to);
  if (engine::promotes(board[from] & 7, to)) {
    text += 'q';
  }
  return text;
}

}  // namespace

bool apply_move(std::string_view move, notation::GameState& game) {
  if (move.size() != 4 && move.size() != 5) {
    return false;
  }
  const int from = notation::square_index(move.substr(0, 2));
  const int to = notation::square_index(move.substr(2, 2));
  if (from < 0 || to < 0) {
    return false;
  }
  const int mover = board[from];
  const int type = mover & 7;
  if ((mover & engine::side) == 0) {
    return false;
  }
  int promoted = engine::queen;
  if (move.size() == 5) {
    promoted = promotion_type(move[4]);
    if (promoted == 0 || !engine::promotes(type, to)) {
      return false;
    }
  }
  const bool capture = (board[to] & engine::opponent(engine::side)) != 0;

  if (const notation::Castling* castling = castling_of(from, to)) {
    if (!castle(*castling, game.castling)) {
      return false;
    }
  } else if (engine::is_pawn(type) && to == game.en_passant) {
    if (!take_en_passant(from, to)) {
      return false;
    }
  } else {
    engine::move_from = from;
    engine::move_to = to;
    if (!engine::play()) {
      return false;
    }
    if (engine::promotes(type, to)) {
      board[to] = static_cast<std::int8_t>(engine::side + promoted);
    }
  }

  for (const notation::Castling& castling : notation::castlings) {
    if (from == castling.king_from || from == castling.rook_from || to == castling.rook_from) {
      game.castling &= ~castling.right;
    }
  }
  const bool double_step = engine::is_pawn(type) && (to - from == 32 || from - to == 32);
  game.en_passant = double_step ? (from + to) / 2 : -1;
  game.halfmove_clock = engine::is_pawn(type) || capture ? 0 : counted_on(game.halfmove_clock);
  if (engine::side == engine::black) {
    game.fullmove_number = counted_on(game.fullmove_number);
  }
  engine::side = engine::opponent(engine::side);
  return true;
}

bool is_legal(std::string_view move, const notation::GameState& game) {
  std::int8_t saved[128];
  std::memcpy(saved, board, sizeof saved);
  const int saved_side = engine::side;
  notation::GameState after = game;
  const bool legal = apply_move(move, after);
  std::memcpy(board, saved, sizeof saved);
  engine::side = saved_side;
  return legal;
}

std::string move_to_send(const notation::GameState& game) {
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
  // En passant is the one move the engine never makes that can be the only
  // legal one. (Castling never is: the king's step to the square it passes
  // is legal whenever castling is.)
  for (const int from : notation::en_passant_origins(game.en_passant)) {
    if (game.en_passant >= 0 && engine::on_board(from)) {
      const std::string move = notation::square_name(from) + notation::square_name(game.en_passant);
      if (is_legal(move, game)) {
        return move;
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
