// Squares and moves in UCI text.
#include "notation/move_text.h"

#include <vector>

#include "engine/engine.h"

namespace notation {
namespace {

using rules::Move;

// Promotion letters by piece type; a space for every type that is none, so
// that a letter that finds a space finds the first, type 0.
constexpr std::string_view promotion_letters = "   n brq";

// The piece type a promotion letter names, in either case, or 0.
int promotion_type(char letter) {
  const auto type = promotion_letters.find(static_cast<char>(letter | 0x20));
  return type == std::string_view::npos ? 0 : static_cast<int>(type);
}

}  // namespace

int square_index(std::string_view name) {
  if (name.size() != 2 || name[0] < 'a' || name[0] > 'h' || name[1] < '1' || name[1] > '8') {
    return -1;
  }
  return (name[0] - 'a') + 16 * ('8' - name[1]);
}

std::string square_name(int index) {
  return {static_cast<char>('a' + (index & 7)), static_cast<char>('8' - (index >> 4))};
}

std::optional<Move> parse_move(const rules::Game& game, std::string_view text) {
  if (text.size() != 4 && text.size() != 5) {
    return std::nullopt;
  }
  const int from = square_index(text.substr(0, 2));
  const int to = square_index(text.substr(2, 2));
  const int promotion = text.size() == 5 ? promotion_type(text[4]) : 0;
  if (from < 0 || to < 0 || (text.size() == 5 && promotion == 0)) {
    return std::nullopt;
  }
  // Only the piece on from can make it: its legal moves are enough.
  const std::vector<Move> moves = rules::legal_moves_from(game, from);
  for (const Move& move : moves) {
    if (move.to == to &&
        (move.promotion == promotion || (promotion == 0 && move.promotion == engine::queen))) {
      return move;
    }
  }
  // A castling in the other notation.
  for (const Move& move : moves) {
    if (move.rook >= 0 && promotion == 0 &&
        (to == move.rook || to == rules::king_destination(move))) {
      return move;
    }
  }
  return std::nullopt;
}

bool apply_move(rules::Game& game, std::string_view text) {
  const std::optional<Move> move = parse_move(game, text);
  if (move) {
    rules::make_move(game, *move);
  }
  return move.has_value();
}

std::string move_text(const Move& move) {
  std::string text = square_name(move.from) + square_name(move.to);
  if (move.promotion != 0) {
    text += promotion_letters[move.promotion];
  }
  return text;
}

}  // namespace notation
